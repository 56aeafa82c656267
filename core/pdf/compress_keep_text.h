#pragma once
// Compress PDF that keeps the document: text, vector graphics, fonts, links, outline,
// forms, annotations and page geometry stay; images are re-encoded and downsampled to the
// level's resolution where they are shown, and the file structure is packed.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

struct KeepTextOutput {
  std::vector<std::uint8_t> pdf;
  bool encrypted = false;         // the input's encryption, kept as it was
  int pdfaPart = 0;               // the PDF/A part the output still declares, in the form it allows
  bool pdfaClaimRemoved = false;  // the input declared PDF/A, which the output no longer meets
};

// The packed PDF (possibly not smaller: the caller decides what to offer). An encrypted input
// keeps its handler, permissions and passwords; one that needs a password to open takes it
// (empty: opens without one, or fails with PdfEncryptedError). Fails with "Keep text
// compression failed: " + the cause. Logs "[PDF Compress Keep Text]" lines and reports each
// image processed as progress.
KeepTextOutput compressKeepTextDocument(std::span<const std::uint8_t> pdf, int level,
                                        std::string_view password,
                                        const PdfProgress& progress = {});

inline std::vector<std::uint8_t> compressKeepText(std::span<const std::uint8_t> pdf, int level,
                                                  const PdfProgress& progress = {}) {
  return compressKeepTextDocument(pdf, level, {}, progress).pdf;
}

}  // namespace tarnwick::pdf
