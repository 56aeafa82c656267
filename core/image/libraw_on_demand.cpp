// LibRaw is loaded on the first camera raw (or TIFF, which may be one) opened.
#include <libraw/libraw.h>

#include "core/on_demand/on_demand_library.h"

namespace {
// The one library object that all the entries below name. It sits in an unnamed namespace, so
// other sources cannot refer to it.
tarnwick::on_demand::OnDemandLibrary libraw(TARNWICK_LIBRAW_SONAME, "camera raw decoder");
}  // namespace

// Each entry gives the return type, the function name, its typed parameters and then the same
// parameters as bare call arguments. The two lists must agree in order, and the types must follow
// the declarations in libraw.h.
TARNWICK_ON_DEMAND(libraw, libraw_data_t*, libraw_init, (unsigned int flags), (flags))
TARNWICK_ON_DEMAND(libraw, void, libraw_close, (libraw_data_t * data), (data))
TARNWICK_ON_DEMAND(libraw, void, libraw_set_dataerror_handler,
                   (libraw_data_t * data, data_callback func, void* datap), (data, func, datap))
TARNWICK_ON_DEMAND(libraw, int, libraw_open_buffer,
                   (libraw_data_t * data, void* buffer, size_t size), (data, buffer, size))
TARNWICK_ON_DEMAND(libraw, int, libraw_unpack, (libraw_data_t * data), (data))
TARNWICK_ON_DEMAND(libraw, int, libraw_dcraw_process, (libraw_data_t * data), (data))
TARNWICK_ON_DEMAND(libraw, libraw_processed_image_t*, libraw_dcraw_make_mem_image,
                   (libraw_data_t * data, int* errc), (data, errc))
TARNWICK_ON_DEMAND(libraw, void, libraw_dcraw_clear_mem, (libraw_processed_image_t * image),
                   (image))
TARNWICK_ON_DEMAND(libraw, void, libraw_recycle, (libraw_data_t * data), (data))
