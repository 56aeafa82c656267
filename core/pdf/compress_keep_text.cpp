#include "core/pdf/compress_keep_text.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/pdf/ccitt_g4.h"
#include "core/pdf/filter_names.h"
#include "core/pdf/image_reencode.h"
#include "core/pdf/inline_objects.h"
#include "core/pdf/jpx_image.h"
#include "core/pdf/keep_text_image_placements.h"
#include "core/pdf/keep_text_trial.h"
#include "core/pdf/object_merge.h"
#include "core/pdf/packed_streams.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_object_model.h"
#include "core/pdf/pdf_object_model_members.h"
#include "core/pdf/pdfa_claim.h"
#include "core/pdf/stored_stream_length.h"
#include "core/pdf/unused_objects.h"
#include "core/pdf/vector_pipeline.h"
#include "core/pdf/written_pdf_check.h"

namespace tarnwick::pdf {
namespace {

const std::string kPrefix = "[PDF Compress Keep Text]";
// Larger images stay as they are: one decoded RGB image is at most about 200 MB.
constexpr std::uint64_t kMaxImagePixels = 64'000'000;
// Decoded samples held at once across the worker threads.
constexpr std::uint64_t kBatchBytes = 384ull << 20;
// Only a resolution this much above the target is worth resampling.
constexpr double kDownsampleSlack = 1.1;
// Decoded image data may run a little past its rows (padding, a trailing newline).
constexpr std::uint64_t kDecodedImageSlack = 64 * 1024;

// An image's samples as read from the file, decoded in a worker thread.
struct SourceImage {
  std::vector<std::uint8_t> data;  // JPEG bytes, or decoded 8- or 16-bit samples
  bool jpeg = false;
  bool jpx = false;
  // A JPEG 2000 image without /ColorSpace: the data says which; set when decoded.
  bool colourFromData = false;
  JpxColour jpxColour = JpxColour::Unspecified;
  std::vector<std::uint8_t> jpxProfile;
  bool indexed = false;
  // An Indexed image's palette (256 entries of paletteComponents each, past hival the last
  // one repeated), when its base space is one re-encoded here: then it may be expanded.
  std::vector<std::uint8_t> palette;
  int paletteComponents = 0;
  bool sixteenBit = false;
  // One bit, one component (stencil masks too): kept lossless, as CCITT G4 where smaller.
  bool bilevel = false;
  // DeviceRGB without /Decode or /Matte: a grey image may drop to DeviceGray without
  // printing differently (a profile or calibrated space would not allow that).
  bool mayBecomeGrey = false;
  int width = 0;
  int height = 0;
  int components = 1;
  std::size_t storedSize = 0;  // the stream's length in the file
  std::uint64_t samplesSize() const { return std::uint64_t(width) * height * components; }
  std::uint64_t decodedSize() const {
    if (bilevel) return (std::uint64_t(width) + 7) / 8 * height;
    return samplesSize() * (sixteenBit ? 2 : 1);
  }
  // What re-encoding holds at once, for the batches.
  std::uint64_t workingSize() const {
    // Up to four components, known once decoded.
    if (jpx) return std::uint64_t(width) * height * 4;
    if (paletteComponents) return samplesSize() * (1 + paletteComponents);
    return decodedSize();
  }
};

struct ImageJob {
  QPDFObjectHandle image;  // touched on the main thread only
  QPDFObjectHandle mask;
  SourceImage source;
  std::optional<SourceImage> maskSource;
  std::optional<ImagePlacement> placement;
  std::optional<EncodedImageStream> encoded;
  std::optional<EncodedImageStream> encodedMask;
  // The palette's colours were written out: the image takes the base colour space.
  bool expanded = false;
  QPDFObjectHandle baseColourSpace;
};

// Components of an image's colour space, which its samples keep; 0 for one this strategy
// does not re-encode (Lab, patterns, anything unknown).
struct ColourSpaceKind {
  int components = 0;
  bool indexed = false;
  bool deviceRgb = false;
};

ColourSpaceKind colourSpaceKind(QPDFObjectHandle cs) {
  if (cs.isName()) {
    const std::string n = cs.getName();
    if (n == "/DeviceGray") return {1};
    if (n == "/DeviceRGB") return {3, false, true};
    if (n == "/DeviceCMYK") return {4};
    return {};
  }
  if (!cs.isArray() || cs.getArrayNItems() < 1 || !cs.getArrayItem(0).isName()) return {};
  const std::string family = cs.getArrayItem(0).getName();
  if (family == "/CalGray" || family == "/Separation") return {1};
  if (family == "/CalRGB") return {3};
  if (family == "/ICCBased" && cs.getArrayNItems() >= 2 && cs.getArrayItem(1).isStream()) {
    QPDFObjectHandle n = cs.getArrayItem(1).getDict().getKey("/N");
    if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3 || n.getIntValue() == 4))
      return {static_cast<int>(n.getIntValue())};
    return {};
  }
  // Colorants with an alternate space; the samples stay in the colorants.
  if (family == "/DeviceN" && cs.getArrayNItems() >= 4 && cs.getArrayItem(1).isArray()) {
    const int n = cs.getArrayItem(1).getArrayNItems();
    return {n >= 1 && n <= 8 ? n : 0};
  }
  if (family == "/Indexed") return {1, true};
  return {};
}

