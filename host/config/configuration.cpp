/*
 * Fills a Configuration from the build settings, throwing when one fails its check, and answers
 * from it what the page's origin is and which links may be opened.
 */
#include "host/config/configuration.h"

#include "host/config/mail_link.h"

#include <stdexcept>

#include "host/config/build_settings.h"
#include "host/updater/endpoint_url.h"

namespace tarnwick::host {

Configuration buildConfiguration() {
  Configuration config;
  config.version = TARNWICK_VERSION;
  config.identifier = TARNWICK_APP_IDENTIFIER;
  config.updaterEndpoint = TARNWICK_UPDATER_ENDPOINT;
  config.updaterPublicKey = TARNWICK_UPDATER_PUBKEY;
  if (!config.updaterEndpoint.starts_with("https://")) {
    throw std::runtime_error(updater::kInsecureEndpointMessage);
  }
  // Only the length is checked: 152 base64 characters carry at most 114 bytes.
  if (config.updaterPublicKey.size() != 152) {
    throw std::runtime_error("updater public key must be 152 base64 characters");
  }
  if (config.identifier.empty()) throw std::runtime_error("application identifier is empty");
  return config;
}

std::string appOrigin(const Configuration& config) { return config.appScheme + "://localhost"; }

bool openerAllows(const Configuration& config, const std::string& url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  // Has to come before the scope loop, where "mailto:*" would accept whatever follows the colon.
  if (url.starts_with("mailto:") && !isAllowedMailLink(url)) return false;
  for (const auto& pattern : config.openerScope) {
    // The last character is dropped unchecked, so every pattern must end in "*".
    const std::string prefix = pattern.substr(0, pattern.size() - 1);  // drop the "*"
    if (url.size() > prefix.size() && url.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

}  // namespace tarnwick::host
