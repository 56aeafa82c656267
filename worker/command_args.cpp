#include "worker/command_args.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tarnwick::worker {
namespace {

using nlohmann::json;

const json* field(const json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

std::invalid_argument badArgument(std::string_view key, std::string_view problem) {
  return std::invalid_argument("\"" + std::string(key) + "\" " + std::string(problem));
}

std::string shortest(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace

std::optional<double> optionalNumberIn(const json& args, std::string_view key, Range range) {
  auto v = optionalNumber(args, key);
  if (!v) return v;
  const bool inside =
      std::isfinite(*v) && (range.aboveMin ? *v > range.min : *v >= range.min) && *v <= range.max;
  if (!inside) {
    throw badArgument(key, range.aboveMin ? "must be more than " + shortest(range.min) +
                                                " and at most " + shortest(range.max)
                                          : "must be between " + shortest(range.min) + " and " +
                                                shortest(range.max));
  }
  return v;
}

double numberIn(const json& args, std::string_view key, double fallback, Range range) {
  return optionalNumberIn(args, key, range).value_or(fallback);
}

int integerIn(const json& args, std::string_view key, int fallback, Range range) {
  auto v = optionalNumberIn(args, key, range);
  return v ? static_cast<int>(std::trunc(*v)) : fallback;
}

bool hasArgument(const json& args, std::string_view key) { return field(args, key) != nullptr; }

std::optional<double> optionalNumber(const json& args, std::string_view key) {
  const json* v = field(args, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) throw badArgument(key, "must be a number");
  return v->get<double>();
}

double number(const json& args, std::string_view key, double fallback) {
  return optionalNumber(args, key).value_or(fallback);
}

int integer(const json& args, std::string_view key, int fallback) {
  auto v = optionalNumber(args, key);
  if (!v) return fallback;
  if (!(*v <= 1e9 && *v >= -1e9)) throw badArgument(key, "is out of range");
  return static_cast<int>(std::trunc(*v));
}

bool flag(const json& args, std::string_view key, bool fallback) {
  const json* v = field(args, key);
  if (!v) return fallback;
  if (!v->is_boolean()) throw badArgument(key, "must be true or false");
  return v->get<bool>();
}

std::string text(const json& args, std::string_view key, std::string_view fallback) {
  const json* v = field(args, key);
  if (!v) return std::string(fallback);
  if (!v->is_string()) throw badArgument(key, "must be a text");
  return v->get<std::string>();
}

std::string requiredText(const json& args, std::string_view key) {
  if (!field(args, key)) throw badArgument(key, "is required");
  return text(args, key, "");
}

}  // namespace tarnwick::worker
