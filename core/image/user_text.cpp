/*
 * Splits a failure message at its parenthesised groups and drops those that carry an engine mark.
 * When something was dropped, the whole original message goes to the process-wide sink, and the
 * caller gets back the shortened sentence.
 */
#include "core/image/user_text.h"

#include <array>
#include <utility>

namespace tarnwick::image {
namespace {

// Empty until setFailureDetailSink fills it, and while it is empty reportFailureDetail discards
// the text.
std::function<void(std::string_view)> detailSink;

// Marks of text that is the engine's or a parser's rather than ours.
bool isEngineDetail(std::string_view text) {
  // Matching is by case-sensitive substring, so our own parentheses must avoid these marks: "(1/2
  // done)" would be dropped for its slash.
  static constexpr std::array<std::string_view, 12> kMarks = {
      "`",     "@",         "/",     "magick", "Magick", "delegate",
      "error", "exception", "Error", "domain", "coder",  "policy",
  };
  for (std::string_view mark : kMarks) {
    if (text.find(mark) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string userSentence(std::string_view message) {
  std::string out;
  bool dropped = false;
  std::size_t at = 0;
  while (at < message.size()) {
    const std::size_t open = message.find(" (", at);
    if (open == std::string_view::npos) {
      out.append(message.substr(at));
      break;
    }
    // The group runs to its matching parenthesis (or the end of the text).
    std::size_t close = open + 2;
    // Counting depth keeps nested groups whole: in " (a (b) c)" the first ")" only returns depth
    // to 1. On exit close is one past the match.
    for (int depth = 1; close < message.size() && depth > 0; ++close) {
      if (message[close] == '(') ++depth;
      if (message[close] == ')') --depth;
    }
    const std::string_view group = message.substr(open, close - open);
    out.append(message.substr(at, open - at));
    if (isEngineDetail(group)) {
      dropped = true;
    } else {
      out.append(group);
    }
    at = close;
  }
  if (dropped) reportFailureDetail(message);
  // A message that was nothing but a dropped group, or was empty to begin with, still yields a
  // sentence.
  if (out.empty()) return "The image could not be processed";
  return out;
}

void reportFailureDetail(std::string_view message) {
  if (detailSink) detailSink(message);
}

void setFailureDetailSink(std::function<void(std::string_view message)> sink) {
  detailSink = std::move(sink);
}

}  // namespace tarnwick::image