// The image as this strategy can read it, or nullopt to leave it untouched: 1-bit images,
// stencil masks, CCITT, JBIG2 and JPEG 2000 data, other bit depths and colour spaces.
int intValue(QPDFObjectHandle v, int otherwise) {
  return v.isInteger() ? static_cast<int>(v.getIntValue()) : otherwise;
}

// An Indexed space's lookup table as 256 entries, or empty when its base is not a space
// re-encoded here or the table is malformed.
std::vector<std::uint8_t> readPalette(QPDFObjectHandle cs, int& components) {
  components = 0;
  if (!cs.isArray() || cs.getArrayNItems() != 4) return {};
  const ColourSpaceKind base = colourSpaceKind(cs.getArrayItem(1));
  QPDFObjectHandle hival = cs.getArrayItem(2), lookup = cs.getArrayItem(3);
  if (base.components == 0 || base.indexed || !hival.isInteger() || hival.getIntValue() < 0 ||
      hival.getIntValue() > 255)
    return {};
  const int n = base.components;
  const std::size_t wanted = std::size_t(hival.getIntValue() + 1) * n;
  std::string table;
  try {
    if (lookup.isString()) {
      table = lookup.getStringValue();
    } else if (lookup.isStream()) {
      auto data = cappedStreamData(lookup, 256 * 8, qpdf_dl_generalized);
      if (!data) return {};
      table.assign(data->begin(), data->end());
    }
  } catch (const std::exception&) {
    return {};
  }
  if (table.size() < wanted) return {};
  std::vector<std::uint8_t> palette(256 * std::size_t(n));
  for (std::size_t i = 0; i < 256; ++i) {
    const std::size_t entry = std::min<std::size_t>(i, hival.getIntValue());
    for (int c = 0; c < n; ++c) palette[i * n + c] = std::uint8_t(table[entry * n + c]);
  }
  components = n;
  return palette;
}

// A JPEG 2000 image as stored; decoded in a worker thread. Left untouched when its data
// carries the soft mask (SMaskInData) or when it is a stencil mask.
std::optional<SourceImage> readJpxSource(QPDFObjectHandle stream, bool isMask,
                                         std::uint64_t fileSize) {
  QPDFObjectHandle dict = stream.getDict();
  if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue())
    return std::nullopt;
  if (intValue(dict.getKey("/SMaskInData"), 0) != 0 || dict.hasKey("/Decode")) return std::nullopt;
  SourceImage s;
  s.width = intValue(dict.getKey("/Width"), 0);
  s.height = intValue(dict.getKey("/Height"), 0);
  if (s.width <= 0 || s.height <= 0 || std::uint64_t(s.width) * s.height > kMaxImagePixels)
    return std::nullopt;
  s.jpx = true;
  if (isMask) {
    s.components = 1;
  } else if (dict.hasKey("/ColorSpace")) {
    const ColourSpaceKind kind = colourSpaceKind(dict.getKey("/ColorSpace"));
    if (kind.components == 0 || kind.indexed) return std::nullopt;
    s.components = kind.components;
  } else {
    s.components = 0;
    s.colourFromData = true;
  }
  try {
    auto raw = stream.getRawStreamData();
    s.data.assign(raw->getBuffer(), raw->getBuffer() + raw->getSize());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  s.storedSize = storedStreamLength(stream, fileSize);
  if (s.storedSize == 0) s.storedSize = s.data.size();
  return s;
}

