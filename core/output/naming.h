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

}  // namespace tarnwick::output
