#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/image/alpha_flatten.h"
#include "core/image/camera_raw.h"
#include "core/image/encoder_quality.h"
#include "core/image/engine.h"
#include "core/image/engine_failure.h"
#include "core/image/formats.h"
#include "core/image/frame_layout.h"
#include "core/image/heif_encode.h"
#include "core/image/jpeg_output.h"
#include "core/image/magick_io.h"
#include "core/image/png_output.h"
#include "core/image/svg_render.h"

namespace tarnwick::image::detail {
namespace {

// ImageMagick 6 has no content signature for ICO: a header of reserved 0, type 1 and at least
// one entry names it.
void nameFormatTheEngineCannotDetect(Magick::Image& image, ImageBytes bytes) {
  // 22 bytes are the 6-byte ICO header and one 16-byte directory entry. The entry count spans
  // bytes 4 and 5, so either being non-zero is enough.
  if (bytes.size() >= 22 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0 &&
      (bytes[4] | bytes[5]) != 0) {
    image.magick("ICO");
  }
}

std::string sizeText(std::size_t w, std::size_t h) {
  return std::to_string(w) + " \xC3\x97 " + std::to_string(h);
}

[[noreturn]] void throwReadError(const Magick::Exception& e) {
  throw ImageError(readFailureText(e));
}

void checkSize(std::size_t w, std::size_t h) {
  if (w == 0 || h == 0) throw ImageError("The image has no pixels");
  const std::int64_t side = kLimits.maxSide;
  // The sides are tested first, so the area is only multiplied out for sides within the limit.
  if (std::int64_t(w) > side || std::int64_t(h) > side ||
      std::int64_t(w) * std::int64_t(h) > kLimits.maxArea) {
    throw ImageError("The image is too large: " + sizeText(w, h) + " pixels (the limit is " +
                     std::to_string(side) + " pixels a side and " +
                     std::to_string(kLimits.maxArea / 1'000'000) + " megapixels)");
  }
}

}  // namespace

void readInPlace(Magick::Image& image, ImageBytes bytes, bool headerOnly) {
  MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
  MagickCore::Image* read =
      headerOnly
          ? MagickCore::PingBlob(image.imageInfo(), bytes.data(), bytes.size(), exception)
          : MagickCore::BlobToImage(image.imageInfo(), bytes.data(), bytes.size(), exception);
  // One frame is kept, as Magick::Image::read keeps it.
  if (read && read->next) {
    MagickCore::Image* rest = read->next;
    read->next = nullptr;
    rest->previous = nullptr;
    MagickCore::DestroyImageList(rest);
  }
  if (read) image.replaceImage(read);
  Magick::throwException(exception, image.quiet());  // which destroys it when it throws
  MagickCore::DestroyExceptionInfo(exception);
  // The coders note their warnings (a premature end, damaged scans) on the image itself.
  if (read) Magick::throwException(&read->exception, image.quiet());
}

Magick::Image pingImage(ImageBytes bytes) {
  ensureEngine();
  if (bytes.empty()) throw ImageError("The image file is empty");
  refuseTooManyPages(bytes);
  Magick::Image image;
  try {
    image.quiet(true);
    // The first frame's header: a long animation would otherwise pass the frame limit.
    image.subImage(0);
    image.subRange(1);
    nameFormatTheEngineCannotDetect(image, bytes);
    readInPlace(image, bytes, true);
  } catch (const Magick::Warning&) {
    // A header that reads with a warning still gives its size.
  } catch (const Magick::Exception& e) {
    throwReadError(e);
  }
  // What no tool can open is refused when it is first looked at, not after its preview. The
  // engine reports no size for a side beyond its limit: the header tells the real one.
  std::size_t w = image.columns(), h = image.rows();
  if (w == 0 || h == 0) {
    if (const auto declared = embeddedImageSize(bytes)) {
      w = std::size_t(declared->width);
      h = std::size_t(declared->height);
    }
  }
  checkSize(w, h);
  return image;
}

Magick::Image imageFromSvg(ImageBytes bytes) {
  SvgPixels pixels = renderSvg(bytes);
  makeStraightRgba(pixels);
  Magick::Image image;
  try {
    image.read(std::size_t(pixels.width), std::size_t(pixels.height), "RGBA", Magick::CharPixel,
               pixels.argb.data());
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError(stepFailureText(e, "The SVG image cannot be drawn"));
  }
  return image;
}

Magick::Image readImage(ImageBytes bytes) { return readImage(bytes, recogniseInput(bytes)); }

Magick::Image readImage(ImageBytes bytes, InputKind kind, const std::string& jpegSizeHint) {
  ensureEngine();
  if (kind == InputKind::Svg) return imageFromSvg(bytes);
  refuseTooManyPages(bytes);
  if (auto raw = kind == InputKind::CameraRaw ? decodeCameraRaw(bytes) : std::nullopt) {
    Magick::Image image;
    try {
      image.read(std::size_t(raw->width), std::size_t(raw->height), "RGB", Magick::ShortPixel,
                 raw->rgb.data());
    } catch (const Magick::Warning&) {
    } catch (const Magick::Exception& e) {
      throw ImageError(stepFailureText(e, "The camera raw file cannot be read"));
    }
    return image;
  }
  {
    // Refuse a decompression bomb from its header, before any pixel is allocated.
    Magick::Image header = pingImage(bytes);
    checkSize(header.columns(), header.rows());
  }
  Magick::Image image;
  try {
    // Only the first frame: that is what a single-image read keeps, without decoding the rest.
    image.subImage(0);
    image.subRange(1);
    if (!jpegSizeHint.empty()) image.defineValue("jpeg", "size", jpegSizeHint);
    nameFormatTheEngineCannotDetect(image, bytes);
    readInPlace(image, bytes, false);
  } catch (const Magick::WarningCorruptImage& e) {
    throwReadError(e);
  } catch (const Magick::Warning&) {
    // Other warnings (an unknown TIFF tag, an odd EXIF field) leave a usable image.
  } catch (const Magick::Exception& e) {
    throwReadError(e);
  }
  if (!image.isValid()) throw ImageError("The file is not an image in a format that can be read");
  checkSize(image.columns(), image.rows());
  return image;
}

Magick::Image readUprightImage(ImageBytes bytes) {
  Magick::Image image = readImage(bytes);
  try {
    // An undefined orientation is treated as upright, so such images are left alone.
    if (image.orientation() != Magick::TopLeftOrientation &&
        image.orientation() != Magick::UndefinedOrientation) {
      image.autoOrient();
    }
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError(stepFailureText(e, "Failed to turn the image upright"));
  }
  return image;
}

std::vector<std::uint8_t> writeMagick(Magick::Image& image, std::string_view magickFormat,
                                      int quality) {
  if (magickFormat == "PNG") return writePng(image, quality);
  const std::string name(magickFormat);
  if (isHeifFormat(name)) return encodeHeif(image, name, encoderQuality(name, quality));
  Magick::Blob blob;
  try {
    Magick::CoderInfo coder(name);
    if (!coder.isWritable()) throw ImageError("Images cannot be saved as " + name);
    if (writerDropsAlpha(name)) flattenOntoWhite(image);
    if (name == "JPEG") {
      if (auto jpeg = writeJpeg(image, encoderQuality(name, quality))) return std::move(*jpeg);
    }
    image.quality(static_cast<std::size_t>(encoderQuality(name, quality)));
    image.magick(name);
    image.write(&blob);
  } catch (const Magick::Warning&) {
    // Written with a warning: the blob holds the data.
  } catch (const Magick::Exception& e) {
    throw ImageError(stepFailureText(e, "Failed to save the image as " + name));
  }
  if (blob.length() == 0) throw ImageError("Failed to save the image as " + name);
  const auto* data = static_cast<const std::uint8_t*>(blob.data());
  return std::vector<std::uint8_t>(data, data + blob.length());
}

EncodedBlob writeImage(Magick::Image& image, std::string_view formatValue, int quality) {
  const auto magick = magickFormatName(formatValue);
  const auto mediaType = outputMediaType(formatValue);
  if (!magick || !mediaType) {
    throw ImageError("Unsupported output format \"" + std::string(formatValue) + "\"");
  }
  // Tested after the lookup, so that *magick holds a name for the message.
  if (isCameraRawFormat(formatValue)) {
    throw ImageError("Cannot write " + std::string(*magick) +
                     " files: camera-raw formats can be opened but not saved");
  }
  EncodedBlob out;
  out.bytes = writeMagick(image, *magick, quality);
  out.mediaType = std::string(*mediaType);
  return out;
}

}  // namespace tarnwick::image::detail
