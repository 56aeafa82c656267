// librsvg (with gio, pango and what they link) is loaded on the first SVG drawn.
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include "core/on_demand/on_demand_library.h"

namespace {
// Library objects that the entries below refer to by name, each given a soname and a readable
// name. They are kept in an unnamed namespace, so short names like these stay private to this
// source file.
tarnwick::on_demand::OnDemandLibrary rsvg(TARNWICK_RSVG_SONAME, "SVG renderer");
// GIO has its own object because the code calls some of its functions directly, to build the input
// stream and to cancel a load.
tarnwick::on_demand::OnDemandLibrary gio(TARNWICK_GIO_SONAME, "SVG renderer's input library");
}  // namespace

// Each entry gives the library object, the return type, the function name, its parameters and the
// arguments to pass on. The signature has to agree with the one in the included header, and the
// arguments must repeat the parameter names in the same order. A function goes under the library
// that exports it: rsvg_ names under rsvg, g_ names under gio.
TARNWICK_ON_DEMAND(rsvg, RsvgHandle*, rsvg_handle_new_from_stream_sync,
                   (GInputStream * input_stream, GFile* base_file, RsvgHandleFlags flags,
                    GCancellable* cancellable, GError** error),
                   (input_stream, base_file, flags, cancellable, error))
TARNWICK_ON_DEMAND(rsvg, void, rsvg_handle_get_intrinsic_dimensions,
                   (RsvgHandle * handle, gboolean* out_has_width, RsvgLength* out_width,
                    gboolean* out_has_height, RsvgLength* out_height, gboolean* out_has_viewbox,
                    RsvgRectangle* out_viewbox),
                   (handle, out_has_width, out_width, out_has_height, out_height, out_has_viewbox,
                    out_viewbox))
TARNWICK_ON_DEMAND(rsvg, gboolean, rsvg_handle_get_intrinsic_size_in_pixels,
                   (RsvgHandle * handle, gdouble* out_width, gdouble* out_height),
                   (handle, out_width, out_height))
TARNWICK_ON_DEMAND(rsvg, gboolean, rsvg_handle_render_document,
                   (RsvgHandle * handle, cairo_t* cr, const RsvgRectangle* viewport,
                    GError** error),
                   (handle, cr, viewport, error))
TARNWICK_ON_DEMAND(rsvg, void, rsvg_handle_set_dpi, (RsvgHandle * handle, double dpi),
                   (handle, dpi))

TARNWICK_ON_DEMAND(gio, GCancellable*, g_cancellable_new, (void), ())
TARNWICK_ON_DEMAND(gio, void, g_cancellable_cancel, (GCancellable * cancellable), (cancellable))
TARNWICK_ON_DEMAND(gio, gboolean, g_cancellable_is_cancelled, (GCancellable * cancellable),
                   (cancellable))
TARNWICK_ON_DEMAND(gio, GInputStream*, g_memory_input_stream_new_from_data,
                   (const void* data, gssize len, GDestroyNotify destroy), (data, len, destroy))
