#pragma once
// Merge PDFs: every page of every source, source after source, into one new "merged.pdf".
#include <cstdint>
#include <span>
#include <vector>

#include "core/pdf/pdf_progress.h"

namespace tarnwick::pdf {

// At least two sources ("At least 2 PDF files are required to merge"). Unencrypted sources
// and sources whose user password is empty are merged decrypted; a source that needs a
// password fails the merge with PdfEncryptedError ("... needs a password"), since copying
// its encrypted strings and streams as stored would corrupt the output. Each page keeps its
// size, rotation and resources; nothing of the sources' catalogues is carried over.
// pageCount, when given, receives the merged page count; progress gets one page() call per
// source merged (k of n sources).
std::vector<std::uint8_t> mergePdfs(std::span<const std::span<const std::uint8_t>> sources,
                                    int* pageCount = nullptr, const PdfProgress& progress = {});

}  // namespace tarnwick::pdf
