/*
 * Draws a line of text over an image and encodes the result in the format of the input name.
 * watermarkImage checks the text and font size before decoding, then has watermarkAnchor turn the
 * position into a point and alignment. An unknown position is therefore reported only for an image
 * that decodes.
 */
#include "core/raster/watermark_image.h"

#include <algorithm>
#include <cmath>

#include "core/raster/decode.h"

namespace tarnwick::raster {

// The alignment makes the text grow inwards from the point: on 1000 x 600 with m = 48,
// bottom-right gives (952, 552), where the text ends.
WatermarkAnchor watermarkAnchor(std::string_view position, double w, double h, double m) {
  if (position == "center") return {w / 2, h / 2, TextAlign::Center, TextBaseline::Middle};
  if (position == "top-left") return {m, m, TextAlign::Left, TextBaseline::Top};
  if (position == "top-right") return {w - m, m, TextAlign::Right, TextBaseline::Top};
  if (position == "bottom-left") return {m, h - m, TextAlign::Left, TextBaseline::Bottom};
  if (position == "bottom-right") return {w - m, h - m, TextAlign::Right, TextBaseline::Bottom};
  throw std::invalid_argument("Unknown watermark position \"" + std::string(position) + "\"");
}

RasterOutput watermarkImage(InputBytes input, std::string_view inputName,
                            const WatermarkSettings& s) {
  if (s.text.empty()) throw std::invalid_argument("The watermark text is empty");
  // The text engine counts sizes in fixed point: far beyond any image it would overflow.
  if (!std::isfinite(s.fontSize) || s.fontSize <= 0 || s.fontSize > kMaxWatermarkFontSize) {
    // NaN would pass both comparisons, so it takes the isfinite test to refuse it.
    throw std::invalid_argument("The font size must be more than 0 and at most " +
                                std::to_string(int(kMaxWatermarkFontSize)) + " pixels");
  }
  Surface image = decodeImage(input);
  const WatermarkAnchor anchor =
      watermarkAnchor(s.position, image.width(), image.height(), s.fontSize);
  Surface out(image.width(), image.height());
  {
    Canvas canvas(out);
    canvas.drawImage(image, 0, 0);
    canvas.setFont(Font{700, s.fontSize, "Arial"});
    canvas.setFillColor(s.color);
    canvas.setStrokeColor(s.color);
    // Set after drawImage so the picture keeps its full strength. std::clamp would let NaN
    // through, hence the separate fallback.
    canvas.setGlobalAlpha(std::isfinite(s.opacity) ? std::clamp(s.opacity, 0.0, 1.0) : 0.5);
    canvas.setTextAlign(anchor.align);
    canvas.setTextBaseline(anchor.baseline);
    canvas.setLineWidth(2);
    canvas.strokeText(s.text, anchor.x, anchor.y);
    canvas.fillText(s.text, anchor.x, anchor.y);
  }
  return encodeSameFormat(out, inputName, "-watermarked");
}

}  // namespace tarnwick::raster
