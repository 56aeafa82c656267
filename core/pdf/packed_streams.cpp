#include "core/pdf/packed_streams.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "core/pdf/content_tidy.h"
#include "core/pdf/filter_names.h"
#include "core/pdf/page_operations.h"
#include "core/pdf/stored_stream_length.h"
#include "core/pdf/strongest_deflate.h"
#include "core/pdf/vector_pipeline.h"

namespace tarnwick::pdf {
namespace {

// Decoded bytes held at once across the threads.
constexpr std::uint64_t kBatchBytes = 256ull << 20;
// A larger stream is written as it came rather than held decoded.
constexpr std::uint64_t kMaxStreamBytes = ContentLimits{}.maxStreamBytes;
// Tidying holds each operator apart, some times the stream's size: a larger content stream is
// only deflated.
constexpr std::uint64_t kMaxTidiedBytes = 8ull << 20;
constexpr std::uint64_t kTidyWorkingFactor = 8;

struct StreamJob {
  QPDFObjectHandle stream;  // touched on the main thread only
  bool content = false;
  std::uint64_t stored = 0;
  std::vector<std::uint8_t> data;  // decoded, then packed
  bool tidied = false;
  bool packed = false;
  std::optional<std::set<std::string>> names;  // read in full
};

void addStreams(QPDFObjectHandle o, std::set<QPDFObjGen>& to) {
  if (o.isStream() && o.isIndirect()) to.insert(o.getObjGen());
  if (o.isArray())
    for (int i = 0; i < o.getArrayNItems(); ++i) {
      QPDFObjectHandle item = o.getArrayItem(i);
      if (item.isStream() && item.isIndirect()) to.insert(item.getObjGen());
    }
}

}  // namespace

// Annotation appearances are forms, or read as forms where they lack the key.
std::set<QPDFObjGen> contentStreams(QPDF& pdf) {
  std::set<QPDFObjGen> found;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    QPDFObjectHandle p = page.getObjectHandle();
    addStreams(p.getKey("/Contents"), found);
    QPDFObjectHandle annots = p.getKey("/Annots");
    if (!annots.isArray()) continue;
    for (int i = 0; i < annots.getArrayNItems(); ++i) {
      QPDFObjectHandle ap = annots.getArrayItem(i).getKey("/AP");
      if (!ap.isDictionary()) continue;
      for (const char* state : {"/N", "/R", "/D"}) {
        QPDFObjectHandle a = ap.getKey(state);
        if (a.isStream()) addStreams(a, found);
        if (a.isDictionary())
          for (const std::string& k : a.getKeys()) addStreams(a.getKey(k), found);
      }
    }
  }
  for (QPDFObjectHandle& o : pdf.getAllObjects()) {
    if (o.isStream()) {
      QPDFObjectHandle d = o.getDict();
      QPDFObjectHandle subtype = d.getKey("/Subtype"), pattern = d.getKey("/PatternType");
      if ((subtype.isName() && subtype.getName() == "/Form") ||
          (pattern.isInteger() && pattern.getIntValue() == 1))
        found.insert(o.getObjGen());
    } else if (o.isDictionary()) {
      QPDFObjectHandle subtype = o.getKey("/Subtype"), procs = o.getKey("/CharProcs");
      if (subtype.isName() && subtype.getName() == "/Type3" && procs.isDictionary())
        for (const std::string& k : procs.getKeys()) addStreams(procs.getKey(k), found);
    }
  }
  return found;
}

