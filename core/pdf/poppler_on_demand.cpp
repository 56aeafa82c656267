// poppler-glib (with poppler and what it links) is loaded on the first page drawn: a merge,
// a split or a page count never pays for it.
#include <dlfcn.h>
#include <poppler.h>

#include <string>

#include "core/on_demand/library_messages.h"
#include "core/on_demand/on_demand_library.h"

// poppler's own (Error.h, not installed with poppler-glib), which poppler-glib leaves at its
// default: every damaged object of a PDF printed on stderr.
enum ErrorCategory : int {};
void setErrorCallback(void (*callback)(ErrorCategory category, long long position,
                                       const char* message));

namespace {

void logPopplerError(ErrorCategory, long long position, const char* message) {
  tarnwick::on_demand::logLibraryMessage(std::string("poppler: ") + (message ? message : "") +
                                         " (at byte " + std::to_string(position) + ")");
}

void routePopplerErrors(void* handle) {
  // Found through poppler-glib's handle, which searches the libpoppler it loaded.
  if (void* set = ::dlsym(handle, "_Z16setErrorCallbackPFv13ErrorCategoryxPKcE")) {
    reinterpret_cast<decltype(&setErrorCallback)>(set)(logPopplerError);
  }
}

tarnwick::on_demand::OnDemandLibrary poppler(TARNWICK_POPPLER_GLIB_SONAME, "PDF renderer",
                                             routePopplerErrors);
}  // namespace

TARNWICK_ON_DEMAND(poppler, PopplerDocument*, poppler_document_new_from_bytes,
                   (GBytes * bytes, const char* password, GError** error), (bytes, password, error))
TARNWICK_ON_DEMAND(poppler, int, poppler_document_get_n_pages, (PopplerDocument * document),
                   (document))
TARNWICK_ON_DEMAND(poppler, PopplerPage*, poppler_document_get_page,
                   (PopplerDocument * document, int index), (document, index))
TARNWICK_ON_DEMAND(poppler, GQuark, poppler_error_quark, (void), ())
TARNWICK_ON_DEMAND(poppler, void, poppler_page_get_size,
                   (PopplerPage * page, double* width, double* height), (page, width, height))
TARNWICK_ON_DEMAND(poppler, void, poppler_page_render, (PopplerPage * page, cairo_t* cairo),
                   (page, cairo))
