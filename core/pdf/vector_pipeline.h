#pragma once
// Internal to core/pdf: a qpdf pipeline that appends to a byte vector, so a written PDF
// is held once rather than in the writer's buffer and again in a copy of it.
#include <cstdint>
#include <vector>

#include <qpdf/Pipeline.hh>

namespace tarnwick::pdf {

class VectorPipeline : public Pipeline {
 public:
  VectorPipeline() : Pipeline("vector", nullptr) {}
  void write(unsigned char const* data, size_t len) override {
    bytes.insert(bytes.end(), data, data + len);
  }
  void finish() override {}
  std::vector<std::uint8_t> bytes;
};

}  // namespace tarnwick::pdf
