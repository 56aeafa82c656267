/*
 * Encodes a frame sequence through libwebp's animation encoder. Each frame is exported to one
 * shared RGBA buffer, wrapped in a picture and added at a running start time; a closing call and
 * assembly then produce the file. Failures along the way become an ImageError.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <webp/encode.h>
#include <webp/mux.h>

#include "core/image/animated_webp.h"
#include "core/image/engine_failure.h"

namespace tarnwick::image::detail {
namespace {

constexpr const char* kFailed = "Failed to save the image as WEBP";

}  // namespace

std::vector<std::uint8_t> encodeAnimatedWebp(std::vector<Magick::Image>& frames, int quality) {
  if (frames.empty()) throw ImageError(kFailed);
  const int w = int(frames[0].columns()), h = int(frames[0].rows());
  if (w > WEBP_MAX_DIMENSION || h > WEBP_MAX_DIMENSION) throw ImageError(kFailed);
  WebPAnimEncoderOptions options;
  WebPConfig config;
  if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config)) throw ImageError(kFailed);
  // Zero means endless looping in WebP.
  options.anim_params.loop_count = int(frames[0].animationIterations());
  config.quality = float(quality);
  std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> encoder(
      WebPAnimEncoderNew(w, h, &options), WebPAnimEncoderDelete);
  if (!encoder) throw ImageError(kFailed);
  std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
  double timestamp = 0;  // milliseconds
  for (auto& frame : frames) {
    // The buffer is sized once from the first frame, so a larger frame would overrun it.
    if (int(frame.columns()) != w || int(frame.rows()) != h) throw ImageError(kFailed);
    try {
      frame.write(0, 0, frame.columns(), frame.rows(), "RGBA", Magick::CharPixel, rgba.data());
    } catch (const Magick::Warning&) {
    } catch (const Magick::Exception& e) {
      throw ImageError(stepFailureText(e, kFailed));
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw ImageError(kFailed);
    picture.width = w;
    picture.height = h;
    picture.use_argb = 1;
    const bool added = WebPPictureImportRGBA(&picture, rgba.data(), w * 4) &&
                       WebPAnimEncoderAdd(encoder.get(), &picture, int(timestamp), &config);
    // Freed before the result is tested, so a failed add does not leak the picture.
    WebPPictureFree(&picture);
    if (!added) throw ImageError(kFailed);
    const double ticks = double(frame.constImage()->ticks_per_second);
    // A delay of 10 at 100 ticks a second adds 100 ms; an unset tick rate counts as 100.
    timestamp += double(frame.animationDelay()) * 1000.0 / (ticks > 0 ? ticks : 100.0);
  }
  // The empty frame marks the end time, which gives the last real frame its duration.
  WebPAnimEncoderAdd(encoder.get(), nullptr, int(timestamp), nullptr);
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(encoder.get(), &data)) throw ImageError(kFailed);
  std::vector<std::uint8_t> out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return out;
}

}  // namespace tarnwick::image::detail
