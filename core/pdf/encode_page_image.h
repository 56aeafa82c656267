#pragma once
// The encoding of one page raster in a format of PDF to images.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pdf/pdf_progress.h"
#include "core/raster/surface.h"

namespace tarnwick::pdf {

// The media type asked of the encoder for a value of image::pdfImageFormats() (the value's
// output media type); nullopt for any value outside that list.
std::optional<std::string_view> pageImageMediaType(std::string_view format);

// Quality for every format (only JPEG and WebP use it).
inline constexpr double kPageImageQuality = 0.95;

// Tries the format's media type, then PNG, at kPageImageQuality, adding the log lines of
// each attempt to `lines`. PNG is written by the fast page encoder; a surface that cannot
// write a type gives PNG data. Throws "Failed to convert canvas to blob. Unsupported
// format: <value>" when no attempt gives data.
struct LogLine {
  LogLevel level;
  std::string message;
};
std::vector<std::uint8_t> encodePageImage(const raster::Surface& surface, std::string_view format,
                                          std::vector<LogLine>& lines);

}  // namespace tarnwick::pdf
