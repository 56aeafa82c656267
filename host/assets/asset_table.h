#pragma once
// Serving the embedded front end: a request path is mapped to a table key with the fallbacks
// that let the single-page router handle unknown paths, then decompressed.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/assets/embedded_asset.h"

namespace tarnwick::host {

struct Asset {
  std::string key;  // the table key that answered
  std::string mediaType;
  std::vector<unsigned char> bytes;
};

class AssetTable {
 public:
  // debugLog receives one line per missed key; it may be empty.
  explicit AssetTable(std::span<const EmbeddedAsset> assets,
                      std::function<void(const std::string&)> debugLog = {});

  // path is a request path (query and fragment are ignored, percent escapes decoded).
  // Tries the key, key + ".html", key + "/index.html", then "/index.html".
  // Returns nullopt when every fallback misses. Throws std::runtime_error on a corrupt entry.
  std::optional<Asset> lookup(std::string_view path) const;

  std::size_t size() const { return byKey_.size(); }

 private:
  std::map<std::string, const EmbeddedAsset*, std::less<>> byKey_;
  std::function<void(const std::string&)> debugLog_;
};

// The key for a request path: "" and "/" give "/index.html"; query and fragment dropped.
std::string assetKey(std::string_view path);

// Media type from the name's extension, else from the first bytes of the content.
std::string mediaTypeFor(std::string_view name, std::span<const unsigned char> content);

// Brotli round trip used by the generator and the table.
std::vector<unsigned char> brotliDecompress(std::span<const unsigned char> compressed,
                                            std::size_t expectedSize);

}  // namespace tarnwick::host