std::optional<SourceImage> readSource(QPDFObjectHandle stream, bool isMask,
                                      std::uint64_t fileSize) {
  QPDFObjectHandle dict = stream.getDict();
  if (const auto filters = filterNames(dict); filters.size() == 1 && filters[0] == "/JPXDecode")
    return readJpxSource(stream, isMask, fileSize);
  const bool stencil =
      dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();
  QPDFObjectHandle bpc = dict.getKey("/BitsPerComponent");
  const long long bits = bpc.isInteger() ? bpc.getIntValue() : stencil ? 1 : 0;
  if (bits != 1 && bits != 8 && bits != 16) return std::nullopt;
  if (stencil && (bits != 1 || isMask)) return std::nullopt;
  QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
  // A side beyond this is not an image we would resize (nor one cut down to fit).
  constexpr long long maxSide = 1 << 20;
  if (!w.isInteger() || !h.isInteger() || w.getIntValue() <= 0 || h.getIntValue() <= 0 ||
      w.getIntValue() > maxSide || h.getIntValue() > maxSide)
    return std::nullopt;
  SourceImage s;
  s.width = static_cast<int>(w.getIntValue());
  s.height = static_cast<int>(h.getIntValue());
  s.sixteenBit = bits == 16;
  if (isMask || stencil) {
    s.components = 1;
  } else {
    const ColourSpaceKind kind = colourSpaceKind(dict.getKey("/ColorSpace"));
    if (kind.components == 0) return std::nullopt;
    s.components = kind.components;
    s.indexed = kind.indexed;
    s.mayBecomeGrey = kind.deviceRgb && !dict.hasKey("/Decode");
  }
  if (std::uint64_t(s.width) * s.height > kMaxImagePixels) return std::nullopt;
  if (bits == 1) {
    if (s.components != 1 || isMask) return std::nullopt;
    s.bilevel = true;
    s.indexed = false;
  }
  if (s.indexed && (dict.hasKey("/Decode") || s.sixteenBit)) return std::nullopt;
  if (s.indexed) s.palette = readPalette(dict.getKey("/ColorSpace"), s.paletteComponents);
  const auto filters = filterNames(dict);
  for (const auto& f : filters)
    if (f == "/JBIG2Decode" || f == "/CCITTFaxDecode" || f == "/JPXDecode" || f == "/Crypt")
      return std::nullopt;
  s.storedSize = storedStreamLength(stream, fileSize);
  try {
    // A ColorTransform parameter overrides what the JPEG says; libjpeg would not follow it.
    const bool colorTransform = dict.getKey("/DecodeParms").isDictionary() &&
                                dict.getKey("/DecodeParms").hasKey("/ColorTransform");
    if (filters.size() == 1 && filters[0] == "/DCTDecode") {
      if (colorTransform || s.sixteenBit || s.bilevel) return std::nullopt;
      auto raw = stream.getRawStreamData();
      s.data.assign(raw->getBuffer(), raw->getBuffer() + raw->getSize());
      s.jpeg = true;
      if (s.storedSize == 0) s.storedSize = s.data.size();
      return s;
    }
    if (std::find(filters.begin(), filters.end(), "/DCTDecode") != filters.end())
      return std::nullopt;
    // Decoding stops a little past the size the dictionary declares: a small image whose
    // data inflates to gigabytes is left as it is.
    auto decoded =
        cappedStreamData(stream, s.decodedSize() + kDecodedImageSlack, qpdf_dl_specialized);
    if (!decoded) {
      // Nor does the writer decode it again to compress it.
      stream.setFilterOnWrite(false);
      return std::nullopt;
    }
    if (decoded->size() < s.decodedSize()) return std::nullopt;
    decoded->resize(s.decodedSize());
    s.data = std::move(*decoded);
    if (s.storedSize == 0) s.storedSize = s.data.size();
    return s;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<ImageSamples> decodeSource(SourceImage& source) {
  if (source.jpx) {
    auto decoded = decodeJpx(source.data, kMaxImagePixels);
    source.data.clear();
    if (!decoded || decoded->samples.width != source.width ||
        decoded->samples.height != source.height)
      return std::nullopt;
    const int n = decoded->samples.components;
    if (source.colourFromData) {
      const bool known = !decoded->iccProfile.empty()         ? (n == 1 || n == 3 || n == 4)
                         : decoded->colour == JpxColour::Gray ? n == 1
                         : decoded->colour == JpxColour::Rgb  ? n == 3
                         : decoded->colour == JpxColour::Cmyk ? n == 4
                                                              : false;
      if (!known) return std::nullopt;
      source.components = n;
      source.jpxColour = decoded->colour;
      source.jpxProfile = std::move(decoded->iccProfile);
    } else if (n != source.components) {
      return std::nullopt;
    }
    return std::move(decoded->samples);
  }
  if (source.jpeg) {
    auto decoded = decodeImageJpeg(source.data, kMaxImagePixels);
    // The dictionary and the data must agree, or the image is not what we think it is.
    if (!decoded || decoded->width != source.width || decoded->height != source.height ||
        decoded->components != source.components)
      return std::nullopt;
    return decoded;
  }
  ImageSamples s{source.width, source.height, source.components, std::move(source.data)};
  source.data.clear();
  if (source.sixteenBit) {
    // The high byte, rounded: /Decode maps the 8-bit range as it did the 16-bit one.
    const std::size_t count = source.samplesSize();
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned v = unsigned(s.samples[2 * i]) << 8 | s.samples[2 * i + 1];
      s.samples[i] = static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
    }
    s.samples.resize(count);
  }
  return s;
}

int fitted(int pixels, double lengthPt, int dpi) {
  const double wanted = lengthPt / 72.0 * dpi;
  if (!(wanted > 0) || pixels <= wanted * kDownsampleSlack) return pixels;
  return std::max(1, static_cast<int>(std::lround(wanted)));
}

EncodedImageStream flateEncoding(const ImageSamples& samples) {
  return {ImageEncoding::Flate, samples.width, samples.height, samples.components,
          encodeImageFlate(samples)};
}

// JPEG at the level's quality when it is smaller than `storedSize` and its samples stay
// within the level's PSNR floor of the ones given.
std::optional<EncodedImageStream> jpegEncoding(const ImageSamples& samples,
                                               const KeepTextSettings& settings,
                                               std::size_t storedSize) {
  auto data = encodeImageJpeg(samples, settings.jpegQuality);
  if (!data || data->size() >= storedSize) return std::nullopt;
  auto back = decodeImageJpeg(*data, std::uint64_t(samples.width) * samples.height);
  if (!back || back->components != samples.components ||
      psnr(*back, samples) < settings.psnrFloorDb)
    return std::nullopt;
  return EncodedImageStream{ImageEncoding::Jpeg, samples.width, samples.height, samples.components,
                            std::move(*data)};
}

enum class Candidates { FlateOnly, JpegFirst, Both };

// Photographs and scans (grey ones too) are tried as JPEG; what has few colours, a palette,
// or too many components for JPEG is kept lossless. Grey images are tried both ways: a
// clean rendering of text has all 256 levels yet is smaller as Flate.
Candidates candidates(const ImageSamples& samples, bool sourceJpeg, bool indexed) {
  if (indexed || (samples.components != 1 && samples.components != 3 && samples.components != 4))
    return Candidates::FlateOnly;
  if (sourceJpeg) return Candidates::JpegFirst;
  // Only a handful of grey levels is drawn, not scanned.
  constexpr std::size_t fewGreys = 32, fewColours = 256;
  if (samples.components == 1)
    return distinctColours(samples, fewGreys) > fewGreys ? Candidates::Both : Candidates::FlateOnly;
  const std::size_t colours = distinctColours(samples, fewColours);
  if (colours > fewColours) return Candidates::JpegFirst;
  // Grey in a colour space that keeps three components.
  return colours > fewGreys && samples.components == 3 && asGrey(samples).has_value()
             ? Candidates::Both
             : Candidates::FlateOnly;
}

std::optional<EncodedImageStream> smallerEncoding(const ImageSamples& samples,
                                                  const KeepTextSettings& settings,
                                                  Candidates tried, std::size_t storedSize) {
  std::optional<EncodedImageStream> jpeg;
  if (tried != Candidates::FlateOnly) {
    jpeg = jpegEncoding(samples, settings, storedSize);
    // A photograph's Flate is not worth making: it is always the larger. Nor is a grey
    // scan's, when a sample of its rows says it would be far larger.
    if (jpeg && tried == Candidates::JpegFirst) return jpeg;
    if (jpeg && estimateFlateSize(samples) > jpeg->data.size() * 3 / 2) return jpeg;
  }
  EncodedImageStream flate = flateEncoding(samples);
  if (jpeg && (flate.data.empty() || jpeg->data.size() <= flate.data.size())) return jpeg;
  if (flate.data.empty() || flate.data.size() >= storedSize) return std::nullopt;
  return flate;
}

ImageSamples expandPalette(const ImageSamples& indices, const std::vector<std::uint8_t>& palette,
                           int components) {
  ImageSamples out{indices.width, indices.height, components,
                   std::vector<std::uint8_t>(indices.samples.size() * components)};
  for (std::size_t i = 0; i < indices.samples.size(); ++i)
    std::memcpy(&out.samples[i * components], &palette[indices.samples[i] * components],
                components);
  return out;
}

// Runs in a worker thread: nothing here touches the qpdf objects.
void reencode(ImageJob& job, const KeepTextSettings& settings) {
  if (job.source.bilevel) {
    // Never resampled nor made lossy: the bits stay as they are.
    auto g4 = encodeCcittG4(job.source.data, job.source.width, job.source.height);
    if (g4 && !g4->empty() && g4->size() < job.source.storedSize)
      job.encoded = EncodedImageStream{ImageEncoding::CcittG4, job.source.width, job.source.height,
                                       1, std::move(*g4)};
    return;
  }
  const int sourceWidth = job.source.width, sourceHeight = job.source.height;
  const bool sourceJpeg = job.source.jpeg, indexed = job.source.indexed;
  auto samples = decodeSource(job.source);
  if (!samples) return;
  int width = sourceWidth, height = sourceHeight;
  if (job.placement) {
    width = fitted(sourceWidth, job.placement->widthPt, settings.targetDpi);
    height = fitted(sourceHeight, job.placement->heightPt, settings.targetDpi);
  }
  // A palette image with many colours (a photo reduced to 256) may be smaller written out
  // in its base space as JPEG; averaged, not picked, when downsampled.
  std::optional<EncodedImageStream> expandedJpeg;
  if (indexed && job.source.paletteComponents && distinctColours(*samples, 64) > 64) {
    ImageSamples full = expandPalette(*samples, job.source.palette, job.source.paletteComponents);
    if (width != sourceWidth || height != sourceHeight)
      full = downsampleImage(full, width, height, false);
    expandedJpeg = jpegEncoding(full, settings, job.source.storedSize);
  }
  if (width != sourceWidth || height != sourceHeight)
    *samples = downsampleImage(*samples, width, height, indexed);
  // Grey scans stored as RGB keep one channel.
  if (job.source.mayBecomeGrey)
    if (auto grey = asGrey(*samples)) *samples = std::move(*grey);
  if (job.source.jpx)
    // Flate would not beat JPEG 2000 on what it holds: a JPEG or the original.
    job.encoded = jpegEncoding(*samples, settings, job.source.storedSize);
  else
    job.encoded = smallerEncoding(*samples, settings, candidates(*samples, sourceJpeg, indexed),
                                  job.source.storedSize);
  if (expandedJpeg && (!job.encoded || expandedJpeg->data.size() < job.encoded->data.size())) {
    job.encoded = std::move(expandedJpeg);
    job.expanded = true;
  }
  samples.reset();
  if (!job.maskSource) return;
  auto mask = decodeSource(*job.maskSource);
  if (!mask) return;
  // The mask keeps its proportion to the image it belongs to.
  const bool resized = job.encoded && (width != sourceWidth || height != sourceHeight);
  if (resized) {
    const int mw = std::max(1, int(std::lround(double(mask->width) * width / sourceWidth)));
    const int mh = std::max(1, int(std::lround(double(mask->height) * height / sourceHeight)));
    if (mw < mask->width || mh < mask->height) *mask = downsampleImage(*mask, mw, mh, false);
  }
  job.encodedMask =
      smallerEncoding(*mask, settings, Candidates::FlateOnly, job.maskSource->storedSize);
  // A downsampled image needs its mask downsampled too, shrunk or not.
  if (resized && !job.encodedMask && (mask->width != job.maskSource->width))
    job.encodedMask = flateEncoding(*mask);
}

void replaceImage(QPDFObjectHandle stream, const EncodedImageStream& e, int sourceComponents) {
  QPDFObjectHandle dict = stream.getDict();
  if (e.encoding == ImageEncoding::CcittG4) {
    QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
    parms.replaceKey("/K", QPDFObjectHandle::newInteger(-1));
    parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(e.width));
    parms.replaceKey("/Rows", QPDFObjectHandle::newInteger(e.height));
    stream.replaceStreamData(std::string(e.data.begin(), e.data.end()),
                             QPDFObjectHandle::newName("/CCITTFaxDecode"), parms);
    return;
  }
  const int components = e.components;
  if (components != sourceComponents)
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(e.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(e.height));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  std::string data(e.data.begin(), e.data.end());
  if (e.encoding == ImageEncoding::Jpeg) {
    stream.replaceStreamData(data, QPDFObjectHandle::newName("/DCTDecode"),
                             QPDFObjectHandle::newNull());
    return;
  }
  QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
  parms.replaceKey("/Predictor", QPDFObjectHandle::newInteger(15));
  parms.replaceKey("/Colors", QPDFObjectHandle::newInteger(components));
  parms.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(e.width));
  stream.replaceStreamData(data, QPDFObjectHandle::newName("/FlateDecode"), parms);
}

