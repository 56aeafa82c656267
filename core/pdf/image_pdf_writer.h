#pragma once
// Builds a PDF whose A4 pages carry raster images, placed in millimetres from the page's
// top-left corner. Page content is compressed and written with at most 8 decimals.
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::pdf {

enum class PageOrientation { Portrait, Landscape };

// How addImage reads its data.
enum class ImageDataType {
  Auto,  // detected from the leading bytes: any format the image engine reads
  Jpeg,  // must be JPEG data
};

struct PdfImageData;  // core/pdf/pdf_image_data.h

class ImagePdfWriter {
 public:
  // A4 (595.28 x 841.89 pt, 210 x 297 mm) in the orientation; the first page is present.
  explicit ImagePdfWriter(PageOrientation orientation = PageOrientation::Portrait);
  ~ImagePdfWriter();
  ImagePdfWriter(const ImagePdfWriter&) = delete;
  ImagePdfWriter& operator=(const ImagePdfWriter&) = delete;

  // A new empty page in the document's orientation; it becomes the current page.
  void addPage();

  // The current page's size in millimetres (210 x 297 portrait, 297 x 210 landscape).
  double pageWidth() const;
  double pageHeight() const;
  int pageCount() const;

  // Draws the image on the current page with its top-left corner at x, y and the size
  // w x h, all in millimetres; parts outside the page are clipped by the page. An EXIF
  // orientation (JPEG, PNG) is applied by the placement, so the box holds the image as a
  // viewer shows it. JPEG data is embedded unchanged (grey, RGB, CMYK); PNG as Flate with
  // PNG predictors (palette kept indexed, alpha as a soft mask, a single fully transparent
  // palette entry as a colour-key mask); every other format the image engine reads is
  // decoded (first frame, upright) and stored as JPEG when it is a photo, else losslessly
  // (see decodedImageData). Throws std::runtime_error for data it cannot read.
  void addImage(std::span<const std::uint8_t> data, ImageDataType type, double x, double y,
                double w, double h);

  // The same, but JPEG data is read where it lies when the file is written instead of
  // being copied: `data` must stay unchanged until output() has returned.
  void addImageInPlace(std::span<const std::uint8_t> data, ImageDataType type, double x, double y,
                       double w, double h);

  // An image already read (pageImageData): a JPEG's bytes are viewed where they lie, as
  // with addImageInPlace.
  void addImageData(PdfImageData image, double x, double y, double w, double h);

  // The complete PDF (object streams, cross-reference stream), in memory or written to
  // `out` as it is made (throws when writing fails).
  std::vector<std::uint8_t> output();
  void output(std::ostream& out);

 private:
  struct Members;
  std::unique_ptr<Members> m_;
};

// A number for a content stream: at most 8 decimals, no trailing zeros, no exponent.
std::string formatPdfNumber(double value);

}  // namespace tarnwick::pdf
