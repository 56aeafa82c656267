// pango and harfbuzz are loaded on the first text drawn (the watermark).
#include <hb.h>
#include <pango/pangocairo.h>

#include "core/on_demand/on_demand_library.h"

namespace {
using tarnwick::on_demand::OnDemandLibrary;
// One object per shared library, since the entries below have to name the library that exports
// their function: layout, fonts and metrics are in pango, the pango_cairo_ functions in
// pangocairo, and the hb_ functions in harfbuzz. The second argument is a description in plain
// words.
OnDemandLibrary pango(TARNWICK_PANGO_SONAME, "text layout library");
OnDemandLibrary pangoCairo(TARNWICK_PANGOCAIRO_SONAME, "text drawing library");
// harfbuzz needs its own object although pango uses it too, because the hb_ functions are called
// directly to reach a font's raw tables.
OnDemandLibrary harfbuzz(TARNWICK_HARFBUZZ_SONAME, "font library");
}  // namespace

// An entry gives the library object, return type, function name, parameter list and the same
// parameters as bare arguments. The parentheses keep a list with commas together as one macro
// argument; a function without parameters has (void) and (). Types and order have to agree with
// the declarations in the pango and harfbuzz headers. Some entries belong in pairs: metrics from
// pango_context_get_metrics are released by pango_font_metrics_unref, a description from
// pango_font_description_new by pango_font_description_free, and the blob from
// hb_face_reference_table by hb_blob_destroy, after which the pointer from hb_blob_get_data is no
// longer valid.
TARNWICK_ON_DEMAND(pangoCairo, void, pango_cairo_context_set_font_options,
                   (PangoContext * context, const cairo_font_options_t* options),
                   (context, options))
TARNWICK_ON_DEMAND(pangoCairo, PangoLayout*, pango_cairo_create_layout, (cairo_t * cr), (cr))
TARNWICK_ON_DEMAND(pangoCairo, void, pango_cairo_layout_path, (cairo_t * cr, PangoLayout* layout),
                   (cr, layout))

TARNWICK_ON_DEMAND(pango, PangoFontMetrics*, pango_context_get_metrics,
                   (PangoContext * context, const PangoFontDescription* desc,
                    PangoLanguage* language),
                   (context, desc, language))
TARNWICK_ON_DEMAND(pango, PangoFont*, pango_context_load_font,
                   (PangoContext * context, const PangoFontDescription* desc), (context, desc))
TARNWICK_ON_DEMAND(pango, void, pango_font_description_free, (PangoFontDescription * desc), (desc))
TARNWICK_ON_DEMAND(pango, PangoFontDescription*, pango_font_description_new, (void), ())
TARNWICK_ON_DEMAND(pango, void, pango_font_description_set_absolute_size,
                   (PangoFontDescription * desc, double size), (desc, size))
TARNWICK_ON_DEMAND(pango, void, pango_font_description_set_family,
                   (PangoFontDescription * desc, const char* family), (desc, family))
TARNWICK_ON_DEMAND(pango, void, pango_font_description_set_weight,
                   (PangoFontDescription * desc, PangoWeight weight), (desc, weight))
TARNWICK_ON_DEMAND(pango, hb_font_t*, pango_font_get_hb_font, (PangoFont * font), (font))
TARNWICK_ON_DEMAND(pango, int, pango_font_metrics_get_ascent, (PangoFontMetrics * metrics),
                   (metrics))
TARNWICK_ON_DEMAND(pango, int, pango_font_metrics_get_descent, (PangoFontMetrics * metrics),
                   (metrics))
TARNWICK_ON_DEMAND(pango, void, pango_font_metrics_unref, (PangoFontMetrics * metrics), (metrics))
TARNWICK_ON_DEMAND(pango, void, pango_layout_context_changed, (PangoLayout * layout), (layout))
TARNWICK_ON_DEMAND(pango, int, pango_layout_get_baseline, (PangoLayout * layout), (layout))
TARNWICK_ON_DEMAND(pango, PangoContext*, pango_layout_get_context, (PangoLayout * layout), (layout))
TARNWICK_ON_DEMAND(pango, void, pango_layout_get_extents,
                   (PangoLayout * layout, PangoRectangle* ink_rect, PangoRectangle* logical_rect),
                   (layout, ink_rect, logical_rect))
TARNWICK_ON_DEMAND(pango, const PangoFontDescription*, pango_layout_get_font_description,
                   (PangoLayout * layout), (layout))
TARNWICK_ON_DEMAND(pango, void, pango_layout_set_font_description,
                   (PangoLayout * layout, const PangoFontDescription* desc), (layout, desc))
TARNWICK_ON_DEMAND(pango, void, pango_layout_set_text,
                   (PangoLayout * layout, const char* text, int length), (layout, text, length))

TARNWICK_ON_DEMAND(harfbuzz, void, hb_blob_destroy, (hb_blob_t * blob), (blob))
TARNWICK_ON_DEMAND(harfbuzz, const char*, hb_blob_get_data,
                   (hb_blob_t * blob, unsigned int* length), (blob, length))
TARNWICK_ON_DEMAND(harfbuzz, hb_blob_t*, hb_face_reference_table,
                   (const hb_face_t* face, hb_tag_t tag), (face, tag))
TARNWICK_ON_DEMAND(harfbuzz, hb_face_t*, hb_font_get_face, (hb_font_t * font), (font))
