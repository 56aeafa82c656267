#pragma once
// Test fixtures made on the spot with ImageMagick's command-line tools (test code only).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace tarnwick::testing {

inline std::string runCommand(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The bytes `convert <args> <format>:-` writes, e.g. makeImage("-size 40x30 xc:red", "png").
inline std::vector<std::uint8_t> makeImage(const std::string& args, const std::string& format) {
  std::string bytes = runCommand("convert " + args + " " + format + ":- 2>/dev/null");
  return {bytes.begin(), bytes.end()};
}

// What `identify -format <format>` says of the bytes ("%m %w %h" by default).
// `coder` names the format for files ImageMagick cannot detect from their content ("ico").
inline std::string identify(const std::vector<std::uint8_t>& bytes,
                            const std::string& format = "%m %w %h", const std::string& coder = "") {
  char path[] = "/tmp/tarnwick-identify-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return {};
  FILE* f = ::fdopen(fd, "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::string out =
      runCommand("identify -format '" + format + "' '" + (coder.empty() ? "" : coder + ":") +
                 std::string(path) + "[0]' 2>/dev/null");
  std::remove(path);
  return out;
}

// The JPEG with an EXIF block whose only entry is the orientation tag (1..8).
inline std::vector<std::uint8_t> withExifOrientation(std::vector<std::uint8_t> jpeg,
                                                     int orientation) {
  const std::uint8_t exif[] = {
      0xFF,
      0xE1,
      0x00,
      34,  // APP1, length 34
      'E',
      'x',
      'i',
      'f',
      0,
      0,  // identifier
      'I',
      'I',
      42,
      0,
      8,
      0,
      0,
      0,  // little-endian TIFF, IFD at 8
      1,
      0,  // one entry
      0x12,
      0x01,
      3,
      0,
      1,
      0,
      0,
      0,  // Orientation, SHORT, count 1
      std::uint8_t(orientation),
      0,
      0,
      0,  // value
      0,
      0,
      0,
      0,  // no next IFD
  };
  jpeg.insert(jpeg.begin() + 2, std::begin(exif), std::end(exif));
  return jpeg;
}

}  // namespace tarnwick::testing