// A JPEG 2000 image's colour space came from its data; its JPEG needs it in the dictionary.
void nameJpxColourSpace(QPDF& pdf, QPDFObjectHandle image, const SourceImage& source) {
  QPDFObjectHandle dict = image.getDict();
  dict.removeKey("/SMaskInData");
  if (!source.jpxProfile.empty()) {
    QPDFObjectHandle profile =
        pdf.newStream(std::string(source.jpxProfile.begin(), source.jpxProfile.end()));
    profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(source.components));
    QPDFObjectHandle cs = QPDFObjectHandle::newArray();
    cs.appendItem(QPDFObjectHandle::newName("/ICCBased"));
    cs.appendItem(profile);
    dict.replaceKey("/ColorSpace", cs);
    return;
  }
  const char* name = source.jpxColour == JpxColour::Gray   ? "/DeviceGray"
                     : source.jpxColour == JpxColour::Cmyk ? "/DeviceCMYK"
                                                           : "/DeviceRGB";
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(name));
}

void runInParallel(std::vector<ImageJob*>& jobs, const KeepTextSettings& settings) {
  std::atomic<std::size_t> next{0};
  const unsigned count = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8);
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      try {
        reencode(*jobs[i], settings);
      } catch (const std::exception&) {
        // An image that cannot be re-encoded (out of memory, for one) stays as it was.
        jobs[i]->encoded.reset();
        jobs[i]->encodedMask.reset();
      }
    }
  };
  std::vector<std::jthread> threads;
  for (unsigned t = 1; t < std::min<std::size_t>(count, jobs.size()); ++t)
    threads.emplace_back(work);
  work();
}

