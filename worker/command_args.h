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
// A number within [min, max] (or, with aboveMin, above min and at most max). NaN, infinities
// and values outside fail with a text naming the argument and its range, e.g.
// "\"fontSize\" must be between 1 and 1000".
struct Range {
  double min;
  double max;
  bool aboveMin = false;
};
std::optional<double> optionalNumberIn(const nlohmann::json& args, std::string_view key,
                                       Range range);
double numberIn(const nlohmann::json& args, std::string_view key, double fallback, Range range);
// numberIn truncated towards zero.
int integerIn(const nlohmann::json& args, std::string_view key, int fallback, Range range);

bool flag(const nlohmann::json& args, std::string_view key, bool fallback = false);
std::string text(const nlohmann::json& args, std::string_view key, std::string_view fallback);
std::string requiredText(const nlohmann::json& args, std::string_view key);

}  // namespace tarnwick::worker
