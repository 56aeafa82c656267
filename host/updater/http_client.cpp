/*
 * Performs one blocking https GET with libcurl and streams the body to the caller.
 * curl_easy_perform calls back into onWrite and onProgress, which share a Transfer on get's stack:
 * the first body byte delivers the head, later bytes go to the chunk handler, and the progress
 * calls watch the pace. Exceptions must not cross libcurl's C frames, so the callbacks store them
 * in the Transfer and get rethrows them afterwards. An HTTP error status is not a failure here; it
 * comes back in the head.
 */
#include "host/updater/http_client.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include <curl/curl.h>

namespace tarnwick::updater {
namespace {

void ensureCurl() {
  // Global initialisation must happen once, before other libcurl use, even when several threads
  // make clients together.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened and an empty one both give an empty string; the constructor
  // relies on this.
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// State of one request, reached by the callbacks through a plain pointer, so it must outlive
// curl_easy_perform. stopped means the head handler declined the body; failure holds an exception
// or a stall and takes precedence over libcurl's own result.
struct Transfer {
  CURL* curl = nullptr;
  const HttpClient::HeadHandler* onHead = nullptr;
  const HttpClient::ChunkHandler* onChunk = nullptr;
  HttpResponseHead head;
  std::uint64_t received = 0;  // body bytes of the final response
  std::optional<PaceWatch> pace;
  std::string url;
  bool headDone = false;
  bool stopped = false;
  std::exception_ptr failure;

  // Returns false when the caller wants no body.
  bool deliverHead() {
    // The head handler runs once; later calls just repeat its answer.
    if (headDone) return !stopped;
    headDone = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    // libcurl reports -1 for an unknown length, and contentLength is then left unset.
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) head.contentLength = static_cast<std::uint64_t>(length);
    if (!(*onHead)(head)) stopped = true;
    return !stopped;
  }
};

// Redirect responses carry their own bodies: only the final response's head counts, so the
// head is taken on the first body byte (or at the end for an empty body).
size_t onWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  try {
    // This error makes libcurl end with CURLE_WRITE_ERROR, both for a declined body and for a
    // handler that threw; get tells them apart by stopped and failure.
    if (!t->deliverHead()) return CURL_WRITEFUNC_ERROR;
    t->received += n;
    (*t->onChunk)({reinterpret_cast<const std::uint8_t*>(data), n});
  } catch (...) {
    t->failure = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// Called often while data flows and about once a second while none does.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->pace) return 0;
  // Nonzero aborts the transfer. The reason is stored first, because libcurl's result would say
  // only that a callback stopped it.
  if (const auto reason = t->pace->observe(t->received, PaceWatch::Clock::now())) {
    t->failure = std::make_exception_ptr(
        TransferStalled("transfer stalled for url (" + t->url + "): " + *reason));
    return 1;
  }
  return 0;
}

}  // namespace

std::string statusText(long status) {
  static const std::map<long, const char*> phrases = {{200, "OK"},
                                                      {201, "Created"},
                                                      {202, "Accepted"},
                                                      {204, "No Content"},
                                                      {206, "Partial Content"},
                                                      {300, "Multiple Choices"},
                                                      {301, "Moved Permanently"},
                                                      {302, "Found"},
                                                      {303, "See Other"},
                                                      {304, "Not Modified"},
                                                      {307, "Temporary Redirect"},
                                                      {308, "Permanent Redirect"},
                                                      {400, "Bad Request"},
                                                      {401, "Unauthorized"},
                                                      {403, "Forbidden"},
                                                      {404, "Not Found"},
                                                      {405, "Method Not Allowed"},
                                                      {408, "Request Timeout"},
                                                      {410, "Gone"},
                                                      {429, "Too Many Requests"},
                                                      {500, "Internal Server Error"},
                                                      {501, "Not Implemented"},
                                                      {502, "Bad Gateway"},
                                                      {503, "Service Unavailable"},
                                                      {504, "Gateway Timeout"}};
  const auto it = phrases.find(status);
  // 404 gives "404 Not Found"; a code outside the table, such as 418, gives just "418".
  return it == phrases.end() ? std::to_string(status) : std::to_string(status) + " " + it->second;
}

HttpClient::HttpClient(std::string userAgent, std::filesystem::path extraCaFile)
    : userAgent_(std::move(userAgent)) {
  ensureCurl();
  if (!extraCaFile.empty()) {
    const std::string extra = readFile(extraCaFile);
    if (extra.empty())
      throw std::runtime_error("cannot read the CA certificate " + extraCaFile.string());
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // The blob set in get replaces libcurl's default CA file, so that file's certificates are
    // joined with the extra ones to keep ordinary servers accepted.
    std::string system = info && info->cainfo ? readFile(info->cainfo) : std::string();
    caBundle_ = system + "\n" + extra;
  }
}

HttpResponseHead HttpClient::get(const std::string& url,
                                 const std::map<std::string, std::string>& headers,
                                 const HeadHandler& onHead, const ChunkHandler& onChunk,
                                 const RequestLimits& limits) const {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw TransportError("error sending request for url (" + url + "): out of memory");
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers)
    list = curl_slist_append(list, (name + ": " + value).c_str());
  // libcurl does not copy the header list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, curl_slist_free_all);

  Transfer t;
  t.curl = curl.get();
  t.onHead = &onHead;
  t.onChunk = &onChunk;
  t.url = url;
  // The pace clock starts here, before connecting, so connection time counts too.
  if (limits.pace.bounded()) t.pace.emplace(limits.pace, PaceWatch::Clock::now());
  // Cleared first, so that a non-empty buffer later means libcurl wrote a detailed message.
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent_.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Plain http is never spoken, not even after a redirect.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A limit of 0 or less leaves libcurl's own default in force.
  if (limits.connectTimeoutMs > 0)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  if (limits.totalTimeoutMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
  if (t.pace) {
    // libcurl makes no progress calls unless this is switched off, and without them a stall would
    // go unnoticed.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  }
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate match the host name, beyond the chain check above.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // "*" matches every host, so proxies from environment variables are ignored too.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // Keeps libcurl from using signals for timeouts, which is unsound in a program with threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (!caBundle_.empty()) {
    // libcurl takes its own copy, so the local blob struct may go out of scope.
    curl_blob blob{const_cast<char*>(caBundle_.data()), caBundle_.size(), CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  }

  const CURLcode rc = curl_easy_perform(c);
  // Order matters: a callback's own exception comes first, then a declined body, which is a normal
  // return, and only then libcurl's errors.
  if (t.failure) std::rethrow_exception(t.failure);
  if (rc == CURLE_WRITE_ERROR && t.stopped) return t.head;
  if (rc != CURLE_OK) {
    const std::string detail = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
    // TLS and protocol refusals get their own exception type, so a caller can tell them from plain
    // network trouble.
    switch (rc) {
      case CURLE_UNSUPPORTED_PROTOCOL:
        throw SecureTransportError("insecure address refused for url (" + url +
                                   "): only https is allowed (" + detail + ")");
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      case CURLE_SSL_INVALIDCERTSTATUS:
      case CURLE_SSL_CRL_BADFILE:
      case CURLE_SSL_ENGINE_INITFAILED:
        throw SecureTransportError("TLS failure for url (" + url + "): " + detail);
      default:
        throw TransportError("error sending request for url (" + url + "): " + detail);
    }
  }
  // With an empty body, such as a 204, onWrite never ran and the handler gets the head here.
  // Otherwise this does nothing.
  t.deliverHead();
  return t.head;
}

}  // namespace tarnwick::updater
