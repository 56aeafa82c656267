/*
 * Checks the rotation before the costly decode, draws the decoded image through one transform onto
 * a new surface, and encodes that in the input's format with a suffix naming the changes.
 */
#include "core/raster/rotate_flip.h"

#include <numbers>

#include "core/raster/canvas.h"
#include "core/raster/decode.h"

namespace tarnwick::raster {

// A quarter turn with a horizontal flip gives "-90°-flipH"; the escaped bytes are the degree sign
// in UTF-8.
std::string rotateFlipSuffix(const RotateFlipSettings& s) {
  std::string parts;
  auto add = [&](const std::string& part) { parts += (parts.empty() ? "" : "-") + part; };
  if (s.rotation > 0) add(std::to_string(s.rotation) + "\xC2\xB0");
  if (s.flipHorizontal) add("flipH");
  if (s.flipVertical) add("flipV");
  return parts.empty() ? "" : "-" + parts;
}

RasterOutput rotateFlipImage(InputBytes input, std::string_view inputName,
                             const RotateFlipSettings& settings) {
  const int r = settings.rotation;
  if (r != 0 && r != 90 && r != 180 && r != 270) {
    throw std::invalid_argument("The rotation must be 0, 90, 180 or 270 degrees");
  }
  Surface image = decodeImage(input);
  const int w = image.width();
  const int h = image.height();
  const bool quarterTurn = r == 90 || r == 270;
  Surface out(quarterTurn ? h : w, quarterTurn ? w : h);
  {
    Canvas canvas(out);
    canvas.save();
    // The transforms act on the image in reverse order: centred on the origin, flipped, turned,
    // then moved to the middle of out. At 90 degrees a 40 x 30 image has its top left corner at
    // (-20, -15), which turns to (15, -20) and lands at (30, 0), the top right.
    canvas.translate(out.width() / 2.0, out.height() / 2.0);
    canvas.rotate(r * std::numbers::pi / 180);
    if (settings.flipHorizontal) canvas.scale(-1, 1);
    if (settings.flipVertical) canvas.scale(1, -1);
    canvas.drawImage(image, -w / 2.0, -h / 2.0);
    canvas.restore();
  }
  return encodeSameFormat(out, inputName, rotateFlipSuffix(settings));
}

}  // namespace tarnwick::raster
