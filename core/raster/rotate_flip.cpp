/*
 * Flips and turns an image and names the result after what was done. The rotation is checked
 * first, then three routes are tried in order: every frame of the input, the block move when the
 * name means JPEG, and last decode, turn and encode. All of them share one suffix.
 */
#include "core/raster/rotate_flip.h"

#include "core/raster/decode.h"
#include "core/output/naming.h"
#include "core/raster/every_frame_output.h"
#include "core/raster/lossless_jpeg_turn.h"
#include "core/raster/quarter_turn.h"

namespace tarnwick::raster {

std::string rotateFlipSuffix(const RotateFlipSettings& s) {
  std::string parts;
  auto add = [&](const std::string& part) { parts += (parts.empty() ? "" : "-") + part; };
  // With 90 and flipH the parts become 90°-flipH, and the return adds the leading dash. The two
  // escaped bytes are the degree sign in UTF-8.
  if (s.rotation > 0) add(std::to_string(s.rotation) + "\xC2\xB0");
  if (s.flipHorizontal) add("flipH");
  if (s.flipVertical) add("flipV");
  return parts.empty() ? "" : "-" + parts;
}

RasterOutput rotateFlipImage(InputBytes input, std::string_view inputName,
                             const RotateFlipSettings& settings) {
  const int r = settings.rotation;
  // quarterTurned treats any other angle as no turn, so 45 would give an unturned picture named as
  // turned.
  if (r != 0 && r != 90 && r != 180 && r != 270) {
    throw std::invalid_argument("The rotation must be 0, 90, 180 or 270 degrees");
  }
  const auto turn = [&](const Surface& image) {
    return detail::quarterTurned(image, r, settings.flipHorizontal, settings.flipVertical);
  };
  const std::string suffix = rotateFlipSuffix(settings);
  if (auto every = encodeEveryFrame(input, inputName, suffix, turn)) return std::move(*every);
  // A JPEG kept as JPEG turns without a new encoding where that is exact; else as any image.
  const output::SameFormatTarget target = output::sameFormatTarget(inputName);
  if (target.mediaType == "image/jpeg") {
    if (auto turned =
            detail::losslessJpegTurn(input, r, settings.flipHorizontal, settings.flipVertical)) {
      return {std::move(*turned), "image/jpeg", target.stem + suffix + "." + target.extension};
    }
  }
  return encodeSameFormat(turn(decodeImage(input)), inputName, suffix);
}

}  // namespace tarnwick::raster
