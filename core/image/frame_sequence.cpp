/*
 * Reads all frames of an animation or pages of a TIFF into a list of images, and writes such a
 * list as one file. everyFrameKept leads the reading: the layout counted from the file's structure
 * decides whether the output format keeps the frames, then readEveryFrame decodes them. The pixel
 * budget is checked twice, on the declared figures before decoding and on the decoded sizes after
 * it. A change of animation format makes every frame a whole canvas before it is handed on.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/image/animated_webp.h"
#include "core/image/encoder_quality.h"
#include "core/image/engine.h"
#include "core/image/engine_failure.h"
#include "core/image/formats.h"
#include "core/image/frame_sequence.h"

namespace tarnwick::image::detail {
namespace {

std::size_t frameLimit() { return kLimits.listLength; }

std::string what(const FrameLayout& layout) {
  return layout.kind == FrameKind::Pages ? "The TIFF file" : "The animation";
}

std::string unit(const FrameLayout& layout) {
  return layout.kind == FrameKind::Pages ? "pages" : "frames";
}

// Throws when either limit is passed; a file exactly at a limit is accepted. maxPixels must not be
// negative, as the comparison below makes it unsigned.
void checkBudget(const FrameLayout& layout, std::int64_t maxPixels) {
  if (layout.frames > frameLimit()) {
    throw ImageError(what(layout) + " has " + std::to_string(layout.frames) + " " + unit(layout) +
                     ", more than the " + std::to_string(frameLimit()) + " that can be kept");
  }
  if (layout.pixels > std::uint64_t(maxPixels)) {
    // Both figures are cut to whole megapixels: 268,500,000 pixels print as 268.
    throw ImageError(
        what(layout) + " is too large to keep every one of its " + std::to_string(layout.frames) +
        " " + unit(layout) + ": " + std::to_string(layout.pixels / 1'000'000) +
        " megapixels in all (the limit is " + std::to_string(maxPixels / 1'000'000) + ")");
  }
}

}  // namespace

bool keepsEveryFrame(const FrameLayout& layout, std::string_view formatValue) {
  // A file with one frame counts as not kept, so everyFrameKept answers nullopt for it.
  if (layout.frames < 2) return false;
  if (layout.kind == FrameKind::Animation) return formatValue == "gif" || formatValue == "webp";
  if (layout.kind == FrameKind::Pages) return formatValue == "tiff" || formatValue == "tif";
  return false;
}

Frames readEveryFrame(ImageBytes bytes, const FrameLayout& layout, std::int64_t maxPixels,
                      bool coalesce) {
  // Comes before the decode, so that a file too large by its own headers is refused without
  // reading its pixels.
  checkBudget(layout, maxPixels);
  ensureEngine();
  Frames frames;
  try {
    Magick::ReadOptions options;
    options.quiet(true);
    // The structure was counted without decoding; the reader stops at the limit whatever it
    // finds.
    options.imageInfo()->scene = 0;
    options.imageInfo()->number_scenes = frameLimit();
    Magick::readImages(&frames, Magick::Blob(bytes.data(), bytes.size()), options);
  } catch (const Magick::WarningCorruptImage& e) {
    // A corrupt-image warning fails the read. Its handler must stand before the one for Warning,
    // its base class, which lets other warnings pass.
    throw ImageError(readFailureText(e));
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError(readFailureText(e));
  }
  if (frames.empty()) throw ImageError(std::string(kUnreadableFormat));
  std::uint64_t pixels = 0;
  for (const auto& frame : frames) {
    if (frame.columns() == 0 || frame.rows() == 0) throw ImageError("The image has no pixels");
    pixels += std::uint64_t(frame.columns()) * frame.rows();
  }
  if (pixels > std::uint64_t(maxPixels)) {
    // The decoded frames may take more than the headers declared. The copy carries the real
    // figures into the message, and checkBudget throws here because the pixels are already known
    // to exceed maxPixels.
    FrameLayout found = layout;
    found.frames = frames.size();
    found.pixels = pixels;
    checkBudget(found, maxPixels);
  }
  try {
    if (layout.kind == FrameKind::Pages) {
      for (auto& page : frames) {
        if (page.orientation() != Magick::TopLeftOrientation &&
            page.orientation() != Magick::UndefinedOrientation) {
          page.autoOrient();
        }
      }
    } else if (coalesce) {
      Frames whole;
      Magick::coalesceImages(&whole, frames.begin(), frames.end());
      frames = std::move(whole);
    }
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError(stepFailureText(e, "The frames of the image cannot be read"));
  }
  return frames;
}

std::optional<Frames> everyFrameKept(ImageBytes bytes, std::string_view formatValue) {
  const FrameLayout layout = frameLayout(bytes);
  if (!keepsEveryFrame(layout, formatValue)) return std::nullopt;
  const bool gif = bytes.size() >= 3 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F';
  // GIF to "gif" and WebP to "webp" compare equal and stay as stored; GIF to "webp" compares true
  // with false, so its frames are coalesced.
  const bool sameFormat = layout.kind == FrameKind::Pages || (gif == (formatValue == "gif"));
  Frames frames = readEveryFrame(bytes, layout, kLimits.maxArea, !sameFormat);
  // Only coalesced frames may be marked: a frame stored as a partial update would lose its place
  // on the canvas.
  if (!sameFormat) markAsWholeFrames(frames);
  return frames;
}

void markAsWholeFrames(Frames& frames) {
  for (auto& frame : frames) {
    frame.gifDisposeMethod(MagickCore::BackgroundDispose);
    // The canvas becomes the frame's own size with the offset at 0,0.
    frame.page(Magick::Geometry(frame.columns(), frame.rows(), 0, 0));
  }
}

// Changes the caller's frames: they are cleared for WebP, and otherwise given the output quality
// and format.
EncodedBlob writeFrames(Frames& frames, std::string_view formatValue, int quality) {
  const auto magick = magickFormatName(formatValue);
  const auto mediaType = outputMediaType(formatValue);
  if (!magick || !mediaType || frames.empty()) {
    throw ImageError("Unsupported output format \"" + std::string(formatValue) + "\"");
  }
  const std::string name(*magick);
  if (name == "WEBP") {
    Frames whole;
    try {
      // Frames may still be partial updates as stored, so they are made whole canvases for the
      // WebP encoder.
      Magick::coalesceImages(&whole, frames.begin(), frames.end());
    } catch (const Magick::Warning&) {
    } catch (const Magick::Exception& e) {
      throw ImageError(stepFailureText(e, "Failed to save the image as WEBP"));
    }
    frames.clear();  // the coalesced copy replaces them
    return EncodedBlob{encodeAnimatedWebp(whole, encoderQuality(name, quality)),
                       std::string(*mediaType)};
  }
  Magick::Blob blob;
  try {
    for (auto& frame : frames) {
      frame.quality(static_cast<std::size_t>(encoderQuality(name, quality)));
      frame.magick(name);
    }
    // The last argument joins the frames into one file.
    Magick::writeImages(frames.begin(), frames.end(), &blob, true);
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError(stepFailureText(e, "Failed to save the image as " + name));
  }
  // Warnings are passed over above, so an empty result has to be caught here.
  if (blob.length() == 0) throw ImageError("Failed to save the image as " + name);
  const auto* data = static_cast<const std::uint8_t*>(blob.data());
  return EncodedBlob{std::vector<std::uint8_t>(data, data + blob.length()),
                     std::string(*mediaType)};
}

}  // namespace tarnwick::image::detail
