/*
 * Converts arguments that validatedArguments has already checked into C++ types. Absence is
 * handled in two ways: hasArgument and optionalNumber treat a missing key and null alike as not
 * given, while the other getters go through declared, which throws std::logic_error when the key
 * is missing.
 */
#include "worker/command_args.h"

#include <stdexcept>

namespace tarnwick::worker {
namespace {

using nlohmann::json;

// A handler asking for an argument its declaration lacks is a programming fault.
const json& declared(const json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end()) {
    throw std::logic_error("argument \"" + std::string(key) + "\" has no default");
  }
  return *it;
}

}  // namespace

bool hasArgument(const json& args, std::string_view key) {
  auto it = args.find(key);
  return it != args.end() && !it->is_null();
}

std::optional<double> optionalNumber(const json& args, std::string_view key) {
  if (!hasArgument(args, key)) return std::nullopt;
  // The find result needs no check here because hasArgument has just confirmed the key.
  return args.find(key)->get<double>();
}

double number(const json& args, std::string_view key) { return declared(args, key).get<double>(); }
int integer(const json& args, std::string_view key) { return declared(args, key).get<int>(); }
bool flag(const json& args, std::string_view key) { return declared(args, key).get<bool>(); }
std::string text(const json& args, std::string_view key) {
  return declared(args, key).get<std::string>();
}

}  // namespace tarnwick::worker
