#pragma once
// One front-end file compiled into the executable, brotli-compressed, keyed by its
// absolute path ("/index.html", "/assets/index-3f9a1c.js").
#include <cstddef>
#include <span>

namespace tarnwick::host {

struct EmbeddedAsset {
  const char* path;
  const unsigned char* compressed;
  std::size_t compressedSize;
  std::size_t size;  // decompressed
};

// The table the build generated from frontend/dist (host/assets/embed_assets.cpp writes it).
std::span<const EmbeddedAsset> embeddedAssets();

}  // namespace tarnwick::host
