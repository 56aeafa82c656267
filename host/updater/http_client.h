#pragma once
// HTTPS GET with a streamed body, on libcurl. Only https is spoken, redirects included; TLS
// peers are always verified against the system's trust store.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "host/updater/transfer_pace.h"

namespace tarnwick::updater {

// A request that never got a complete response (no connection, name resolution, TLS, a
// broken stream). what() begins "error sending request for url (<url>)".
class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The peer was reached but not trusted (certificate, handshake), or a redirect led to a
// scheme other than https. Not the same as being offline: what() begins "TLS failure for
// url (<url>)" or "insecure address refused for url (<url>)".
class SecureTransportError : public TransportError {
 public:
  using TransportError::TransportError;
};

// The transfer went on too slowly (see TransferPace); what() begins "transfer stalled for url
// (<url>)".
class TransferStalled : public TransportError {
 public:
  using TransportError::TransportError;
};

// Bounds of one request; zero means none.
struct RequestLimits {
  long connectTimeoutMs = 0;
  long totalTimeoutMs = 0;
  // Bounds on how slowly the body may arrive; ends the transfer with TransferStalled.
  TransferPace pace;
};

struct HttpResponseHead {
  long status = 0;
  std::optional<std::uint64_t> contentLength;  // from "Content-Length", when present
};

class HttpClient {
 public:
  // extraCaFile: a PEM file trusted in addition to the system store. Only tests set it; the
  // production configuration has no way to.
  explicit HttpClient(std::string userAgent, std::filesystem::path extraCaFile = {});

  // Called once when the status line and headers are in; return false to stop the transfer
  // (get() then returns normally). Then onChunk for every piece of the body.
  using HeadHandler = std::function<bool(const HttpResponseHead&)>;
  using ChunkHandler = std::function<void(std::span<const std::uint8_t>)>;

  // Sends GET url with the given headers, following redirects. Throws TransportError, or
  // whatever a handler throws. Returns the response head.
  HttpResponseHead get(const std::string& url, const std::map<std::string, std::string>& headers,
                       const HeadHandler& onHead, const ChunkHandler& onChunk,
                       const RequestLimits& limits = {}) const;

  const std::string& userAgent() const { return userAgent_; }

 private:
  std::string userAgent_;
  std::string caBundle_;  // system bundle plus the extra CA, when one is given
};

// "404 Not Found"; the number alone for statuses without a common phrase.
std::string statusText(long status);

}  // namespace tarnwick::updater