bool isImage(QPDFObjectHandle stream) {
  QPDFObjectHandle subtype = stream.getDict().getKey("/Subtype");
  return subtype.isName() && subtype.getName() == "/Image";
}

struct ImageCounts {
  int examined = 0;
  int replaced = 0;
};

// With a trial, only its images are tried and their new sizes recorded instead of replaced.
ImageCounts reencodeImages(QPDF& pdf, std::uint64_t fileSize, const KeepTextSettings& settings,
                           const PdfProgress& progress, ImageTrial* trial = nullptr) {
  // Without placements (content past the walk's limits) no image is downsampled.
  const auto placements = largestImagePlacements(pdf);
  if (!placements)
    progress.warn(kPrefix +
                  " The content is too complex to measure where images are shown: they keep "
                  "their resolution");
  std::vector<QPDFObjectHandle> images;
  std::set<QPDFObjGen> masks;
  for (QPDFObjectHandle& o : pdf.getAllObjects()) {
    if (!o.isStream() || !isImage(o)) continue;
    images.push_back(o);
    QPDFObjectHandle m = o.getDict().getKey("/SMask");
    if (m.isStream()) masks.insert(m.getObjGen());
  }
  ImageCounts counts;
  std::set<QPDFObjGen> masksTaken;
  std::size_t done = 0;
  const int total = static_cast<int>(images.size());
  std::vector<ImageJob> batch;
  std::uint64_t batchBytes = 0;
  auto flush = [&] {
    std::vector<ImageJob*> jobs;
    for (auto& j : batch) jobs.push_back(&j);
    runInParallel(jobs, settings);
    for (auto& j : batch) {
      if (trial) {
        const std::uint64_t mask = j.encodedMask ? j.encodedMask->data.size()
                                                 : (j.maskSource ? j.maskSource->storedSize : 0);
        trial->bytesAfter[j.image.getObjGen()] =
            (j.encoded ? j.encoded->data.size() : j.source.storedSize) + mask;
        continue;
      }
      if (j.encoded && j.expanded) {
        replaceImage(j.image, *j.encoded, j.encoded->components);
        j.image.getDict().replaceKey("/ColorSpace", j.baseColourSpace);
        ++counts.replaced;
      } else if (j.encoded) {
        replaceImage(j.image, *j.encoded, j.source.components);
        if (j.source.colourFromData) nameJpxColourSpace(pdf, j.image, j.source);
        ++counts.replaced;
      }
      if (j.encodedMask) replaceImage(j.mask, *j.encodedMask, 1);
      progress.page(static_cast<int>(++done), total);
    }
    batch.clear();
    batchBytes = 0;
  };
  for (QPDFObjectHandle& image : images) {
    // Masks are handled with the image they belong to.
    if (masks.contains(image.getObjGen()) || (trial && !trial->only.contains(image.getObjGen()))) {
      progress.page(static_cast<int>(++done), total);
      continue;
    }
    ++counts.examined;
    auto source = readSource(image, false, fileSize);
    if (!source) {
      progress.page(static_cast<int>(++done), total);
      continue;
    }
    ImageJob job;
    job.image = image;
    job.source = std::move(*source);
    if (job.source.paletteComponents)
      job.baseColourSpace = image.getDict().getKey("/ColorSpace").getArrayItem(1);
    if (placements)
      if (auto at = placements->find(image.getObjGen()); at != placements->end())
        job.placement = at->second;
    QPDFObjectHandle mask = image.getDict().getKey("/SMask");
    if (mask.isStream() && masksTaken.insert(mask.getObjGen()).second) {
      job.mask = mask;
      job.maskSource = readSource(mask, true, fileSize);
      // /Matte is given in the image's colour space.
      if (mask.getDict().hasKey("/Matte")) job.source.mayBecomeGrey = false;
    }
    const std::uint64_t bytes =
        job.source.workingSize() + (job.maskSource ? job.maskSource->workingSize() : 0);
    if (!batch.empty() && batchBytes + bytes > kBatchBytes) flush();
    batchBytes += bytes;
    batch.push_back(std::move(job));
  }
  flush();
  return counts;
}

