#pragma once
// An output stream that appends to a byte vector, so an archive built in memory is not
// copied again on the way out.
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <vector>

namespace tarnwick::pdf {

class ByteStream : public std::ostream {
 public:
  ByteStream() : std::ostream(&buffer_) {}
  std::vector<std::uint8_t> take() { return std::move(buffer_.bytes); }

 private:
  struct Buffer : std::streambuf {
    std::vector<std::uint8_t> bytes;
    int_type overflow(int_type c) override {
      if (c != traits_type::eof()) bytes.push_back(static_cast<std::uint8_t>(c));
      return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(s),
                   reinterpret_cast<const std::uint8_t*>(s) + n);
      return n;
    }
  };
  Buffer buffer_;
};

}  // namespace tarnwick::pdf
