#pragma once
#include <optional>
#include <string_view>

namespace tarnwick::raster {

// Straight (not premultiplied) colour, components 0..1.
struct Color {
  double r = 0, g = 0, b = 0, a = 1;
};

// Parses a CSS colour: "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", "rgb(...)", "rgba(...)",
// "transparent" and the CSS named colours most often typed. nullopt when it is none of them.
std::optional<Color> parseColor(std::string_view text);

}  // namespace tarnwick::raster
