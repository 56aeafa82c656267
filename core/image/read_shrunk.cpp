#include <algorithm>
#include <string>

#include "core/image/engine.h"
#include "core/image/engine_failure.h"
#include "core/image/read_shrunk.h"
#include "core/image/scaled_decode.h"

namespace tarnwick::image::detail {
namespace {

bool sidesSwap(Magick::OrientationType o) {
  return o == Magick::LeftTopOrientation || o == Magick::RightTopOrientation ||
         o == Magick::RightBottomOrientation || o == Magick::LeftBottomOrientation;
}

void turnUpright(Magick::Image& image, Magick::OrientationType orientation) {
  if (orientation == Magick::TopLeftOrientation || orientation == Magick::UndefinedOrientation) {
    return;
  }
  image.autoOrient();
}

// The decoded pixels as an engine image carrying what the engine read from the header.
void fillImage(Magick::Image& image, const ScaledPixels& px, const Magick::Image& header) {
  static constexpr const char* kMaps[] = {"", "I", "", "RGB", "RGBA"};
  image.read(std::size_t(px.width), std::size_t(px.height), kMaps[px.channels], Magick::CharPixel,
             px.pixels.data());
  image.modifyImage();
  // A canvas of the image's own size, as a full read gives (turning it moves a canvas of
  // nothing off the image).
  image.page(Magick::Geometry(std::size_t(px.width), std::size_t(px.height), 0, 0));
  MagickCore::Image* core = image.image();
  MagickCore::CloneImageProperties(core, header.constImage());
  MagickCore::CloneImageProfiles(core, header.constImage());
  if (header.colorSpace() == Magick::GRAYColorspace) {
    MagickCore::SetImageColorspace(core, MagickCore::GRAYColorspace);
  }
  core->matte = px.channels == 4 ? MagickCore::MagickTrue : MagickCore::MagickFalse;
}

// Runs one engine step; a warning leaves a usable image.
template <typename Step>
void engineStep(Step step) {
  try {
    step();
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError(stepFailureText(e, "Failed to resize the image"));
  }
}

// What the engine reads from the file but its pixels. The engine copies what it is given,
// and the header is all it needs to ping a JPEG; it decodes a whole WebP to ping it, so a
// still WebP's header and profiles are read here (with the names the engine gives them).
// Whatever is over the limits is refused.
Magick::Image headerOf(ImageBytes bytes, bool jpeg) {
  ensureEngine();  // before the first engine object: the engine starts under its policy
  if (jpeg) return pingImage(bytes.first(jpegHeaderLength(bytes)));
  const std::optional<WebpHeader> webp = webpHeader(bytes);
  if (!webp) return pingImage(bytes);
  Magick::Image header;
  header.size(Magick::Geometry(std::size_t(webp->width), std::size_t(webp->height)));
  MagickCore::Image* core = header.image();
  core->columns = std::size_t(webp->width);
  core->rows = std::size_t(webp->height);
  for (const auto& [name, data] : {std::pair{"icc", &webp->icc}, std::pair{"exif", &webp->exif},
                                   std::pair{"xmp", &webp->xmp}}) {
    if (data->empty()) continue;
    MagickCore::StringInfo* profile = MagickCore::AcquireStringInfo(data->size());
    MagickCore::SetStringInfoDatum(profile, data->data());
    MagickCore::SetImageProfile(core, name, profile);
    MagickCore::DestroyStringInfo(profile);
  }
  return header;
}

std::string sizeText(std::size_t w, std::size_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

}  // namespace

PixelSize geometrySize(const std::string& geometry, std::size_t w, std::size_t h) {
  ssize_t x = 0, y = 0;
  std::size_t width = w, height = h;
  MagickCore::ParseMetaGeometry(geometry.c_str(), &x, &y, &width, &height);
  return {width, height};
}

std::optional<Magick::Image> readShrunkUpright(ImageBytes bytes, const TargetSize& target) {
  const bool jpeg = isJpeg(bytes);
  if (!jpeg && !isWebp(bytes)) return std::nullopt;
  const Magick::Image header = headerOf(bytes, jpeg);
  const std::size_t storedW = header.columns(), storedH = header.rows();
  const Magick::OrientationType orientation = header.orientation();
  const bool swap = sidesSwap(orientation);
  const std::size_t w = swap ? storedH : storedW, h = swap ? storedW : storedH;
  const std::optional<PixelSize> out = target(w, h);
  if (!out || out->width < 1 || out->height < 1 || out->width * 2 > w || out->height * 2 > h) {
    return std::nullopt;
  }
  const std::size_t outW = swap ? out->height : out->width;
  const std::size_t outH = swap ? out->width : out->height;
  if (auto px = decodeScaled(bytes, int(outW), int(outH))) {
    Magick::Image image;
    engineStep([&] { fillImage(image, *px, header); });
    engineStep([&] { turnUpright(image, orientation); });
    return image;
  }
  if (!jpeg) return std::nullopt;
  // A JPEG this path does not take (CMYK, damaged data): the engine reads it with its own DCT
  // scaling and resizes the rest, so what it makes or reports stays its own.
  const std::size_t hintW = std::min(storedW, outW * kHeadroom);
  const std::size_t hintH = std::min(storedH, outH * kHeadroom);
  Magick::Image image = readImage(bytes, InputKind::Jpeg, sizeText(hintW, hintH));
  engineStep([&] { turnUpright(image, orientation); });
  engineStep([&] { image.resize(Magick::Geometry(sizeText(out->width, out->height) + "!")); });
  return image;
}

}  // namespace tarnwick::image::detail
