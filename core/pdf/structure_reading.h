#pragma once
// Page count and protection read from the trailer, the cross-reference data and the page
// tree alone: no page is loaded beyond its own dictionary, and an object stream holding
// page-tree nodes is decoded without parsing the other objects in it. A file this reading
// does not vouch for (damaged, encrypted with a user password, an unusual page tree) goes
// through the full reading, so answers and failures stay those of the full reading.
#include <cstdint>
#include <optional>
#include <span>

namespace tarnwick::pdf {

struct DocumentStructure {
  bool encrypted = false;
  // Leaves of the page tree; unset when encrypted.
  int pageCount = 0;
};

// The structure of a healthy document: every /Kids entry a dictionary, each node reached
// once, at most 256 levels, at least one page, no repair of the cross-reference data needed.
// Unset for anything else. /Count is not consulted. The bytes are read where they are.
std::optional<DocumentStructure> readDocumentStructure(std::span<const std::uint8_t> pdf);

// readDocumentStructure's count, or the renderer's for documents it does not vouch for.
int pageCountFromStructure(std::span<const std::uint8_t> pdf);

// readDocumentStructure's answer, or checkPdfProtection's for documents it does not vouch
// for.
bool protectionFromStructure(std::span<const std::uint8_t> pdf);

// Both answers, from one reading where readDocumentStructure vouches for the document (the
// page count's failures come first, as when asked one after the other).
struct PageCountAndProtection {
  int pageCount = 0;
  bool encrypted = false;
};
PageCountAndProtection pageCountAndProtectionFromStructure(std::span<const std::uint8_t> pdf);

}  // namespace tarnwick::pdf
