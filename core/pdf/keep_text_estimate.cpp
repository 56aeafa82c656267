#include "core/pdf/keep_text_estimate.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/pdf/image_reencode.h"
#include "core/pdf/keep_text_image_placements.h"
#include "core/pdf/keep_text_trial.h"
#include "core/pdf/packed_streams.h"
#include "core/pdf/page_image_estimate.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/pdf_object_model_members.h"
#include "core/pdf/pdfa_claim.h"
#include "core/pdf/stored_stream_length.h"
#include "core/pdf/vector_pipeline.h"

namespace tarnwick::pdf {
namespace {

// The sample: at most this many images, decoded to at most this many bytes per level, and
// other streams decoded to at most this many bytes. The largest of each is always tried.
constexpr std::size_t kSampleImages = 16;
constexpr double kSampleImageBytes = 48e6;
constexpr std::size_t kSampleStreams = 64;
constexpr double kSampleStreamBytes = 8e6;
constexpr std::uint64_t kMaxStreamBytes = ContentLimits{}.maxStreamBytes;

long long integer(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = dict.getKey(key);
  return v.isInteger() ? v.getIntValue() : 0;
}

double storedLength(QPDFObjectHandle stream, std::uint64_t fileSize) {
  return static_cast<double>(storedStreamLength(stream, fileSize));
}

std::vector<std::string> filters(QPDFObjectHandle dict) {
  QPDFObjectHandle f = dict.getKey("/Filter");
  std::vector<std::string> names;
  if (f.isName()) names.push_back(f.getName());
  if (f.isArray())
    for (int i = 0; i < f.getArrayNItems(); ++i)
      if (f.getArrayItem(i).isName()) names.push_back(f.getArrayItem(i).getName());
  return names;
}

bool isNamed(QPDFObjectHandle dict, const char* key, const char* name) {
  QPDFObjectHandle v = dict.getKey(key);
  return v.isName() && v.getName() == name;
}

// Images the strategy may re-encode, by what their dictionaries say.
bool mayReencode(QPDFObjectHandle dict) {
  if (integer(dict, "/BitsPerComponent") != 8 || integer(dict, "/Width") <= 0 ||
      integer(dict, "/Height") <= 0)
    return false;
  if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) return false;
  for (const auto& f : filters(dict))
    if (f == "/JBIG2Decode" || f == "/CCITTFaxDecode" || f == "/JPXDecode" || f == "/Crypt")
      return false;
  return true;
}

// Streams the strategy packs again with zlib (the writer decodes these).
bool mayRepack(QPDFObjectHandle dict) {
  for (const auto& f : filters(dict))
    if (f != "/FlateDecode" && f != "/LZWDecode" && f != "/ASCII85Decode" &&
        f != "/ASCIIHexDecode" && f != "/Fl" && f != "/LZW" && f != "/A85" && f != "/AHx")
      return false;
  return true;
}

struct Candidate {
  QPDFObjectHandle stream;
  double stored;   // with its mask, for an image
  double decoded;  // what trying it holds in memory
};

// Candidates spread over the sizes, largest first, within the count and the byte budget.
std::vector<Candidate> sampleOf(std::vector<Candidate> all, std::size_t count, double budget) {
  std::sort(all.begin(), all.end(),
            [](const Candidate& a, const Candidate& b) { return a.stored > b.stored; });
  std::vector<Candidate> picked;
  if (all.empty()) return picked;
  const double step = std::max(1.0, static_cast<double>(all.size()) / count);
  double held = 0;
  for (double i = 0; i < static_cast<double>(all.size()) && picked.size() < count; i += step) {
    const Candidate& c = all[static_cast<std::size_t>(i)];
    if (!picked.empty() && held + c.decoded > budget) continue;
    held += c.decoded;
    picked.push_back(c);
  }
  return picked;
}

double totalStored(const std::vector<Candidate>& cs) {
  double sum = 0;
  for (const auto& c : cs) sum += c.stored;
  return sum;
}

// The share of their bytes the sampled streams keep once packed as the strategy packs them.
double repackedShare(QPDF& pdf, const std::vector<Candidate>& sample) {
  const std::set<QPDFObjGen> contents = contentStreams(pdf);
  double before = 0, after = 0;
  for (const Candidate& c : sample) {
    before += c.stored;
    try {
      auto data = cappedStreamData(c.stream, kMaxStreamBytes, qpdf_dl_generalized);
      if (!data) {
        after += c.stored;
        continue;
      }
      const bool content = contents.contains(c.stream.getObjGen());
      const double packed = static_cast<double>(packedStreamData(std::move(*data), content).size());
      after += packed > 0 && (packed < c.stored || c.stored == 0) ? packed : c.stored;
    } catch (const std::exception&) {
      after += c.stored;
    }
  }
  return before > 0 ? after / before : 1;
}

// The bytes of everything but stream data, written as the strategy writes: with the data of
// every stream emptied (the sample is measured by then).
double structureBytes(QPDF& pdf, int pdfaPart) {
  for (QPDFObjectHandle& o : pdf.getAllObjects())
    if (o.isStream())
      o.replaceStreamData(std::string(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  setKeepTextWriterOptions(writer, pdf, pdfaPart);
  writer.write();
  std::unique_ptr<Buffer> buffer(writer.getBuffer());
  return static_cast<double>(buffer->getSize());
}

}  // namespace

KeepTextEstimate estimateKeepText(std::span<const std::uint8_t> pdf) {
  // The guarded model, as the strategy itself reads the document.
  PdfObjectModel model = PdfObjectModel::loadDecrypted(pdf);
  QPDF& document = *model.members().qpdf;
  const int pdfaPart = declaredPdfaPart(document);
  std::set<QPDFObjGen> thumbnails, masks;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages()) {
    QPDFObjectHandle thumb = page.getObjectHandle().getKey("/Thumb");
    if (thumb.isStream()) thumbnails.insert(thumb.getObjGen());
    page.getObjectHandle().removeKey("/Thumb");  // the strategy drops them
  }
  const auto objects = document.getAllObjects();
  for (QPDFObjectHandle o : objects)
    if (o.isStream() && isNamed(o.getDict(), "/Subtype", "/Image")) {
      QPDFObjectHandle m = o.getDict().getKey("/SMask");
      if (m.isStream()) masks.insert(m.getObjGen());
    }

  double imageBytes = 0, keptBytes = 0;
  std::vector<Candidate> images, streams;
  std::set<QPDFObjGen> masksCounted;
  for (QPDFObjectHandle o : objects) {
    if (!o.isStream() || thumbnails.contains(o.getObjGen())) continue;
    QPDFObjectHandle dict = o.getDict();
    const double stored = storedLength(o, pdf.size());
    if (isNamed(dict, "/Subtype", "/Image")) {
      imageBytes += stored;
      if (masks.contains(o.getObjGen())) continue;  // counted with its image
      double withMask = stored, decoded = static_cast<double>(integer(dict, "/Width")) *
                                          static_cast<double>(integer(dict, "/Height")) * 3;
      QPDFObjectHandle m = dict.getKey("/SMask");
      if (m.isStream() && masksCounted.insert(m.getObjGen()).second) {
        withMask += storedLength(m, pdf.size());
        decoded += static_cast<double>(integer(m.getDict(), "/Width")) *
                   static_cast<double>(integer(m.getDict(), "/Height"));
      }
      if (mayReencode(dict))
        images.push_back({o, withMask, decoded});
      else
        keptBytes += withMask;
      continue;
    }
    // Cross-reference and object streams are rebuilt with the structure.
    if (isNamed(dict, "/Type", "/XRef") || isNamed(dict, "/Type", "/ObjStm")) continue;
    if (isNamed(dict, "/Type", "/Metadata") || !mayRepack(dict))
      keptBytes += stored;
    else
      streams.push_back({o, stored, std::min(stored * 8, static_cast<double>(kMaxStreamBytes))});
  }

  // Images: the sample re-encoded at each level, its share of bytes taken for all of them.
  const std::vector<Candidate> imageSample = sampleOf(images, kSampleImages, kSampleImageBytes);
  const double sampledImageBytes = totalStored(imageSample);
  const double reencodable = totalStored(images);
  std::array<double, 3> imagesAfter{reencodable, reencodable, reencodable};
  if (sampledImageBytes > 0)
    for (int tier = 0; tier < 3; ++tier) {
      ImageTrial trial;
      for (const Candidate& c : imageSample) trial.only.insert(c.stream.getObjGen());
      tryReencodingImages(document, pdf.size(), tier * 34 + 1, trial);
      double after = 0;
      for (const Candidate& c : imageSample) {
        auto it = trial.bytesAfter.find(c.stream.getObjGen());
        after += it == trial.bytesAfter.end() ? c.stored
                                              : std::min(c.stored, static_cast<double>(it->second));
      }
      imagesAfter[tier] = reencodable * after / sampledImageBytes;
    }
  const double streamsAfter =
      totalStored(streams) *
      repackedShare(document, sampleOf(streams, kSampleStreams, kSampleStreamBytes));
  const double structure = structureBytes(document, pdfaPart);

  KeepTextEstimate e;
  const double fileSize = std::max<double>(1, static_cast<double>(pdf.size()));
  e.imageByteRatio = std::clamp(imageBytes / fileSize, 0.0, 1.0);
  for (int tier = 0; tier < 3; ++tier)
    e.percent[tier] =
        expectedPercent(structure + keptBytes + streamsAfter + imagesAfter[tier], pdf.size());
  return e;
}

}  // namespace tarnwick::pdf
