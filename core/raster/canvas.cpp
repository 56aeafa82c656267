/*
 * Draws shapes, images and text on a Surface through one cairo context. Transform and clip live in
 * that context, while colours, line width, opacity, filter and text settings live in State and are
 * applied when something is drawn. save and restore therefore move both in step. Text becomes a
 * path in layoutPath before it is filled or stroked, and the drawImage overloads meet in
 * paintImage. The Surface is borrowed and must outlive the Canvas, whose destructor flushes it.
 */
#include "core/raster/canvas.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include <hb.h>
#include <pango/pangocairo.h>

namespace tarnwick::raster {
namespace {

struct State {
  Color fill;
  Color stroke;
  double lineWidth = 1;
  double alpha = 1;
  FilterChain filter;
  Font font;
  TextAlign align = TextAlign::Left;
  TextBaseline baseline = TextBaseline::Top;
};

// A line break would make Pango lay out several lines, and a tab would jump to a tab stop.
// Replacing single bytes works in UTF-8, where these values never occur inside a longer character.
std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v') c = ' ';
  }
  return out;
}

// A multiple of a quarter turn gets an exact matrix, so quarter turns move whole pixels.
void exactSinCos(double radians, double& s, double& c) {
  const double quarters = radians / (std::numbers::pi / 2);
  const double nearest = std::round(quarters);
  if (std::abs(quarters - nearest) < 1e-9) {
    // The double modulo brings negative turns into 0..3: -1 gives -1 + 4 = 3, hence sine -1 and
    // cosine 0.
    const int q = ((static_cast<int>(nearest) % 4) + 4) % 4;
    static constexpr double kSin[] = {0, 1, 0, -1};
    static constexpr double kCos[] = {1, 0, -1, 0};
    s = kSin[q];
    c = kCos[q];
    return;
  }
  s = std::sin(radians);
  c = std::cos(radians);
}

// The font's OS/2 typographic ascender and descender (font units), which web engines split
// the em box by; false when the font has no usable OS/2 table.
bool typoMetrics(PangoFont* font, double& ascent, double& descent) {
  if (!font) return false;
  hb_font_t* hb = pango_font_get_hb_font(font);
  if (!hb) return false;
  hb_blob_t* table = hb_face_reference_table(hb_font_get_face(hb), HB_TAG('O', 'S', '/', '2'));
  unsigned int length = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(hb_blob_get_data(table, &length));
  bool ok = false;
  // The two values are big-endian at bytes 68 and 70, so 72 bytes must be present. The descender
  // is stored negative below the baseline and is negated into a positive depth.
  if (data && length >= 72) {
    const auto int16At = [data](unsigned at) { return std::int16_t(data[at] << 8 | data[at + 1]); };
    const double typoAscender = int16At(68);
    const double typoDescender = -double(int16At(70));
    if (typoAscender > 0 && typoDescender >= 0) {
      ascent = typoAscender;
      descent = typoDescender;
      ok = true;
    }
  }
  // hb_face_reference_table hands over a reference, to be released whether or not the metrics were
  // usable.
  hb_blob_destroy(table);
  return ok;
}

}  // namespace

struct Canvas::Members {
  Surface* surface = nullptr;
  cairo_t* cr = nullptr;
  State state;
  std::vector<State> saved;

