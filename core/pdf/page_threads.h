#pragma once
// Internal to core/pdf: the threads that draw a document's pages in parallel, each page's
// result put into an OrderedPipeline for the in-order writer.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>

#include "core/pdf/ordered_pipeline.h"
#include "core/pdf/pdf_renderer.h"
#include "core/pdf/render_budget.h"
#include "core/png/usable_cores.h"
#include "core/raster/surface.h"

namespace tarnwick::pdf {

// The caller's count when above 0 (at most one a page), else what the memory budget allows
// for `pages` pages of rasters of `rasterBytes`.
inline int pageThreadCount(int requested, int pages, double rasterBytes) {
  return requested > 0 ? std::clamp(requested, 1, pages)
                       : renderThreadCount(usableCores(), pages, rasterBytes);
}

// Starts `threads` threads, each putting draw(document, job, raster) for the jobs it takes,
// held at sizeOf(result) bytes. Each extra thread opens its own renderer document while the
// first one draws (one that cannot opens none: fewer threads then); every thread opens a
// fresh one after kPagesPerReading pages, since a document keeps what it parsed of each
// page drawn.
template <class Result, class Draw, class SizeOf>
void startPageThreads(PipelineThreads<Result>& workers, OrderedPipeline<Result>& pipeline,
                      const PdfRenderer& document, int threads, Draw draw, SizeOf sizeOf) {
  for (int t = 0; t < threads; ++t) {
    workers.start([&pipeline, &document, t, draw, sizeOf] {
      std::optional<PdfRenderer> own;
      if (t > 0) {
        try {
          own.emplace(document.reopen());
        } catch (const std::exception&) {
          return;
        }
      }
      std::optional<raster::Surface> raster;
      int drawn = 0;
      while (int job = pipeline.take()) {
        if (drawn == kPagesPerReading) {
          drawn = 0;
          try {
            PdfRenderer fresh = document.reopen();
            own.reset();
            own.emplace(std::move(fresh));
          } catch (const std::exception&) {
            // The document in use stays.
          }
        }
        Result r = draw(own ? *own : document, job, raster);
        ++drawn;
        const std::size_t bytes = sizeOf(r);
        pipeline.put(job, std::move(r), bytes);
      }
    });
  }
}

}  // namespace tarnwick::pdf
