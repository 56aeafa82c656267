#pragma once
// Recognising an image file from its leading bytes (its name and media type play no part).
#include <cstdint>
#include <span>
#include <string_view>

namespace tarnwick::pdf {

enum class ImageType { Jpeg, Png, Gif, Bmp, Webp, Tiff, Avif, Heic, Svg, Unknown };

ImageType detectImageType(std::span<const std::uint8_t> data);

// "JPEG", "PNG", ... "UNKNOWN": for messages.
std::string_view imageTypeName(ImageType type);

}  // namespace tarnwick::pdf
