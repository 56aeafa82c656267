#include "host/platform/app_scheme.h"

#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/platform/content_security_policy.h"
#include "host/platform/freed_memory.h"
#include "host/platform/main_thread.h"

namespace tarnwick::host::platform {
namespace {

// Keeps percent escapes as they are, because commandFromPath decodes the path itself and a second
// decoding would alter names that contain a literal "%". A URI that does not parse, or has no
// path, counts as "/".
std::string uriPath(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return "/";
  std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  return path.empty() ? "/" : path;
}

// Result of readBody. When tooLarge or readError is set, bytes holds only a part of the body, so
// both must be checked before it is used.
struct Body {
  std::vector<std::uint8_t> bytes;
  bool tooLarge = false;
  std::string readError;
};

// Reads and closes the request body, stopping once it passes limit. A declared length within
// the limit is reserved up front: growing a multi-megabyte buffer by doubling copies it and
// leaves every smaller block behind.
Body readBody(GInputStream* stream, std::uint64_t limit, goffset declared) {
  Body body;
  if (declared > 0 && static_cast<std::uint64_t>(declared) <= limit)
    body.bytes.reserve(static_cast<std::size_t>(declared));
  std::vector<std::uint8_t> chunk(1 << 18);
  for (;;) {
    GError* error = nullptr;
    gssize n = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, &error);
    if (n < 0) {
      body.readError = error ? error->message : "read failed";
      if (error) g_error_free(error);
      break;
    }
    if (n == 0) break;
    if (body.bytes.size() + static_cast<std::size_t>(n) > limit) {
      body.tooLarge = true;
      break;
    }
    body.bytes.insert(body.bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  g_input_stream_close(stream, nullptr, nullptr);
  if (body.tooLarge || !body.readError.empty()) std::vector<std::uint8_t>().swap(body.bytes);
  return body;
}

// The request body stream, whose reference the getter hands over (transfer full): taking
// another one would keep the stream, and the whole body WebKit holds for it, for good.
using BodyStream = std::shared_ptr<GInputStream>;
BodyStream takeBodyStream(WebKitURISchemeRequest* request) {
  return BodyStream(webkit_uri_scheme_request_get_http_body(request), [](GInputStream* stream) {
    if (stream) g_object_unref(stream);
  });
}

}  // namespace

void AppScheme::registerOn(WebKitWebContext* context, const std::string& scheme) {
  // Built before the scheme is registered, since finish puts it in the headers of each reply.
  contentSecurityPolicy_ = contentSecurityPolicy(scheme, *setup_.assets);
  // WebKit keeps the bare this pointer for its callbacks, so this object must outlive its use by
  // the context.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), onRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

// A file body is streamed from its own descriptor (the reply keeps the original).
static GInputStream* bodyStream(const Reply& reply, gint64& length) {
  if (reply.file) {
    const int fd = ::dup(reply.file->fd());
    if (fd >= 0) {
      length = static_cast<gint64>(reply.file->size());
      // TRUE hands the duplicate to the stream, which closes it. WebKit reads the stream after
      // finish has returned, so it needs a descriptor that does not depend on the reply.
      return g_unix_input_stream_new(fd, TRUE);
    }
    length = 0;
    return g_memory_input_stream_new();
  }
  // g_bytes_new copies the body, so the stream stays valid once the reply is gone.
  GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  length = static_cast<gint64>(reply.body.size());
  return stream;
}

void AppScheme::finish(WebKitURISchemeRequest* request, const Reply& reply) const {
  gint64 length = 0;
  GInputStream* stream = bodyStream(reply, length);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, reply.mediaType.c_str());
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The headers given here replace WebKit's own, so the media type goes in them too.
  soup_message_headers_append(headers, "Content-Type", reply.mediaType.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Content-Security-Policy", contentSecurityPolicy_.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes ownership of headers, which is why they are not freed below, unlike
  // response and stream.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Finishes on the main thread and drops the reference taken when the request was queued.
void AppScheme::finishLater(WebKitURISchemeRequest* request, Reply reply) const {
  postToMain([this, request, reply = std::move(reply)] {
    finish(request, reply);
    g_object_unref(request);
  });
}

void AppScheme::onRequest(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<AppScheme*>(data)->handle(request);
}

void AppScheme::handle(WebKitURISchemeRequest* request) {
  const std::string path = uriPath(webkit_uri_scheme_request_get_uri(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (auto command = commandFromPath(path)) {
    // These refusals are finished right here on the main thread, so they need no extra reference
    // to the request.
    if (!method || std::string_view(method) != "POST") {
      finish(request, Reply::error(405, "IPC requests must be POST"));
      return;
    }
    if (!fromOwnPage(request)) {
      setup_.log("IPC refused: " + *command + " from outside the app's own page");
      finish(request, Reply::error(403, *command + " not allowed from this page"));
      return;
    }
    handleIpc(request, *command);
    return;
  }
  // Keeps the request alive after this callback returns; finishLater drops the reference on both
  // the success and the error path.
  g_object_ref(request);
  pool_.submit([this, request, path] {
    Reply reply;
    try {
      if (auto asset = setup_.assets->lookup(path)) {
        reply.mediaType = asset->mediaType;
        reply.body.assign(asset->bytes.begin(), asset->bytes.end());
      } else {
        reply = Reply::error(404, "not found: " + path);
      }
    } catch (const std::exception& e) {
      reply = Reply::error(500, e.what());
    }
    finishLater(request, std::move(reply));
  });
}

// Only our own view, showing our own page in its main frame, may call commands; a frame of
// another origin inside it gives itself away by its Origin header.
bool AppScheme::fromOwnPage(WebKitURISchemeRequest* request) const {
  WebKitWebView* view = window_.view();
  WebKitWebView* caller = webkit_uri_scheme_request_get_web_view(request);
  if (!caller || caller != view) return false;
  const char* shown = webkit_web_view_get_uri(view);
  // about:blank is ruled out by name, whatever origin_ says about it, since a blank view is not
  // showing the app's page.
  if (!shown || !origin_.owns(shown) || std::string_view(shown) == "about:blank") return false;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    // Only an Origin header that is present and different refuses the call; without one, the
    // checks on the view and its address decide.
    if (origin && origin_.origin() != origin) return false;
  }
  return true;
}

void AppScheme::handleIpc(WebKitURISchemeRequest* request, const std::string& command) {
  CommandRouter::Route route;
  try {
    route = setup_.router->resolve(command);
  } catch (const IpcError& e) {
    finish(request, Reply::error(403, e.what()));
    return;
  }
  std::optional<std::string> argsHeader, filesHeader;
  goffset declared = -1;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* v = soup_message_headers_get_one(headers, kArgsHeader.data())) argsHeader = v;
    if (const char* v = soup_message_headers_get_one(headers, kFilesHeader.data())) filesHeader = v;
    declared = soup_message_headers_get_content_length(headers);
  }
  const std::uint64_t limit = setup_.maxRequestBody;
  if (declared > 0 && static_cast<std::uint64_t>(declared) > limit) {
    finish(request, Reply::error(413, bodyTooLargeMessage(limit)));
    return;
  }
  BodyStream stream = takeBodyStream(request);
  g_object_ref(request);
  // The body is read on the pool, never on the main thread.
  pool_.submit([this, request, stream = std::move(stream), limit, declared,
                route = std::move(route), command, argsHeader, filesHeader]() mutable {
    Body body;
    if (stream) {
      body = readBody(stream.get(), limit, declared);
      stream.reset();
    }
    if (body.tooLarge) return finishLater(request, Reply::error(413, bodyTooLargeMessage(limit)));
    if (!body.readError.empty()) {
      return finishLater(request, Reply::error(400, "cannot read the request: " + body.readError));
    }
    const bool large = body.bytes.size() >= kLargeRequestBytes;
    auto ipc = std::make_shared<IpcRequest>();
    try {
      *ipc = decodeRequest(command, argsHeader, filesHeader, std::move(body.bytes));
    } catch (const std::exception& e) {
      return finishLater(request, Reply::error(400, e.what()));
    }
    // The request's bytes go as soon as its handler is done, before the reply is sent.
    auto runIt = [this, route, ipc]() mutable {
      HostContext context(*setup_.events, runOnMainSync);
      Reply reply = CommandRouter::run(route, *ipc, context);
      ipc.reset();
      return reply;
    };
    ipc.reset();
    if (route.thread == HandlerThread::Main) {
      postToMain([this, request, large, runIt = std::move(runIt)]() mutable {
        finish(request, runIt());
        g_object_unref(request);
        if (large) returnFreedMemorySoon();
      });
    } else {
      finishLater(request, runIt());
      if (large) returnFreedMemorySoon();
    }
  });
}

}  // namespace tarnwick::host::platform