std::set<QPDFObjGen> imagesInDeviceColour(QPDF& pdf) {
  std::set<QPDFObjGen> found;
  for (QPDFObjectHandle& o : pdf.getAllObjects()) {
    if (!o.isStream() || !isImage(o)) continue;
    QPDFObjectHandle cs = o.getDict().getKey("/ColorSpace");
    if (cs.isName() && cs.getName().starts_with("/Device")) found.insert(o.getObjGen());
  }
  return found;
}

// Our own sentences pass as they are; the library's become one a user can read.
std::string failureText(const std::exception& e) {
  if (dynamic_cast<const PdfEncryptedError*>(&e)) return e.what();
  return qpdfErrorText(e);
}

}  // namespace

KeepTextSettings keepTextSettings(int level) {
  level = std::clamp(level, 1, 100);
  static const KeepTextSettings table[3] = {
      {300, 85, kPrefix + " Low level: images up to 300 dpi, quality=85%", 32},
      {150, 65, kPrefix + " Medium level: images up to 150 dpi, quality=65%", 30},
      {96, 60, kPrefix + " High level: images up to 96 dpi, quality=60%", 28},
  };
  return table[level <= 33 ? 0 : level <= 66 ? 1 : 2];
}

void tryReencodingImages(QPDF& pdf, std::uint64_t fileSize, int level, ImageTrial& trial) {
  reencodeImages(pdf, fileSize, keepTextSettings(level), {}, &trial);
}

