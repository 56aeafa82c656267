/*
 * Fits an image into a requested box, or stretches it to that box, and encodes the result in the
 * requested format. resizeImage hands over to resizeAndEncode, which checks the request before
 * decoding and then takes one of three ways: every frame in turn, a read that already arrives at
 * the target size, or a full read followed by a resize. All three get their size from
 * resizeGeometry, where nullopt means the pixels stay as they are. Enlargements are checked before
 * the engine resizes, because the cost lies in making the pixels.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "core/image/engine.h"
#include "core/image/engine_failure.h"
#include "core/image/magick_io.h"
#include "core/image/read_shrunk.h"
#include "core/image/encode_output.h"
#include "core/image/frame_sequence.h"
#include "core/image/user_text.h"
#include "core/image/resize_image.h"
#include "core/image/strip_metadata.h"

namespace tarnwick::image {
namespace {

// Missing, zero, NaN and infinite sides all count as not requested. Negative ones pass, so
// resizeGeometry refuses those first.
bool isSet(const std::optional<double>& side) { return side && std::isfinite(*side) && *side != 0; }

// A side of the box: the requested one when usable, else the image's own.
std::size_t sideOf(const std::optional<double>& requested, std::size_t own) {
  if (!isSet(requested)) return own;
  // Cut, not rounded: 300.9 gives 300.
  return static_cast<std::size_t>(std::trunc(*requested));
}

// An enlargement beyond the bound would spill the engine's pixel cache to disk and run for
// minutes: it is refused before any pixel is made.
void checkEnlargement(const std::string& geometry, std::size_t w, std::size_t h) {
  Magick::Geometry box(geometry);
  double outW = double(box.width()), outH = double(box.height());
  // Without "!" the box is a bound to fit into: a 1000x500 image in 3000x3000 scales by min(3, 6)
  // = 3 to 3000x1500. With "!" the box is the output size itself.
  if (!box.aspect() && w > 0 && h > 0) {
    const double scale = std::min(outW / double(w), outH / double(h));
    outW = std::round(double(w) * scale);
    outH = std::round(double(h) * scale);
  }
  const double area = outW * outH;
  // The limits apply to growth in area alone, so a large image can still be reduced to a size that
  // would be refused as an enlargement.
  if (area <= double(w) * double(h)) return;
  const auto& l = kLimits;
  if (outW > double(l.maxSide) || outH > double(l.maxSide) || area > double(l.maxEnlargedArea)) {
    throw ImageError(
        "The resized image would be too large: " + std::to_string(static_cast<long long>(outW)) +
        " \xC3\x97 " + std::to_string(static_cast<long long>(outH)) +
        " pixels (an image can be enlarged to at most " +
        std::to_string(l.maxEnlargedArea / 1'000'000) + " megapixels)");
  }
}

}  // namespace

// Gives "800x600" to fit inside the box or "800x600!" to stretch to it. With just a width of 200
// for a 400x300 image it gives "200x300", which the engine fits as 200x150.
std::optional<std::string> resizeGeometry(const ResizeRequest& request, std::size_t w,
                                          std::size_t h) {
  // NaN is not below zero, so it passes here and then counts as not set.
  if ((request.width && *request.width < 0) || (request.height && *request.height < 0)) {
    throw ImageError("The width and height must not be negative");
  }
  if (!isSet(request.width) && !isSet(request.height)) return std::nullopt;
  const std::size_t W = sideOf(request.width, w);
  const std::size_t H = sideOf(request.height, h);
  // A fraction below one truncates to nothing; ImageMagick would then keep the other side.
  if (W == 0 || H == 0) throw ImageError("The width and height must be at least 1 pixel");
  if (W == w && H == h) return std::nullopt;
  std::string geometry = std::to_string(W) + "x" + std::to_string(H);
  // An absent flag keeps the proportions; it takes an explicit false to stretch.
  if (request.maintainAspectRatio && !*request.maintainAspectRatio) geometry += "!";
  return geometry;
}

namespace {

// Resizes in place. A warning from the engine still leaves a usable image, so errors alone are
// passed on.
void resizeOne(Magick::Image& image, const std::string& geometry) {
  try {
    image.resize(Magick::Geometry(geometry));
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError(detail::stepFailureText(e, "Failed to resize the image"));
  }
}

// Every frame to the size the request gives it: an animation coalesced first, so that each
// frame is the whole canvas, scaled alike; a TIFF's pages each by its own size. The frames
// made larger count together against the enlargement limit.
EncodedBlob resizeEveryFrame(ImageBytes input, const FrameLayout& layout,
                             const ResizeRequest& request, std::string_view formatValue,
                             const ResizeEncoding& encoding) {
  detail::Frames frames = detail::readEveryFrame(input, layout, kLimits.maxArea, true);
  std::uint64_t enlarged = 0;
  for (auto& frame : frames) {
    if (encoding.stripMetadata) detail::stripMetadata(frame);
    const auto geometry = resizeGeometry(request, frame.columns(), frame.rows());
    if (!geometry) continue;
    checkEnlargement(*geometry, frame.columns(), frame.rows());
    // The engine's own rounding gives the size, so the total counts the pixels that will really be
    // made.
    const detail::PixelSize size = detail::geometrySize(std::string(Magick::Geometry(*geometry)),
                                                        frame.columns(), frame.rows());
    if (size.width * size.height > frame.columns() * frame.rows())
      enlarged += std::uint64_t(size.width) * size.height;
    // checkEnlargement sees one frame at a time. Two enlarged frames at 60% of the limit each pass
    // there, but the second is refused here, before it is resized.
    if (enlarged > std::uint64_t(kLimits.maxEnlargedArea)) {
      throw ImageError("The resized frames would be too large: at most " +
                       std::to_string(kLimits.maxEnlargedArea / 1'000'000) +
                       " megapixels in all can be made larger");
    }
    resizeOne(frame, *geometry);
  }
  if (layout.kind == FrameKind::Animation) detail::markAsWholeFrames(frames);
  return detail::writeFrames(frames, formatValue, encoding.quality);
}

// The request is first tried on a 1x1 image because negative sides and sides cut to zero are wrong
// whatever the real size; that result is not used.
EncodedBlob resizeAndEncode(ImageBytes input, const ResizeRequest& request,
                            std::string_view formatValue, const ResizeEncoding& encoding) {
  // Refuse a bad request before decoding anything.
  resizeGeometry(request, 1, 1);
  if (const FrameLayout layout = frameLayout(input); detail::keepsEveryFrame(layout, formatValue))
    return resizeEveryFrame(input, layout, request, formatValue, encoding);
  // Tells readShrunkUpright the final size once it knows the image's upright size. A nullopt makes
  // it decline, and the full read follows.
  const auto target = [&](std::size_t w, std::size_t h) -> std::optional<detail::PixelSize> {
    const auto geometry = resizeGeometry(request, w, h);
    if (!geometry) return std::nullopt;
    return detail::geometrySize(std::string(Magick::Geometry(*geometry)), w, h);
  };
  auto shrunk = detail::readShrunkUpright(input, target);
  // Moving the image out leaves the optional engaged, so shrunk still tells below which way the
  // image was read.
  Magick::Image image = shrunk ? std::move(*shrunk) : detail::readUprightImage(input);
  if (encoding.stripMetadata) detail::stripMetadata(image);
  // A shrunk image already has its final size. Asking again would apply the request to the reduced
  // sides, so the resize and its enlargement check are skipped.
  if (auto geometry =
          shrunk ? std::nullopt : resizeGeometry(request, image.columns(), image.rows())) {
    checkEnlargement(*geometry, image.columns(), image.rows());
    resizeOne(image, *geometry);
  }
  return detail::encodeOutput(image, formatValue, encoding.quality);
}

}  // namespace

// Rewords ImageError messages through userSentence in one place for all the ways above; other
// exceptions, such as std::bad_alloc, pass through unchanged.
EncodedBlob resizeImage(ImageBytes input, const ResizeRequest& request,
                        std::string_view formatValue, const ResizeEncoding& encoding) {
  try {
    return resizeAndEncode(input, request, formatValue, encoding);
  } catch (const ImageError& e) {
    throw ImageError(userSentence(e.what()));
  }
}

}  // namespace tarnwick::image
