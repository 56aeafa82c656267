#pragma once
// Update endpoint URLs: the variables they may hold and the scheme they must use.
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::updater {

inline constexpr const char* kInsecureEndpointMessage =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Replaces "{{current_version}}", "{{target}}" and "{{arch}}" (also in their percent-encoded
// form "%7B%7B...%7D%7D", either hex case) by the given values. The version is
// percent-encoded on insertion; target and arch are plain words.
std::string substituteUrlVariables(std::string_view url, std::string_view currentVersion,
                                   std::string_view target, std::string_view arch);

// Throws std::invalid_argument with kInsecureEndpointMessage unless every endpoint is an
// https URL.
void requireSecureEndpoints(const std::vector<std::string>& endpoints);

// Percent-encodes every byte outside the unreserved set (ALPHA DIGIT - . _ ~).
std::string percentEncode(std::string_view text);

}  // namespace tarnwick::updater
