#pragma once
// Reading a command's JSON arguments. An absent or null argument takes its fallback; one of
// the wrong type fails the call with a text naming the argument.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::worker {

// True when the argument is present and not null.
bool hasArgument(const nlohmann::json& args, std::string_view key);

std::optional<double> optionalNumber(const nlohmann::json& args, std::string_view key);
double number(const nlohmann::json& args, std::string_view key, double fallback);
// The number truncated towards zero; beyond ±1e9 fails.
int integer(const nlohmann::json& args, std::string_view key, int fallback);
bool flag(const nlohmann::json& args, std::string_view key, bool fallback = false);
std::string text(const nlohmann::json& args, std::string_view key, std::string_view fallback);
std::string requiredText(const nlohmann::json& args, std::string_view key);

}  // namespace tarnwick::worker
