/*
 * Sorts the arguments of one launch into files to open, each with either a path or a sentence
 * saying why there is none. launchFiles drops what names no file, then lets hasScheme decide: a
 * URI goes through fileUriPath, and the rest is a path, joined to the working directory when
 * relative. The work is on text alone, so a returned path may name nothing on disk.
 */
#include "host/services/launch_files.h"

#include <strings.h>

#include <cctype>

#include "host/text/text_codec.h"

namespace tarnwick::host {
namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// "scheme:" at the start (RFC 3986 letters); a bare path never has one before its first "/".
bool hasScheme(std::string_view arg) {
  const auto colon = arg.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(arg[0]))) return false;
  // A "/" before the colon fails this test, so "a/b:/c" stays a path.
  for (char c : arg.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  // "notes:2024.png" is a file name; a URI goes on with "//" or, for file:, a "/".
  return arg.substr(colon + 1).starts_with("/");
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

std::optional<std::filesystem::path> fileUriPath(std::string_view uri) {
  if (!startsWithNoCase(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // The length test is needed because startsWithNoCase compares a prefix only: "localhost.evil"
    // would pass without it.
    if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) {
      return std::nullopt;
    }
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with("/")) return std::nullopt;
  // A file manager escapes "?" and "#" in names; raw ones would be a query or fragment.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') continue;
    // Both digits must lie inside the text: in "/a%4" the "%" is at 2 and the size is 4, so 2 + 2
    // >= 4 refuses it.
    if (i + 2 >= rest.size() || !isHex(rest[i + 1]) || !isHex(rest[i + 2])) return std::nullopt;
    const std::string_view escape = rest.substr(i + 1, 2);
    // Checked before decoding, when an escaped slash can still be told from a real separator.
    // "%252f" passes, since its escape is "25", and decodes to the text "%2f".
    if (escape == "00" || startsWithNoCase(escape, "2f")) return std::nullopt;
  }
  return std::filesystem::path(percentDecode(rest));
}

std::vector<LaunchFile> launchFiles(const std::vector<std::string>& args,
                                    const std::filesystem::path& workingDirectory,
                                    const std::function<bool(std::string_view)>& isOwnLink) {
  std::vector<LaunchFile> files;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty()) continue;
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.front() == '-') continue;
    // An empty isOwnLink is allowed and means no argument is a link; calling it unchecked would
    // throw.
    if (isOwnLink && isOwnLink(arg)) continue;
    LaunchFile file{{}, lossyUtf8(arg), {}};
    if (hasScheme(arg)) {
      if (auto path = fileUriPath(arg)) {
        file.path = std::move(*path);
      } else {
        file.refusal = startsWithNoCase(arg, "file:") ? "it is not a file on this computer"
                                                      : "only files on this computer can be opened";
      }
    } else if (std::filesystem::path(arg).is_absolute()) {
      file.path = arg;
    } else if (workingDirectory.is_absolute()) {
      file.path = workingDirectory / arg;
    } else {
      file.refusal = "the folder it was given from is not known";
    }
    // A path ending in "/" has no file name, so "/tmp/" keeps the whole argument as its shown
    // text.
    if (!file.path.empty() && file.path.has_filename()) {
      file.shown = lossyUtf8(file.path.filename().string());
    }
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace tarnwick::host
