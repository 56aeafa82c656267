#include "cli/standard_input.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "core/image/formats.h"
#include "worker/input_descriptor.h"

namespace tarnwick::cli {
namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
  return bytes.size() >= at + magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin() + at,
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

// An ISO media file's brand: HEIF and AVIF share the container.
std::string_view isoBrandExtension(std::span<const std::uint8_t> bytes) {
  if (!startsWith(bytes, 4, "ftyp") || bytes.size() < 12) return "";
  const std::string brand(bytes.begin() + 8, bytes.begin() + 12);
  if (brand == "avif" || brand == "avis") return ".avif";
  if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "hevc")
    return ".heic";
  return "";
}

// SVG is text: its root element within the first bytes, after any XML prologue.
bool looksLikeSvg(std::span<const std::uint8_t> bytes) {
  const std::string head(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 4096));
  const auto start = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (start == std::string::npos || head[start] != '<') return false;
  return head.find("<svg") != std::string::npos;
}

}  // namespace

std::string_view extensionFromBytes(std::span<const std::uint8_t> bytes) {
  struct Magic {
    std::size_t at;
    std::string_view bytes;
    std::string_view extension;
  };
  static constexpr Magic kMagic[] = {
      {0, "%PDF-", ".pdf"},
      {0, "\x89PNG\r\n\x1a\n", ".png"},
      {0, "\xFF\xD8\xFF", ".jpg"},
      {0, "GIF87a", ".gif"},
      {0, "GIF89a", ".gif"},
      {8, "WEBP", ".webp"},
      {0, "BM", ".bmp"},
      {0, std::string_view("II*\0", 4), ".tif"},
      {0, std::string_view("MM\0*", 4), ".tif"},
      {0, std::string_view("\0\0\1\0", 4), ".ico"},
      {0, "8BPS", ".psd"},
  };
  for (const auto& m : kMagic) {
    if (startsWith(bytes, m.at, m.bytes) && (m.at == 0 || startsWith(bytes, 0, "RIFF")))
      return m.extension;
  }
  if (auto iso = isoBrandExtension(bytes); !iso.empty()) return iso;
  if (looksLikeSvg(bytes)) return ".svg";
  return "";
}

worker::InputFile readStandardInput() {
  worker::InputFile file;
  file.bytes = worker::readAll(STDIN_FILENO, "standard input");
  file.name = "stdin" + std::string(extensionFromBytes(file.bytes));
  file.mediaType = std::string(image::mediaTypeFromFileName(file.name));
  return file;
}

}  // namespace tarnwick::cli
