#include "core/pdf/keep_text_estimate.h"

#include <algorithm>
#include <cmath>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "core/pdf/compress_keep_text.h"
#include "core/pdf/keep_text_image_placements.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/pdf_object_model_members.h"

namespace tarnwick::pdf {
namespace {

// Bytes per pixel and component of our JPEG encoder at the tiers' qualities, on photographs.
// Between smooth pictures (about half) and detailed photographs (about twice).
constexpr double kJpegBytesPerSample[3] = {0.06, 0.04, 0.035};
// What re-encoding a JPEG at the tier's quality keeps of its bytes per pixel.
constexpr double kJpegReencodeShare[3] = {1.0, 0.8, 0.7};

long long integer(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = dict.getKey(key);
  return v.isInteger() ? v.getIntValue() : 0;
}

bool hasFilter(QPDFObjectHandle dict, const std::string& name) {
  QPDFObjectHandle f = dict.getKey("/Filter");
  if (f.isName()) return f.getName() == name;
  if (f.isArray())
    for (int i = 0; i < f.getArrayNItems(); ++i)
      if (f.getArrayItem(i).isName() && f.getArrayItem(i).getName() == name) return true;
  return false;
}

const ImagePlacement* placementOf(
    const std::optional<std::map<QPDFObjGen, ImagePlacement>>& placements, QPDFObjGen image) {
  if (!placements) return nullptr;
  auto at = placements->find(image);
  return at == placements->end() ? nullptr : &at->second;
}

}  // namespace

PageImageEstimates estimatePageImages(int pageCount, std::uint64_t fileSize) {
  // Bytes per page measured on text, photograph and scan pages alike (72 dpi rasters at the
  // tiers' scales and qualities), plus the page's own objects.
  constexpr double standardPage[3] = {330e3, 220e3, 165e3};
  constexpr double aggressivePage[3] = {80e3, 36e3, 12e3};
  constexpr double pageObjects = 300;
  PageImageEstimates e;
  const double size = std::max<double>(1, static_cast<double>(fileSize));
  auto percent = [&](double perPage) {
    const double after = 1000 + pageCount * (perPage + pageObjects);
    return static_cast<int>(std::clamp(std::lround((1 - after / size) * 100), -99999L, 99L));
  };
  for (int tier = 0; tier < 3; ++tier) {
    e.standard[tier] = percent(standardPage[tier]);
    e.aggressive[tier] = percent(aggressivePage[tier]);
  }
  return e;
}

KeepTextEstimate estimateKeepText(std::span<const std::uint8_t> pdf) {
  // The guarded model, as the strategy itself reads the document.
  PdfObjectModel model = PdfObjectModel::loadDecrypted(pdf);
  QPDF& document = *model.members().qpdf;
  // Unknown placements: the images are expected to keep their pixels.
  const auto placements = largestImagePlacements(document);
  const double fileSize = std::max<double>(1, static_cast<double>(pdf.size()));
  double imageBytes = 0, plainStreamBytes = 0, packedStreamBytes = 0;
  std::array<double, 3> imagesAfter{0, 0, 0};
  bool objectStreams = false;
  for (QPDFObjectHandle& o : document.getAllObjects()) {
    if (!o.isStream()) continue;
    QPDFObjectHandle dict = o.getDict();
    const double stored = static_cast<double>(std::max<long long>(0, integer(dict, "/Length")));
    QPDFObjectHandle type = dict.getKey("/Type"), subtype = dict.getKey("/Subtype");
    if (type.isName() && (type.getName() == "/ObjStm" || type.getName() == "/XRef"))
      objectStreams = true;
    if (!(subtype.isName() && subtype.getName() == "/Image")) {
      (dict.hasKey("/Filter") ? packedStreamBytes : plainStreamBytes) += stored;
      continue;
    }
    imageBytes += stored;
    const long long w = integer(dict, "/Width"), h = integer(dict, "/Height");
    const bool untouched = integer(dict, "/BitsPerComponent") != 8 || w <= 0 || h <= 0 ||
                           hasFilter(dict, "/JPXDecode") || hasFilter(dict, "/JBIG2Decode") ||
                           hasFilter(dict, "/CCITTFaxDecode");
    for (int tier = 0; tier < 3; ++tier) {
      if (untouched) {
        imagesAfter[tier] += stored;
        continue;
      }
      const int dpi = keepTextSettings(tier * 34 + 1).targetDpi;
      double kept = 1;  // share of the pixels that stay
      if (const ImagePlacement* shown = placementOf(placements, o.getObjGen())) {
        const double wantW = shown->widthPt / 72 * dpi, wantH = shown->heightPt / 72 * dpi;
        const double fw = w > wantW * 1.1 ? wantW / w : 1, fh = h > wantH * 1.1 ? wantH / h : 1;
        kept = std::clamp(fw * fh, 0.0, 1.0);
      }
      QPDFObjectHandle cs = dict.getKey("/ColorSpace");
      const int components = cs.isName() && cs.getName() == "/DeviceGray" ? 1 : 3;
      const double samples = static_cast<double>(w) * h * kept * components;
      // A JPEG keeps about its bits per pixel through re-encoding; fewer pixels is what
      // shrinks it. Other photographs are estimated from their samples.
      double after = stored * kept;
      if (hasFilter(dict, "/DCTDecode"))
        after *= kJpegReencodeShare[tier];
      else if (stored > 0.25 * w * h)
        after = samples * kJpegBytesPerSample[tier];
      imagesAfter[tier] += std::min(stored, after);
    }
  }
  const double rest = std::max(0.0, fileSize - imageBytes - plainStreamBytes - packedStreamBytes);
  // Plain streams deflate to about a third; deflated ones gain a little at level 9; object
  // syntax packs into object streams at about half, or little when already packed.
  const double otherAfter =
      plainStreamBytes * 0.3 + packedStreamBytes * 0.95 + rest * (objectStreams ? 0.9 : 0.7);
  KeepTextEstimate e;
  e.imageByteRatio = std::clamp(imageBytes / fileSize, 0.0, 1.0);
  for (int tier = 0; tier < 3; ++tier) {
    const double after = imagesAfter[tier] + otherAfter;
    // Never promises growth: a result that is not smaller is not written.
    e.percent[tier] =
        static_cast<int>(std::clamp(std::lround((1 - after / fileSize) * 100), 0L, 99L));
  }
  return e;
}

}  // namespace tarnwick::pdf
