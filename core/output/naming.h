#pragma once
// Suggested names of outputs.
#include <string>
#include <string_view>

namespace tarnwick::output {

// The name without its last dot-separated segment; "" when the name has no dot.
std::string baseName(std::string_view fileName);

// Every UTF-16 code unit that is not an ASCII letter, digit, ".", "_" or "-" becomes "_"
// (a character outside the BMP therefore becomes "__").
std::string sanitizeFileName(std::string_view name);

// sanitizeFileName(baseName(input) + ("-" + suffix if any) + "." + extension).
std::string outputFileName(std::string_view inputName, std::string_view extension,
                           std::string_view suffix = {});

// The output target of the drawing-surface tools, which keep the input's own format.
struct SameFormatTarget {
  std::string stem;       // the name without "." + extension (compared without case)
  std::string extension;  // lower case; "png" when the name has none
  std::string mediaType;  // "image/jpeg" for "jpg", else "image/" + extension ("image/tif")
};

// Splits an input name as the rotate, crop, filter and watermark tools name their outputs.
// The name is not sanitised: "photo.JPG" gives {"photo", "jpg", "image/jpeg"}.
SameFormatTarget sameFormatTarget(std::string_view fileName);

}  // namespace tarnwick::output
