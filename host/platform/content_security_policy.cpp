/*
 * Builds the policy text from the scheme name and the inline scripts found in /index.html. Each
 * script without a src attribute is hashed, and the hashes join the scheme as allowed script
 * sources. If the page is not found, no hashes are added.
 */
#include "host/platform/content_security_policy.h"

#include <glib.h>

namespace tarnwick::host::platform {
namespace {

// "'sha256-…'" of an inline script's text.
std::string scriptHash(const std::string& body) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(body.data()),
                    static_cast<gssize>(body.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* encoded = g_base64_encode(digest, length);
  std::string hash = std::string("'sha256-") + encoded + "'";
  g_free(encoded);
  return hash;
}

}  // namespace

std::string contentSecurityPolicy(const std::string& scheme, const AssetTable& assets) {
  std::string hashes;
  if (auto index = assets.lookup("/index.html")) {
    const std::string html(index->bytes.begin(), index->bytes.end());
    // For "<script>a()</script>" pos is 0, close 7 and end 11, so the three characters from 8 are
    // hashed. The search resumes at the closing tag, which does not match "<script".
    for (std::size_t pos = 0; (pos = html.find("<script", pos)) != std::string::npos;) {
      const std::size_t close = html.find('>', pos);
      const std::size_t end = html.find("</script>", close);
      if (close == std::string::npos || end == std::string::npos) break;
      const std::string attributes = html.substr(pos, close - pos);
      if (attributes.find(" src=") == std::string::npos) {
        hashes += " " + scriptHash(html.substr(close + 1, end - close - 1));
      }
      pos = end;
    }
  }
  const std::string self = scheme + ":";
  return "default-src 'none'; script-src " + self + hashes + "; style-src " + self +
         " 'unsafe-inline'; img-src " + self + " blob: data:; font-src " + self +
         " data:; connect-src " + self + " blob: data:; media-src " + self +
         " blob:; frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'; "
         "base-uri 'none'; form-action 'none'";
}

}  // namespace tarnwick::host::platform
