#include "core/pdf/combine_images_to_pdf.h"

#include <stdexcept>

#include "core/pdf/pdf_image_data.h"

namespace tarnwick::pdf {

ImagePlacement fitImageOnPage(double iw, double ih, double pw, double ph) {
  constexpr double kMargin = 10;
  const double boxWidth = pw - 2 * kMargin, boxHeight = ph - 2 * kMargin;
  const double aspect = iw / ih;
  double width, height;
  if (aspect > boxWidth / boxHeight) {
    width = boxWidth;
    height = boxWidth / aspect;
  } else {
    height = boxHeight;
    width = boxHeight * aspect;
  }
  return {(pw - width) / 2, (ph - height) / 2, width, height};
}

std::vector<std::uint8_t> combineImagesToPdf(std::span<const std::span<const std::uint8_t>> images,
                                             PageOrientation orientation,
                                             const PdfProgress& progress) {
  if (images.empty()) throw std::invalid_argument("No images to combine");
  ImagePdfWriter writer(orientation);
  const int total = static_cast<int>(images.size());
  for (int k = 0; k < total; ++k) {
    const auto& data = images[static_cast<std::size_t>(k)];
    const auto size = probeImageSize(data);
    if (!size) throw std::runtime_error("Failed to load image");
    if (k > 0) writer.addPage();
    const ImagePlacement at =
        fitImageOnPage(size->width, size->height, writer.pageWidth(), writer.pageHeight());
    writer.addImage(data, ImageDataType::Auto, at.x, at.y, at.width, at.height);
    progress.page(k + 1, total);
  }
  return writer.output();
}

}  // namespace tarnwick::pdf
