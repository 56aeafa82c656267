#pragma once
// What the CLI's pdf-info and the worker's info command report about a PDF.
#include <cstdint>
#include <span>

namespace tarnwick::pdf {

struct PdfInfo {
  int pageCount = 0;
  bool encrypted = false;  // carries an encryption dictionary
};

// The renderer's page count (fails with the renderer's text for a document that needs a
// password or cannot be read) and checkPdfProtection's answer.
PdfInfo pdfInfo(std::span<const std::uint8_t> pdf);

}  // namespace tarnwick::pdf
