#pragma once
// Merge PDFs: every page (or those of a range) of every source, source after source, into one new
// "merged.pdf".
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/pdf/pdf_progress.h"

namespace tarnwick::pdf {

// At least two sources ("At least 2 PDF files are required to merge"). Unencrypted sources
// and sources whose user password is empty are merged decrypted; a source that needs a
// password fails the merge with PdfEncryptedError ("... needs a password"), since copying
// its encrypted strings and streams as stored would corrupt the output. Each page keeps its
// size, rotation and resources; nothing of the sources' catalogues is carried over.
// pageCount, when given, receives the merged page count; progress gets one page() call per
// source merged (k of n sources). `ranges` limits each source to a page range
// (page_ranges.h), one per source separated by ";" and empty for all its pages ("1-3;;5-");
// a bad one throws std::invalid_argument with its sentence after "PDF n: ". A failure about
// one source is also an AboutFile (file_failure.h) giving its index.
std::vector<std::uint8_t> mergePdfs(std::span<const std::span<const std::uint8_t>> sources,
                                    int* pageCount = nullptr, const PdfProgress& progress = {},
                                    std::string_view ranges = {});

}  // namespace tarnwick::pdf