void setKeepTextWriterOptions(QPDFWriter& writer, QPDF& source, int pdfaPart) {
  writer.setCompressStreams(true);
  writer.setDecodeLevel(qpdf_dl_generalized);
  if (pdfaPart == 1) {
    // PDF/A-1 is PDF 1.4: a classic cross-reference table and every object on its own.
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.forcePDFVersion("1.4");
  } else {
    writer.setObjectStreamMode(qpdf_o_generate);
  }
  // Decoding streams for the writer turns qpdf's own preserving of encryption off; the
  // input's handler, permissions and keys are copied explicitly instead.
  if (source.isEncrypted()) writer.copyEncryptionParameters(source);
}

KeepTextOutput compressKeepTextDocument(std::span<const std::uint8_t> pdf, int level,
                                        std::string_view password, const PdfProgress& progress) {
  progress.info(kPrefix + " Starting, level: " + std::to_string(level));
  try {
    const KeepTextSettings settings = keepTextSettings(level);
    progress.info(settings.tierLine);
    // The guarded model: a page tree too deep for qpdf's recursive walk is refused first.
    PdfObjectModel model = password.empty() ? PdfObjectModel::loadDecrypted(pdf)
                                            : PdfObjectModel::loadWithPassword(pdf, password);
    QPDF& document = *model.members().qpdf;
    const int pages = model.pageCount();
    if (pages == 0) throw PdfInputError("The PDF has no pages");
    KeepTextOutput result;
    result.pdfaPart = declaredPdfaPart(document);
    const std::set<QPDFObjGen> deviceColourBefore = imagesInDeviceColour(document);
    const ImageCounts images = reencodeImages(document, pdf.size(), settings, progress);
    dropPrivateData(document);
    pushResourcesToPages(document);
    const PackedStreams streams = packStreams(document, pdf.size());
    const int unusedResources = dropUnusedResources(document, streams.namesUsed);
    const int duplicates = mergeDuplicateObjects(document);
    const int inlined = inlineSingleUseObjects(document);
    // Device colour is PDF/A only under an output intent: an image given one where the input
    // had none would break the claim, so the claim goes.
    if (result.pdfaPart && !hasOutputIntent(document) &&
        imagesInDeviceColour(document) != deviceColourBefore) {
      removePdfaClaim(document);
      result.pdfaPart = 0;
      result.pdfaClaimRemoved = true;
      progress.warn(kPrefix +
                    " The PDF/A claim was removed: re-encoded images use device colour "
                    "and the document names no output intent");
    }
    result.encrypted = document.isEncrypted();

    Pl_Flate::setCompressionLevel(9);
    QPDFWriter writer(document);
    writer.setOutputMemory();
    setKeepTextWriterOptions(writer, document, result.pdfaPart);
    writer.write();
    std::unique_ptr<Buffer> buffer(writer.getBuffer());
    result.pdf.assign(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
    requireWrittenPages(result.pdf, pages, std::string(password));
    progress.info(kPrefix + " Complete: {original: " + std::to_string(pdf.size()) +
                  ", compressed: " + std::to_string(result.pdf.size()) + ", images: " +
                  std::to_string(images.replaced) + "/" + std::to_string(images.examined) +
                  " re-encoded, streams packed: " + std::to_string(streams.packed) +
                  " (content tidied: " + std::to_string(streams.tidied) +
                  "), unused resources dropped: " + std::to_string(unusedResources) +
                  ", duplicates merged: " + std::to_string(duplicates) +
                  ", objects written in place: " + std::to_string(inlined) + "}");
    return result;
  } catch (const std::exception& e) {
    const std::string text = failureText(e);
    progress.error(kPrefix + " Failed: " + text);
    if (dynamic_cast<const PdfEncryptedError*>(&e))
      throw PdfEncryptedError("Keep text compression failed: " + text);
    throw std::runtime_error("Keep text compression failed: " + text);
  }
}

}  // namespace tarnwick::pdf