  // Opacity is multiplied in here because cairo_fill and cairo_stroke take no alpha: 0.5 in the
  // colour and 0.5 global give 0.25.
  void setSource(const Color& c) const {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * state.alpha);
  }

  // Builds a one-line layout in the current font; the caller must g_object_unref it. Hinting is
  // off so that widths do not snap to whole pixels, and the layout has to be told that its context
  // changed.
  PangoLayout* layout(std::string_view text) const {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    pango_layout_context_changed(layout);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, state.font.family.c_str());
    pango_font_description_set_weight(description, static_cast<PangoWeight>(state.font.weight));
    pango_font_description_set_absolute_size(description, state.font.sizePx * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    const std::string line = oneLine(text);
    pango_layout_set_text(layout, line.c_str(), static_cast<int>(line.size()));
    return layout;
  }

  TextMetrics metricsOf(PangoLayout* layout) const {
    TextMetrics m;
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    m.width = double(logical.width) / PANGO_SCALE;
    PangoContext* context = pango_layout_get_context(layout);
    const PangoFontDescription* description = pango_layout_get_font_description(layout);
    double ascent = 0, descent = 0;
    PangoFont* font = pango_context_load_font(context, description);
    const bool typo = typoMetrics(font, ascent, descent);
    if (font) g_object_unref(font);
    if (!typo) {
      PangoFontMetrics* metrics = pango_context_get_metrics(context, description, nullptr);
      ascent = pango_font_metrics_get_ascent(metrics);
      descent = pango_font_metrics_get_descent(metrics);
      pango_font_metrics_unref(metrics);
    }
    const double size = state.font.sizePx;
    // Only the ratio counts, so font units and Pango units both serve. Ascent 800 and descent 200
    // split 20 px into 16 and 4; without usable metrics the ascent takes 80 percent.
    m.emAscent = ascent + descent > 0 ? size * ascent / (ascent + descent) : size * 0.8;
    m.emDescent = size - m.emAscent;
    return m;
  }

  // Puts the layout's path into the context at the anchor.
  void layoutPath(std::string_view text, double x, double y) {
    PangoLayout* l = layout(text);
    const TextMetrics m = metricsOf(l);
    double left = x;
    if (state.align == TextAlign::Center) left -= m.width / 2;
    if (state.align == TextAlign::Right) left -= m.width;
    // With emAscent 16, emDescent 4 and y = 100 the baseline falls at 116 for Top, 106 for Middle
    // and 96 for Bottom.
    double baselineY = y + m.emAscent;
    if (state.baseline == TextBaseline::Middle) baselineY = y + (m.emAscent - m.emDescent) / 2;
    if (state.baseline == TextBaseline::Bottom) baselineY = y - m.emDescent;
    const double layoutBaseline = double(pango_layout_get_baseline(l)) / PANGO_SCALE;
    cairo_new_path(cr);
    // Pango draws from the layout's top, so its own baseline offset is taken off.
    cairo_move_to(cr, left, baselineY - layoutBaseline);
    pango_cairo_layout_path(cr, l);
    g_object_unref(l);
  }

  void paintImage(const Surface& image, const Rect& source, const Rect& destination) {
    // An empty source would divide by zero below, and a zero destination would give cairo a matrix
    // it cannot invert, leaving the context in error.
    if (source.width <= 0 || source.height <= 0 || destination.width == 0 ||
        destination.height == 0) {
      return;
    }
    std::optional<Surface> filtered;
    const Surface* drawn = &image;
    if (!state.filter.isIdentity()) {
      // applyFilter changes a surface in place, so it gets a copy. The whole image is filtered at
      // natural size, before cropping and scaling.
      filtered.emplace(image.width(), image.height());
      cairo_t* copy = cairo_create(filtered->cairoSurface());
      cairo_set_source_surface(copy, image.cairoSurface(), 0, 0);
      cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
      cairo_paint(copy);
      cairo_destroy(copy);
      applyFilter(*filtered, state.filter);
      drawn = &*filtered;
    }
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, destination.x, destination.y, destination.width, destination.height);
    cairo_clip(cr);
    cairo_translate(cr, destination.x, destination.y);
    cairo_scale(cr, destination.width / source.width, destination.height / source.height);
    // Moves the source region's corner onto the destination's. With source x 10, width 50 and
    // destination x 100, width 100, the scale is 2 and pixel 10 lands at (10 - 10) * 2 + 100 =
    // 100.
    cairo_set_source_surface(cr, drawn->cairoSurface(), -source.x, -source.y);
    // Padding keeps scaled edges from blending with transparency; it also extends the image
    // without end, which is why the clip above is needed.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr, state.alpha);
    cairo_restore(cr);
  }
};

