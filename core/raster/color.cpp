/*
 * Turns CSS colour text into straight components between 0 and 1, with nullopt for text it does
 * not recognise. parseColor trims the text and hands "#" forms to parseHex. Anything else is
 * lowercased, then compared with "transparent" and the name table before the rgb forms go to
 * parseFunction.
 */
#include "core/raster/color.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarnwick::raster {
namespace {

struct Named {
  std::string_view name;
  unsigned rgb;
};

// Names must be in lower case, because the lookup compares them with lowercased input.
constexpr std::array<Named, 26> kNamed = {{
    {"black", 0x000000},    {"white", 0xffffff},   {"red", 0xff0000},    {"green", 0x008000},
    {"blue", 0x0000ff},     {"yellow", 0xffff00},  {"cyan", 0x00ffff},   {"aqua", 0x00ffff},
    {"magenta", 0xff00ff},  {"fuchsia", 0xff00ff}, {"gray", 0x808080},   {"grey", 0x808080},
    {"silver", 0xc0c0c0},   {"maroon", 0x800000},  {"olive", 0x808000},  {"lime", 0x00ff00},
    {"teal", 0x008080},     {"navy", 0x000080},    {"purple", 0x800080}, {"orange", 0xffa500},
    {"pink", 0xffc0cb},     {"brown", 0xa52a2a},   {"gold", 0xffd700},   {"lightgray", 0xd3d3d3},
    {"darkgray", 0xa9a9a9}, {"indigo", 0x4b0082},
}};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<Color> parseHex(std::string_view h) {
  std::vector<int> d;
  for (char c : h) {
    int v = hexDigit(c);
    if (v < 0) return std::nullopt;
    d.push_back(v);
  }
  // Two digits form one byte: "80" is 8 * 16 + 0 = 128, about 0.502.
  auto pair = [&](std::size_t i) { return (d[i] * 16 + d[i + 1]) / 255.0; };
  // Multiplying by 17 doubles the digit as the short form requires: "8" gives 136, the same as
  // "88".
  auto single = [&](std::size_t i) { return (d[i] * 17) / 255.0; };
  switch (d.size()) {
    case 3:
      return Color{single(0), single(1), single(2), 1};
    case 4:
      return Color{single(0), single(1), single(2), single(3)};
    case 6:
      return Color{pair(0), pair(2), pair(4), 1};
    case 8:
      return Color{pair(0), pair(2), pair(4), pair(6)};
    default:
      return std::nullopt;
  }
}

// "rgb(1, 2, 3)", "rgba(1,2,3,0.5)", "rgb(10% 20% 30% / 0.5)".
std::optional<Color> parseFunction(std::string_view body) {
  // strtod needs a terminated string, which a string_view does not promise.
  std::string text(body);
  std::replace(text.begin(), text.end(), ',', ' ');
  std::replace(text.begin(), text.end(), '/', ' ');
  std::vector<double> values;
  const char* p = text.c_str();
  // Reads at most four numbers; a fifth stays unread and makes the check after the loop fail.
  for (int i = 0; i < 4; ++i) {
    while (*p == ' ') ++p;
    if (!*p) break;
    char* end = nullptr;
    double v = std::strtod(p, &end);
    if (end == p) return std::nullopt;
    p = end;
    if (*p == '%') {
      // Channels are on a 0..255 scale and alpha on 0..1, so 10% is 25.5 as a channel and 0.1 as
      // alpha.
      v = i < 3 ? v * 255 / 100 : v / 100;
      ++p;
    }
    values.push_back(v);
  }
  while (*p == ' ') ++p;
  if (*p || values.size() < 3) return std::nullopt;
  // Out-of-range channels are clamped, not refused: 300 becomes 1 and -5 becomes 0.
  auto channel = [](double v) { return std::clamp(v, 0.0, 255.0) / 255.0; };
  return Color{channel(values[0]), channel(values[1]), channel(values[2]),
               values.size() == 4 ? std::clamp(values[3], 0.0, 1.0) : 1.0};
}

}  // namespace

std::optional<Color> parseColor(std::string_view text) {
  // The cast matters because isspace is undefined for negative char values.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  if (text.front() == '#') return parseHex(text.substr(1));
  std::string lower;
  for (char c : text)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "transparent") return Color{0, 0, 0, 0};
  for (const auto& n : kNamed) {
    if (n.name == lower) {
      // Each shift brings one byte to the bottom: orange, 0xffa500, gives 255, 165 and 0.
      return Color{((n.rgb >> 16) & 0xff) / 255.0, ((n.rgb >> 8) & 0xff) / 255.0,
                   (n.rgb & 0xff) / 255.0, 1};
    }
  }
  for (std::string_view prefix : {"rgba(", "rgb("}) {
    if (lower.starts_with(prefix) && lower.ends_with(")")) {
      // Drops the prefix and the closing parenthesis: "rgb(1,2,3)" has 10 characters, so 10 - 4 -
      // 1 = 5 remain. The view points into lower, which outlives the call.
      return parseFunction(
          std::string_view(lower).substr(prefix.size(), lower.size() - prefix.size() - 1));
    }
  }
  return std::nullopt;
}

}  // namespace tarnwick::raster
