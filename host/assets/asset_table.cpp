/*
 * Finds the front end's embedded, brotli-compressed files by request path. A lookup turns the path
 * into a key, tries it and its fallbacks in order, decompresses the first match and chooses the
 * content type from the matched name, or from the bytes if the extension is unknown. The table
 * holds pointers to the entries it was built from, so these must outlive it. Nothing is cached:
 * each hit decompresses again.
 */
#include "host/assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "host/text/text_codec.h"

namespace tarnwick::host {
namespace {

// The cast matters for bytes from 0x80 up, which a signed char holds as negative numbers that
// would never equal the unsigned content.
bool startsWith(std::span<const unsigned char> content, std::string_view magic) {
  return content.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), content.begin(),
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

// The folder part is cut off first, so the dot in "/v1.2/readme" does not count and the result is
// empty.
std::string lowerExtension(std::string_view name) {
  auto slash = name.find_last_of('/');
  auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = base.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(base.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// The content type the web view is served the front end's own files with (scripts, styles,
// wasm, fonts and images of the build), not a user file's format, which only the core names.
std::string sniff(std::span<const unsigned char> content) {
  if (startsWith(content, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (startsWith(content, "\xff\xd8\xff")) return "image/jpeg";
  if (startsWith(content, "GIF87a") || startsWith(content, "GIF89a")) return "image/gif";
  // A RIFF file has its size in bytes 4 to 7 and its kind in bytes 8 to 11, hence the minimum of
  // 12.
  if (content.size() >= 12 && startsWith(content, "RIFF") &&
      std::string_view(reinterpret_cast<const char*>(content.data()) + 8, 4) == "WEBP") {
    return "image/webp";
  }
  // The explicit length is needed: the literal starts with a zero byte, so it would otherwise
  // become an empty prefix, which matches everything.
  if (startsWith(content, std::string_view("\0asm", 4))) return "application/wasm";
  if (startsWith(content, "%PDF-")) return "application/pdf";
  // Text formats: skip leading white space, then look at the first tag or character.
  std::size_t i = 0;
  if (startsWith(content, "\xef\xbb\xbf")) i = 3;
  while (i < content.size() && std::isspace(content[i])) ++i;
  // Only 64 bytes are kept, so an XML file whose "svg" comes later than that is reported as plain
  // XML.
  std::string head;
  for (std::size_t j = i; j < content.size() && head.size() < 64; ++j) {
    head.push_back(static_cast<char>(std::tolower(content[j])));
  }
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
  if (head.starts_with("<svg") ||
      (head.starts_with("<?xml") && head.find("svg") != std::string::npos)) {
    return "image/svg+xml";
  }
  if (head.starts_with("<?xml")) return "application/xml";
  if (head.starts_with("{") || head.starts_with("[")) return "application/json";
  // Bytes from 0x80 up pass, so UTF-8 counts as text. all_of is true for empty content, which is
  // why emptiness is tested separately.
  const bool text =
      std::all_of(content.begin(), content.begin() + std::min<std::size_t>(content.size(), 512),
                  [](unsigned char c) { return c >= 0x20 || c == '\n' || c == '\r' || c == '\t'; });
  return text && !content.empty() ? "text/plain" : "application/octet-stream";
}

}  // namespace

// The query and fragment are cut before decoding, so an encoded "%3F" stays part of the name.
// "//a%20b.js?v=1" becomes "/a b.js".
std::string assetKey(std::string_view path) {
  auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  std::string decoded = percentDecode(path);
  std::string_view rest = decoded;
  while (rest.starts_with("/")) rest.remove_prefix(1);
  if (rest.empty()) return "/index.html";
  return "/" + std::string(rest);
}

std::string mediaTypeFor(std::string_view name, std::span<const unsigned char> content) {
  static const std::map<std::string, std::string, std::less<>> byExtension = {
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},
      {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
      {"wasm", "application/wasm"}, {"svg", "image/svg+xml"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"ico", "image/x-icon"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},
      {"txt", "text/plain"},        {"pdf", "application/pdf"},
  };
  if (auto it = byExtension.find(lowerExtension(name)); it != byExtension.end()) return it->second;
  return sniff(content);
}

std::vector<unsigned char> brotliDecompress(std::span<const unsigned char> compressed,
                                            std::size_t expectedSize) {
  std::vector<unsigned char> out(expectedSize);
  std::size_t decodedSize = expectedSize;
  // decodedSize goes in as the buffer's capacity and comes back as the bytes written. Longer data
  // fails in the decoder, shorter data fails the size comparison.
  if (BrotliDecoderDecompress(compressed.size(), compressed.data(), &decodedSize, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decodedSize != expectedSize) {
    throw std::runtime_error("embedded asset is corrupt");
  }
  return out;
}

AssetTable::AssetTable(std::span<const EmbeddedAsset> assets,
                       std::function<void(const std::string&)> debugLog)
    : debugLog_(std::move(debugLog)) {
  // If two entries share a path, the later one wins.
  for (const auto& asset : assets) byKey_[asset.path] = &asset;
}

std::optional<Asset> AssetTable::lookup(std::string_view path) const {
  const std::string key = assetKey(path);
  // "/about" tries "/about", "/about.html", "/about/index.html" and then "/index.html". With that
  // last fallback, nullopt is returned only if the table has no "/index.html".
  const std::array<std::string, 4> candidates = {key, key + ".html", key + "/index.html",
                                                 "/index.html"};
  for (const auto& candidate : candidates) {
    auto it = byKey_.find(candidate);
    if (it == byKey_.end()) {
      if (debugLog_) debugLog_("asset " + candidate + " not found");
      continue;
    }
    const EmbeddedAsset& entry = *it->second;
    Asset asset;
    asset.key = candidate;
    asset.bytes = brotliDecompress({entry.compressed, entry.compressedSize}, entry.size);
    // The type follows the candidate found, not the request, so "/about" served from "/about.html"
    // is text/html.
    asset.mediaType = mediaTypeFor(candidate, asset.bytes);
    return asset;
  }
  return std::nullopt;
}

}  // namespace tarnwick::host
