#pragma once
// The page boundary: what counts as the app's own page. Calls, downloads and navigations are
// allowed only from there.
#include <webkit2/webkit2.h>

#include <string>

namespace tarnwick::host::platform {

class PageOrigin {
 public:
  explicit PageOrigin(std::string origin) : origin_(std::move(origin)) {}

  // A URL of the app's origin, or about:blank (the view before its first load).
  bool owns(const std::string& uri) const {
    return uri == origin_ || uri.starts_with(origin_ + "/") || uri == "about:blank";
  }
  // view shows a page that owns() accepts.
  bool shownIn(WebKitWebView* view) const {
    const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
    return shown && owns(shown);
  }
  const std::string& origin() const { return origin_; }
  std::string startUri() const { return origin_ + "/"; }

 private:
  std::string origin_;
};

}  // namespace tarnwick::host::platform
