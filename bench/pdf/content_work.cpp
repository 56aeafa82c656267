// Prints, for each PDF given, the largest work one of its pages asks of the renderer, as
// the render guard measures it: the figures the per-page budgets are chosen from.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/pdf/page_operations.h"
#include "core/pdf/pdf_object_model.h"

using namespace tarnwick::pdf;

int main(int argc, char** argv) {
  std::printf("%-40s %6s %12s %8s %14s %12s %6s %s\n", "file", "pages", "operators", "images",
              "image pixels", "content B", "depth", "tree");
  for (int i = 1; i < argc; ++i) {
    // Each file is read whole into memory. One that cannot be opened throws nothing here: the
    // vector stays empty and goes to the loader like that.
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    try {
      PdfObjectModel model = PdfObjectModel::loadDecrypted(bytes);
      ContentWalker walker(model);
      PageWork most;
      const int pages = model.pageCount();
      for (int p = 0; p < pages; ++p) {
        const PageWork w = walker.page(p);
        // Each figure keeps its own maximum, so a row can mix pages: one page with 900 operators
        // and 1 image and another with 10 operators and 40 images print as 900 and 40.
        most.operators = std::max(most.operators, w.operators);
        most.imagePaints = std::max(most.imagePaints, w.imagePaints);
        most.imagePixels = std::max(most.imagePixels, w.imagePixels);
        most.contentBytes = std::max(most.contentBytes, w.contentBytes);
        most.stateDepth = std::max(most.stateDepth, w.stateDepth);
      }
      // The name is cut to 40 characters to keep the columns aligned, and the casts match %lld
      // whatever integer types the fields have.
      std::printf("%-40.40s %6d %12lld %8lld %14lld %12lld %6lld %s\n", argv[i], pages,
                  (long long)most.operators, (long long)most.imagePaints,
                  (long long)most.imagePixels, (long long)most.contentBytes,
                  (long long)most.stateDepth, model.pageTreeRebuilt() ? "rebuilt" : "as stored");
    } catch (const std::exception& e) {
      // An exception on a single page replaces the file's whole row; the loop then goes on to the
      // next file.
      std::printf("%-40.40s %s\n", argv[i], e.what());
    }
  }
}
