#pragma once
// A 2D drawing context on a Surface: save/restore, transforms, clip, rectangles, images
// through a filter chain, text. Coordinates are in pixels, y pointing down; angles are in
// radians, clockwise.
#include <memory>
#include <string>
#include <string_view>

#include "core/raster/color.h"
#include "core/raster/filter.h"
#include "core/raster/surface.h"

namespace tarnwick::raster {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

enum class TextAlign { Left, Center, Right };
// Where the anchor lies on the em box: its top, its middle or its bottom.
enum class TextBaseline { Top, Middle, Bottom };

struct Font {
  int weight = 400;  // 700 is bold
  double sizePx = 10;
  std::string family = "sans-serif";  // fontconfig picks a fallback for a missing family
};

// Horizontal advance and the em box of a text in the current font. The em box is sizePx
// high and split at the baseline in the proportion of the font's typographic ascender and
// descender (its OS/2 table), as web engines place "top" and "bottom".
struct TextMetrics {
  double width = 0;
  double emAscent = 0;
  double emDescent = 0;
};

class Canvas {
 public:
  explicit Canvas(Surface& surface);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Saves and restores transform, clip, filter, font, colours, line width and opacity.
  void save();
  void restore();

  void translate(double x, double y);
  void rotate(double radians);
  void scale(double sx, double sy);

  // Later drawing is limited to the rectangle (in current coordinates), within any clip.
  void clipRect(const Rect& rect);

  // Invalid colour texts are ignored: the previous colour stays (black at first).
  void setFillColor(std::string_view css);
  void setStrokeColor(std::string_view css);
  void setLineWidth(double width);
  void setGlobalAlpha(double alpha);  // 0..1; values outside are ignored
  void setFilter(const FilterChain& chain);

  void fillRect(const Rect& rect);
  // The line is centred on the rectangle's edges.
  void strokeRect(const Rect& rect);

  // Draws the whole image at (x, y) at natural size, or scaled to width x height.
  void drawImage(const Surface& image, double x, double y);
  void drawImage(const Surface& image, const Rect& destination);
  // Draws the source region of the image into the destination rectangle.
  void drawImage(const Surface& image, const Rect& source, const Rect& destination);

  void setFont(const Font& font);
  void setTextAlign(TextAlign align);
  void setTextBaseline(TextBaseline baseline);
  TextMetrics measureText(std::string_view text);
  // One line (line breaks become spaces), anchored at (x, y) by the alignment.
  void fillText(std::string_view text, double x, double y);
  void strokeText(std::string_view text, double x, double y);

 private:
  struct Members;
  std::unique_ptr<Members> m_;
};

}  // namespace tarnwick::raster
