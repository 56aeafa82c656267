#pragma once
// Internal to core/pdf: a qpdf pipeline that appends to a byte vector, so a written PDF
// is held once rather than in the writer's buffer and again in a copy of it. With a cap it
// also bounds decoding: qpdf stops a stream whose pipeline throws, so a small stream that
// inflates to gigabytes is never held whole.
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::pdf {

class VectorPipeline : public Pipeline {
 public:
  // Past `cap` bytes write throws; with `keep` false only the size is counted.
  explicit VectorPipeline(std::uint64_t cap = std::numeric_limits<std::uint64_t>::max(),
                          bool keep = true)
      : Pipeline("vector", nullptr), cap_(cap), keep_(keep) {}
  void write(unsigned char const* data, size_t len) override {
    if (len > cap_ - size_) {
      exceeded_ = true;
      throw std::length_error("decoded stream over its cap");
    }
    size_ += len;
    if (keep_) bytes.insert(bytes.end(), data, data + len);
  }
  void finish() override {}
  bool exceeded() const { return exceeded_; }
  std::uint64_t size() const { return size_; }
  std::vector<std::uint8_t> bytes;

 private:
  std::uint64_t cap_;
  std::uint64_t size_ = 0;
  bool keep_;
  bool exceeded_ = false;
};

// The stream's data decoded at `level`, or nullopt when it decodes to more than `cap` bytes
// or cannot be decoded at that level.
inline std::optional<std::vector<std::uint8_t>> cappedStreamData(QPDFObjectHandle stream,
                                                                 std::uint64_t cap,
                                                                 qpdf_stream_decode_level_e level) {
  VectorPipeline sink(cap);
  bool filtered = false, ok = false;
  try {
    ok = stream.pipeStreamData(&sink, &filtered, 0, level, true, false);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || sink.exceeded() || (level != qpdf_dl_none && !filtered)) return std::nullopt;
  return std::move(sink.bytes);
}

// Whether the stream, decoded at `level`, holds more than `cap` bytes; only counted.
inline bool decodesBeyond(QPDFObjectHandle stream, std::uint64_t cap,
                          qpdf_stream_decode_level_e level) {
  VectorPipeline counter(cap, false);
  bool filtered = false;
  try {
    stream.pipeStreamData(&counter, &filtered, 0, level, true, false);
  } catch (const std::exception&) {
  }
  return counter.exceeded();
}

// The stream's size decoded at `level` (what decodes before a failure), or nullopt past `cap`.
inline std::optional<std::uint64_t> decodedSize(QPDFObjectHandle stream, std::uint64_t cap,
                                                qpdf_stream_decode_level_e level) {
  VectorPipeline counter(cap, false);
  try {
    stream.pipeStreamData(&counter, nullptr, 0, level, true, false);
  } catch (const std::exception&) {
  }
  if (counter.exceeded()) return std::nullopt;
  return counter.size();
}

}  // namespace tarnwick::pdf
