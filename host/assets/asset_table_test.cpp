/*
 * Exercises the asset table against small tables compressed on the spot: key fallbacks with their
 * logged misses, the empty result, media types and a corrupt entry. The fixture owns the strings
 * and compressed blobs that its entries point to, so it has to outlive the table built on it.
 */
#include "host/assets/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <list>

namespace tarnwick::host {
namespace {

// A table made in the test: brotli-compressed like the generated one.
struct Fixture {
  // Lists keep their elements in place as they grow. The entries hold raw pointers into them, and
  // a vector of strings could move short ones and leave those pointers dangling.
  std::list<std::string> paths;
  std::list<std::vector<unsigned char>> blobs;
  std::vector<EmbeddedAsset> entries;
  void add(const std::string& path, const std::string& content) {
    // Holds the buffer capacity before the call and the compressed length after it, which the
    // resize then applies.
    std::size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
    std::vector<unsigned char> out(size);
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const uint8_t*>(content.data()), &size, out.data());
    out.resize(size);
    paths.push_back(path);
    blobs.push_back(std::move(out));
    entries.push_back(
        {paths.back().c_str(), blobs.back().data(), blobs.back().size(), content.size()});
  }
};

TEST(AssetTable, LookupFallbacksAndDebugLog) {
  Fixture f;
  f.add("/index.html", "<!doctype html><title>boot</title>");
  f.add("/assets/index-abc123.css", "body{}");
  f.add("/about.html", "<html>about</html>");
  f.add("/docs/index.html", "<html>docs</html>");
  std::vector<std::string> misses;
  // All files are added before this point, because the table points into the entries vector and a
  // later add could reallocate it.
  AssetTable table(f.entries, [&](const std::string& line) { misses.push_back(line); });

  // The misses are the keys tried before the hit: "/docs" fails as "/docs" and "/docs.html", so it
  // logs 2.
  struct Case {
    const char* path;
    const char* key;
    std::size_t misses;
  } cases[] = {
      {"/", "/index.html", 0},
      {"", "/index.html", 0},
      {"/assets/index-abc123.css?v=1#x", "/assets/index-abc123.css", 0},
      {"/about", "/about.html", 1},
      {"/docs", "/docs/index.html", 2},
      {"/tools/anything", "/index.html", 3},
      {"/assets/missing.js", "/index.html", 3},
      {"/assets/index%2Dabc123.css", "/assets/index-abc123.css", 0},
  };
  for (const auto& c : cases) {
    misses.clear();
    auto asset = table.lookup(c.path);
    ASSERT_TRUE(asset) << c.path;
    EXPECT_EQ(asset->key, c.key) << c.path;
    EXPECT_EQ(misses.size(), c.misses) << c.path;
  }
  const auto boot = table.lookup("/tools/x");
  EXPECT_EQ(std::string(boot->bytes.begin(), boot->bytes.end()),
            "<!doctype html><title>boot</title>");
}

// Without "/index.html" the last fallback misses too, and the lookup returns nothing.
TEST(AssetTable, NothingWithoutIndex) {
  Fixture f;
  f.add("/a.js", "x");
  AssetTable table(f.entries);
  EXPECT_FALSE(table.lookup("/b.js"));
}

// Named extensions are paired with empty content to show that the name alone decides;
// "/assets/blob" has none, so its bytes decide.
TEST(AssetTable, MediaTypesByExtensionThenContent) {
  auto bytes = [](std::string_view s) { return std::vector<unsigned char>(s.begin(), s.end()); };
  struct Case {
    const char* name;
    std::string content;
    const char* type;
  } cases[] = {
      {"/index.html", "", "text/html"},
      {"/assets/a.js", "", "text/javascript"},
      {"/assets/worker.mjs", "", "text/javascript"},
      {"/assets/index.CSS", "", "text/css"},
      {"/assets/magick.wasm", "", "application/wasm"},
      {"/assets/blob", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
      {"/assets/blob", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/assets/blob", "  <!DOCTYPE html><html>", "text/html"},
      {"/assets/blob", "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
      {"/assets/blob", "{\"a\":1}", "application/json"},
      {"/assets/blob", "plain words", "text/plain"},
      {"/assets/blob", std::string("\x01\x02\x03", 3), "application/octet-stream"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mediaTypeFor(c.name, bytes(c.content)), c.type) << c.name << " " << c.content;
  }
}

// The key is found, so the failure comes from decompression and must surface as an exception, not
// as a miss.
TEST(AssetTable, CorruptEntryIsAnError) {
  static const unsigned char junk[] = {1, 2, 3, 4};
  EmbeddedAsset entry{"/index.html", junk, sizeof junk, 10};
  AssetTable table({&entry, 1});
  EXPECT_THROW(table.lookup("/"), std::runtime_error);
}

}  // namespace
}  // namespace tarnwick::host
