#pragma once
// The six image formats of PDF to images and the encoding of one page raster.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pdf/pdf_progress.h"
#include "core/raster/surface.h"

namespace tarnwick::pdf {

struct PdfImageFormat {
  std::string_view value;      // also the file extension
  std::string_view mediaType;  // asked of the encoder
};

// png, jpeg, webp, bmp, tiff, gif, in that order.
std::span<const PdfImageFormat> pdfImageFormats();
const PdfImageFormat* findPdfImageFormat(std::string_view value);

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
