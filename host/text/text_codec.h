#pragma once
// Small text decoders shared by the host's own parsers (request paths, shell output,
// single-instance messages).
#include <string>
#include <string_view>

namespace tarnwick::host {

// Decodes %XX escapes (either hex case); a "%" not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text);

// Replaces every byte that does not start a well-formed UTF-8 sequence (overlong forms and
// surrogates included) with U+FFFD.
std::string lossyUtf8(std::string_view bytes);

// True when the text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

}  // namespace tarnwick::host
