#pragma once
// Reading a command's arguments after the worker has checked them against the command's
// declaration (worker/command_declarations.h): present arguments have the declared type and
// range, and defaults are filled in, so these only convert.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::worker {

bool hasArgument(const nlohmann::json& args, std::string_view key);
std::optional<double> optionalNumber(const nlohmann::json& args, std::string_view key);
double number(const nlohmann::json& args, std::string_view key);
int integer(const nlohmann::json& args, std::string_view key);
bool flag(const nlohmann::json& args, std::string_view key);
std::string text(const nlohmann::json& args, std::string_view key);

}  // namespace tarnwick::worker