Canvas::Canvas(Surface& surface) : m_(std::make_unique<Members>()) {
  m_->surface = &surface;
  m_->cr = cairo_create(surface.cairoSurface());
  // cairo_create returns an object even on failure. The destructor does not run when the
  // constructor throws, so the context is released here.
  if (cairo_status(m_->cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(m_->cr);
    throw std::runtime_error("Failed to create a drawing context");
  }
}

Canvas::~Canvas() {
  cairo_destroy(m_->cr);
  cairo_surface_flush(m_->surface->cairoSurface());
}

void Canvas::save() {
  cairo_save(m_->cr);
  m_->saved.push_back(m_->state);
}

void Canvas::restore() {
  // cairo_restore without a matching save would put the context in an error state.
  if (m_->saved.empty()) return;
  cairo_restore(m_->cr);
  m_->state = m_->saved.back();
  m_->saved.pop_back();
}

void Canvas::translate(double x, double y) { cairo_translate(m_->cr, x, y); }

void Canvas::rotate(double radians) {
  double s = 0, c = 1;
  exactSinCos(radians, s, c);
  cairo_matrix_t turn;
  // With y down, a quarter turn sends (1, 0) to (0, 1), which is clockwise.
  cairo_matrix_init(&turn, c, s, -s, c, 0, 0);
  cairo_transform(m_->cr, &turn);
}

void Canvas::scale(double sx, double sy) { cairo_scale(m_->cr, sx, sy); }

void Canvas::clipRect(const Rect& r) {
  cairo_new_path(m_->cr);
  cairo_rectangle(m_->cr, r.x, r.y, r.width, r.height);
  // Intersects with the clip in force, so only restore can widen it again.
  cairo_clip(m_->cr);
}

void Canvas::setFillColor(std::string_view css) {
  if (auto c = parseColor(css)) m_->state.fill = *c;
}

void Canvas::setStrokeColor(std::string_view css) {
  if (auto c = parseColor(css)) m_->state.stroke = *c;
}

void Canvas::setLineWidth(double width) {
  if (std::isfinite(width) && width > 0) m_->state.lineWidth = width;
}

void Canvas::setGlobalAlpha(double alpha) {
  if (std::isfinite(alpha) && alpha >= 0 && alpha <= 1) m_->state.alpha = alpha;
}

void Canvas::setFilter(const FilterChain& chain) { m_->state.filter = chain; }

void Canvas::fillRect(const Rect& r) {
  cairo_new_path(m_->cr);
  cairo_rectangle(m_->cr, r.x, r.y, r.width, r.height);
  m_->setSource(m_->state.fill);
  cairo_fill(m_->cr);
}

void Canvas::strokeRect(const Rect& r) {
  cairo_new_path(m_->cr);
  cairo_rectangle(m_->cr, r.x, r.y, r.width, r.height);
  m_->setSource(m_->state.stroke);
  // The width is measured in current coordinates, so a scale also thickens the line.
  cairo_set_line_width(m_->cr, m_->state.lineWidth);
  cairo_set_line_join(m_->cr, CAIRO_LINE_JOIN_MITER);
  cairo_stroke(m_->cr);
}

void Canvas::drawImage(const Surface& image, double x, double y) {
  drawImage(image, Rect{x, y, double(image.width()), double(image.height())});
}

void Canvas::drawImage(const Surface& image, const Rect& destination) {
  m_->paintImage(image, Rect{0, 0, double(image.width()), double(image.height())}, destination);
}

void Canvas::drawImage(const Surface& image, const Rect& source, const Rect& destination) {
  m_->paintImage(image, source, destination);
}

void Canvas::setFont(const Font& font) { m_->state.font = font; }
void Canvas::setTextAlign(TextAlign align) { m_->state.align = align; }
void Canvas::setTextBaseline(TextBaseline baseline) { m_->state.baseline = baseline; }

TextMetrics Canvas::measureText(std::string_view text) {
  PangoLayout* l = m_->layout(text);
  TextMetrics m = m_->metricsOf(l);
  g_object_unref(l);
  return m;
}

void Canvas::fillText(std::string_view text, double x, double y) {
  // layoutPath leaves the glyph outlines as the current path, which cairo_fill then consumes.
  m_->layoutPath(text, x, y);
  m_->setSource(m_->state.fill);
  cairo_fill(m_->cr);
}

void Canvas::strokeText(std::string_view text, double x, double y) {
  m_->layoutPath(text, x, y);
  m_->setSource(m_->state.stroke);
  cairo_set_line_width(m_->cr, m_->state.lineWidth);
  cairo_set_line_join(m_->cr, CAIRO_LINE_JOIN_MITER);
  cairo_stroke(m_->cr);
}

}  // namespace tarnwick::raster
