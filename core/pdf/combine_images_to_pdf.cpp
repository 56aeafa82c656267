/*
 * Puts each image on a page of its own, centred within the margin, and returns the PDF as bytes or
 * as a spooled file. Both entry points go through addImages, which decodes, measures and places
 * the images in list order, and they differ only in where the writer's output goes. An image that
 * cannot be read ends the run with an error naming it.
 */
#include "core/pdf/combine_images_to_pdf.h"

#include <stdexcept>
#include <string>

#include "core/pdf/pdf_image_data.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/spool_file.h"

namespace tarnwick::pdf {

// Needs a positive image height. An image of 100 x 50 on 210 x 297 has aspect 2 against the box's
// 190 / 277, so it becomes 190 x 95, placed at 10, 101.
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

namespace {

// "the image data is damaged or truncated": the reason follows the file's name.
std::string reasonText(std::string text) {
  // Only a leading "The " is lowered, so a reason that opens with a format's name keeps its
  // capitals.
  if (text.rfind("The ", 0) == 0) text[0] = 't';
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "it is not an image that can be read" : text;
}

PdfImageData readImage(const NamedImage& image, int number) {
  try {
    return pageImageData(image.bytes);
  } catch (const std::runtime_error& e) {  // not bad_alloc: that is no fault of the file
    // An image without a name is called by its place in the list, counted from 1.
    const std::string name =
        image.name.empty() ? "image " + std::to_string(number) : std::string(image.name);
    throw PdfInputError("Could not read " + name + ": " + reasonText(e.what()));
  }
}

// Lays the images out in `writer`; their bytes must outlive it.
void addImages(ImagePdfWriter& writer, std::span<const NamedImage> images,
               const PdfProgress& progress) {
  if (images.empty()) throw std::invalid_argument("No images to combine");
  const int total = static_cast<int>(images.size());
  for (int k = 0; k < total; ++k) {
    PdfImageData image = readImage(images[static_cast<std::size_t>(k)], k + 1);
    // The size as shown, not as stored: a 40 x 20 photo turned a quarter is fitted as 20 x 40. It
    // is taken before the image is moved into the writer.
    const PixelSize shown = displayedSize(image);
    // The writer starts with a page, which the first image uses.
    if (k > 0) writer.addPage();
    const ImagePlacement at =
        fitImageOnPage(shown.width, shown.height, writer.pageWidth(), writer.pageHeight());
    writer.addImageData(std::move(image), at.x, at.y, at.width, at.height);
    progress.page(k + 1, total);
  }
}

}  // namespace

std::vector<std::uint8_t> combineImagesToPdf(std::span<const NamedImage> images,
                                             PageOrientation orientation,
                                             const PdfProgress& progress) {
  ImagePdfWriter writer(orientation);
  addImages(writer, images, progress);
  return writer.output();
}

std::filesystem::path combineImagesToPdfFile(std::span<const NamedImage> images,
                                             PageOrientation orientation,
                                             const std::filesystem::path& spoolDirectory,
                                             const PdfProgress& progress) {
  ImagePdfWriter writer(orientation);
  addImages(writer, images, progress);
  // Opened only after all the images have been read, so an unreadable one ends the run before this
  // point.
  SpoolFile spool(spoolDirectory, ".pdf");
  writer.output(spool.stream());
  return spool.release();
}

}  // namespace tarnwick::pdf
