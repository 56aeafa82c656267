#pragma once
// Internal to core/pdf: a qpdf pipeline that writes to a std::ostream (a spool file), so a
// large PDF goes to disk as it is written instead of being held whole.
#include <ostream>
#include <stdexcept>

#include <qpdf/Pipeline.hh>

namespace tarnwick::pdf {

// The sink refused bytes (a full disk), as opposed to a document that cannot be written.
class PdfWriteError : public std::runtime_error {
 public:
  PdfWriteError() : std::runtime_error("Writing the PDF failed") {}
};

class StreamPipeline : public Pipeline {
 public:
  explicit StreamPipeline(std::ostream& out) : Pipeline("stream", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t len) override {
    out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(len));
    if (!out_) throw PdfWriteError();
  }
  void finish() override {
    out_.flush();
    if (!out_) throw PdfWriteError();
  }

 private:
  std::ostream& out_;
};

}  // namespace tarnwick::pdf