namespace {

// Filters the strongest deflate may replace: decoding them loses nothing.
bool plainlyFiltered(QPDFObjectHandle dict) {
  for (const auto& f : filterNames(dict))
    if (f != "/FlateDecode" && f != "/LZWDecode" && f != "/ASCII85Decode" &&
        f != "/ASCIIHexDecode" && f != "/RunLengthDecode" && f != "/Fl" && f != "/LZW" &&
        f != "/A85" && f != "/AHx" && f != "/RL")
      return false;
  return true;
}

bool isPackable(QPDFObjectHandle stream) {
  QPDFObjectHandle dict = stream.getDict();
  QPDFObjectHandle type = dict.getKey("/Type"), subtype = dict.getKey("/Subtype");
  if (subtype.isName() && subtype.getName() == "/Image") return false;
  // XMP stays readable as text, as its readers expect; the writer makes its own indexes.
  if (type.isName() &&
      (type.getName() == "/Metadata" || type.getName() == "/XRef" || type.getName() == "/ObjStm"))
    return false;
  return plainlyFiltered(dict);
}

void pack(StreamJob& job) {
  job.data = packedStreamData(std::move(job.data), job.content, &job.tidied, &job.names);
  job.packed = !job.data.empty() && (job.stored == 0 || job.data.size() < job.stored);
  if (!job.packed) job.data = {};
}

void runInParallel(std::vector<StreamJob>& jobs) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      try {
        pack(jobs[i]);
      } catch (const std::exception&) {
        jobs[i].packed = false;  // out of memory: the stream stays as it came
        jobs[i].data = {};
      }
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::jthread> threads;
  for (unsigned t = 1; t < std::min<std::size_t>(cores, jobs.size()); ++t)
    threads.emplace_back(work);
  work();
}

}  // namespace

std::vector<std::uint8_t> packedStreamData(std::vector<std::uint8_t> decoded, bool content,
                                           bool* tidied,
                                           std::optional<std::set<std::string>>* names) {
  if (content) {
    const std::string_view text(reinterpret_cast<const char*>(decoded.data()), decoded.size());
    std::set<std::string> found;
    auto tidy = tidyContentStream(text, &found);
    // A stream the tokenizer could not read leaves its names unknown.
    if (tidy && names) *names = std::move(found);
    if (tidy && tidy->size() <= text.size()) {
      if (tidied) *tidied = *tidy != text;
      decoded.assign(tidy->begin(), tidy->end());
    }
  }
  return deflateStrongest(decoded);
}

PackedStreams packStreams(QPDF& pdf, std::uint64_t fileSize) {
  const std::set<QPDFObjGen> contents = contentStreams(pdf);
  PackedStreams result;
  std::vector<StreamJob> batch;
  std::uint64_t batchBytes = 0;
  auto flush = [&] {
    runInParallel(batch);
    for (StreamJob& job : batch) {
      if (job.packed) {
        job.stream.replaceStreamData(std::string(job.data.begin(), job.data.end()),
                                     QPDFObjectHandle::newName("/FlateDecode"),
                                     QPDFObjectHandle::newNull());
        ++result.packed;
        if (job.tidied) ++result.tidied;
        result.bytesBefore += job.stored;
        result.bytesAfter += job.data.size();
      }
      // What the file holds is already the smallest: written as it came.
      job.stream.setFilterOnWrite(false);
      if (job.names) result.namesUsed[job.stream.getObjGen()] = std::move(*job.names);
    }
    batch.clear();
    batchBytes = 0;
  };
  for (QPDFObjectHandle& o : pdf.getAllObjects()) {
    if (!o.isStream() || !isPackable(o)) continue;
    auto data = cappedStreamData(o, kMaxStreamBytes, qpdf_dl_generalized);
    if (!data) {
      // Undecodable or too large: neither held nor encoded again by the writer.
      o.setFilterOnWrite(false);
      continue;
    }
    StreamJob job;
    job.stream = o;
    job.stored = storedStreamLength(o, fileSize);
    job.data = std::move(*data);
    job.content = contents.contains(o.getObjGen()) && job.data.size() <= kMaxTidiedBytes;
    const std::uint64_t working = job.data.size() * (job.content ? kTidyWorkingFactor : 2);
    if (!batch.empty() && batchBytes + working > kBatchBytes) flush();
    batchBytes += working;
    batch.push_back(std::move(job));
  }
  flush();
  return result;
}

}  // namespace tarnwick::pdf
