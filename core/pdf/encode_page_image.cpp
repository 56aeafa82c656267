/*
 * Turns one rendered page surface into encoded image bytes by asking the surface encoder for the
 * requested format first and for PNG second. A failed attempt, whether it gives no data or throws,
 * becomes a log line and the loop moves on, so the caller sees an error only after both attempts
 * have failed.
 */
#include "core/pdf/encode_page_image.h"

#include <array>
#include <stdexcept>

#include "core/image/formats.h"
#include "core/raster/encode.h"

namespace tarnwick::pdf {

std::optional<std::string_view> pageImageMediaType(std::string_view format) {
  for (const auto& f : image::pdfImageFormats())
    if (f.value == format) return image::outputMediaType(format);
  return std::nullopt;
}

std::vector<std::uint8_t> encodePageImage(const raster::Surface& surface, std::string_view format,
                                          std::vector<LogLine>& lines) {
  // A format outside the list makes both entries PNG, so PNG is then tried twice before the throw.
  const std::array<std::string_view, 2> attempts{pageImageMediaType(format).value_or("image/png"),
                                                 "image/png"};
  const std::string prefix = "[PDF Converter] ";
  for (std::string_view type : attempts) {
    try {
      // PNG too goes through the surface encoder: its settings for flat content (text
      // pages) and for photos were measured in bench/image/png_settings.md.
      auto encoded = raster::encodeSurface(surface, type, kPageImageQuality);
      if (encoded && !encoded->bytes.empty()) {
        lines.push_back({LogLevel::Info, prefix + "Canvas converted to " + std::string(type)});
        // The explicit move avoids a copy: a member of a local object is not moved implicitly on
        // return.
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
