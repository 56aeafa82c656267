#pragma once
// The output formats that wrap or repeat a raster: an SVG document holding a PNG, and a
// multi-size ICO file. Shared by the engine's encode operations and the drawing surface.
#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::image {

// An SVG document of width x height (width, height and viewBox) that shows the PNG bytes
// as an embedded data: URL.
std::vector<std::uint8_t> svgDocumentForPng(std::span<const std::uint8_t> png, std::size_t width,
                                            std::size_t height);

// The side lengths of the square ICO entries for a w x h image, largest first: the image's
// larger side when under 256, else 256, then those of 128, 64, 48, 32, 16 below it.
std::vector<int> icoSizes(std::size_t w, std::size_t h);

// Straight RGBA pixels as an ICO file with an entry of every icoSizes side, the image fitted
// into each square keeping its proportions and padded with transparency. Throws ImageError.
std::vector<std::uint8_t> encodeIcoPixels(const std::uint8_t* rgba, int width, int height);

}  // namespace tarnwick::image
