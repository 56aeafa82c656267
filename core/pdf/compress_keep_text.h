#pragma once
// Compress PDF that keeps the document: text, vector graphics, fonts, links, outline,
// forms, annotations and page geometry stay; images are re-encoded and downsampled to the
// level's resolution where they are shown, and the file structure is packed.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/pdf/pdf_progress.h"

namespace tarnwick::pdf {

struct KeepTextSettings {
  int targetDpi;    // images shown above this resolution are downsampled to it
  int jpegQuality;  // 1..100, for photographs
  std::string tierLine;
  // A JPEG whose samples fall below this PSNR against the image it replaces is not used.
  double psnrFloorDb = 0;
};

// Low for levels 1-33, Medium 34-66, High 67-100, as the other strategies.
KeepTextSettings keepTextSettings(int level);

// The packed PDF (possibly not smaller: the caller decides what to offer). Fails with
// "Keep text compression failed: " + the cause. Logs "[PDF Compress Keep Text]" lines and
// reports each image processed as progress.
std::vector<std::uint8_t> compressKeepText(std::span<const std::uint8_t> pdf, int level,
                                           const PdfProgress& progress = {});

}  // namespace tarnwick::pdf
