#include "core/pdf/encode_page_image.h"

#include <array>
#include <stdexcept>

#include "core/raster/encode.h"

namespace tarnwick::pdf {
namespace {

constexpr std::array<PdfImageFormat, 6> kFormats{{
    {"png", "image/png"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"tiff", "image/tiff"},
    {"gif", "image/gif"},
}};

}  // namespace

std::span<const PdfImageFormat> pdfImageFormats() { return kFormats; }

const PdfImageFormat* findPdfImageFormat(std::string_view value) {
  for (const auto& f : kFormats)
    if (f.value == value) return &f;
  return nullptr;
}

std::vector<std::uint8_t> encodePageImage(const raster::Surface& surface, std::string_view format,
                                          std::vector<LogLine>& lines) {
  const PdfImageFormat* f = findPdfImageFormat(format);
  const std::array<std::string_view, 2> attempts{f ? f->mediaType : "image/png", "image/png"};
  const std::string prefix = "[PDF Converter] ";
  for (std::string_view type : attempts) {
    try {
      // PNG too goes through the surface encoder: its settings for flat content (text
      // pages) and for photos were measured in bench/image/png_settings.md.
      auto encoded = raster::encodeSurface(surface, type, kPageImageQuality);
      if (encoded && !encoded->bytes.empty()) {
        lines.push_back({LogLevel::Info, prefix + "Canvas converted to " + std::string(type)});
        return std::move(encoded->bytes);
      }
      lines.push_back({LogLevel::Warn, prefix + "Canvas.toBlob returned null for " +
                                           std::string(type) + ", trying next format..."});
    } catch (const std::exception& e) {
      lines.push_back({LogLevel::Error,
                       prefix + "Canvas.toBlob error for " + std::string(type) + ": " + e.what()});
    }
  }
  throw std::runtime_error("Failed to convert canvas to blob. Unsupported format: " +
                           std::string(format));
}

}  // namespace tarnwick::pdf
