#pragma once
// Internal to core/pdf: an image ready to become an image XObject, and the per-format
// converters the ImagePdfWriter uses.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::pdf {

struct PixelSize {
  int width = 0;
  int height = 0;
};

struct PdfImageData {
  int width = 0;
  int height = 0;
  int bitsPerComponent = 8;
  // "/DeviceGray", "/DeviceRGB", "/DeviceCMYK" or "/Indexed" (with palette).
  std::string colorSpace;
  std::vector<std::uint8_t> palette;  // RGB triples for /Indexed
  std::string filter;                 // "/DCTDecode" or "/FlateDecode"
  int predictorColors = 0;            // > 0: Flate data uses PNG predictors with these colours
  bool invertedCmyk = false;          // Adobe CMYK JPEG: Decode [1 0 1 0 1 0 1 0]
  int orientation = 1;                // EXIF orientation 1..8 (JPEG, PNG), applied on the page
  std::optional<int> colorKeyIndex;   // /Mask [i i] for a palette entry
  // The stream's bytes: made by the converter (PNG), or the input itself (JPEG, viewed
  // where it lies, so it is not held twice).
  std::vector<std::uint8_t> data;
  std::span<const std::uint8_t> input;
  // Soft mask: 8-bit grey, Flate with PNG predictors, same size.
  std::vector<std::uint8_t> softMask;
};

// Throws std::runtime_error ("The image is too large: ...") past the image engine's limits
// (32767 pixels a side, 256 megapixels).
void checkImagePixelLimits(std::int64_t width, std::int64_t height);

// The frame size a JPEG's header declares (from its first bytes), nullopt without one.
std::optional<PixelSize> jpegFrameSize(std::span<const std::uint8_t> jpeg);

// JPEG data embedded as it is (`input` views `jpeg`); throws std::runtime_error for data
// without a usable frame.
PdfImageData jpegImageData(std::span<const std::uint8_t> jpeg);

// PNG decoded and stored as Flate with PNG predictors (palette kept indexed, alpha split
// into a soft mask, one fully transparent palette entry as a colour key).
PdfImageData pngImageData(std::span<const std::uint8_t> png);

// Any other image the engine reads (GIF, BMP, WebP, TIFF, HEIC, AVIF, SVG, ICO, PSD, camera
// raw ...), decoded (first frame, upright) and stored again: a photo as JPEG laid on white,
// anything else losslessly (Flate, a palette for up to 256 colours, alpha as a soft mask).
// Throws the engine's image::ImageError for data it cannot read.
PdfImageData decodedImageData(std::span<const std::uint8_t> data);

// Any image for a page, by its leading bytes: JPEG embedded as it is, PNG as pngImageData,
// the rest through decodedImageData.
PdfImageData pageImageData(std::span<const std::uint8_t> data);

// The size a viewer shows the image at: a quarter-turn orientation swaps the sides.
PixelSize displayedSize(const PdfImageData& image);

// Rows with a filter byte each (PNG "Up"), deflated: data for /Predictor 15.
std::vector<std::uint8_t> deflateWithPngPredictor(std::span<const std::uint8_t> rows,
                                                  std::size_t rowBytes, std::size_t rowCount);

}  // namespace tarnwick::pdf
