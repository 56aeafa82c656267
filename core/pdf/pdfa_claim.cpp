/*
 * Reads and removes the PDF/A claim in a document's XMP metadata by matching patterns in its text,
 * without parsing the XML. Metadata that is missing, undecodable or too large counts as empty
 * text, which means no declared part and nothing to remove.
 */
#include "core/pdf/pdfa_claim.h"

#include <regex>
#include <string>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::pdf {
namespace {

// XMP is small; a metadata stream beyond this is not read.
constexpr std::size_t kMaxXmpBytes = 4 << 20;

QPDFObjectHandle metadataStream(QPDF& pdf) {
  QPDFObjectHandle m = pdf.getRoot().getKey("/Metadata");
  return m.isStream() ? m : QPDFObjectHandle::newNull();
}

std::string xmpText(QPDFObjectHandle stream) {
  if (!stream.isStream()) return {};
  try {
    auto data = stream.getStreamData(qpdf_dl_generalized);
    // The limit applies to the decoded size: 4,194,304 bytes still pass.
    if (data->getSize() > kMaxXmpBytes) return {};
    return {reinterpret_cast<const char*>(data->getBuffer()), data->getSize()};
  } catch (const std::exception&) {
    return {};
  }
}

// pdfaid:part="1" as an attribute, or <pdfaid:part>1</pdfaid:part> as an element.
const std::regex kPartPattern(
    R"(pdfaid:part\s*=\s*["']\s*([1-4])\s*["']|<pdfaid:part>\s*([1-4])\s*</pdfaid:part>)");
// The leading white space goes with the attribute, so the tag around it stays well formed.
const std::regex kClaimAttributes(
    R"(\s+pdfaid:(part|conformance|amd|rev)\s*=\s*("[^"]*"|'[^']*'))");
const std::regex kClaimElements(
    R"(<pdfaid:(part|conformance|amd|rev)>[^<]*</pdfaid:(part|conformance|amd|rev)>)");

}  // namespace

int declaredPdfaPart(QPDF& pdf) {
  try {
    const std::string xmp = xmpText(metadataStream(pdf));
    std::smatch m;
    if (!std::regex_search(xmp, m, kPartPattern)) return 0;
    // Each alternative of the pattern has its own group, so the digit is in group 1 for an
    // attribute and in group 2 for an element.
    return std::stoi(m[1].matched ? m[1].str() : m[2].str());
  } catch (const std::exception&) {
    return 0;
  }
}

bool hasOutputIntent(QPDF& pdf) {
  QPDFObjectHandle intents = pdf.getRoot().getKey("/OutputIntents");
  return intents.isArray() && intents.getArrayNItems() > 0;
}

void removePdfaClaim(QPDF& pdf) {
  QPDFObjectHandle stream = metadataStream(pdf);
  const std::string xmp = xmpText(stream);
  if (xmp.empty()) return;
  std::string plain = std::regex_replace(xmp, kClaimAttributes, "");
  plain = std::regex_replace(plain, kClaimElements, "");
  if (plain == xmp) return;
  // The new text is plain, so the null filter and parameters replace those of the old data.
  stream.replaceStreamData(plain, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

}  // namespace tarnwick::pdf
