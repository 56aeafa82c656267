#pragma once
// Content streams written again in fewer bytes, drawing exactly what they drew: the same
// tokens with the fewest separators, numbers without redundant digits, strings in their
// shorter form, comments dropped, and q ... Q pairs holding only state changes removed.
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tarnwick::pdf {

// nullopt when the stream holds something the tokenizer cannot read; it is then kept as it is.
// With `names`, every name the stream holds is added to it (resources are used by name).
std::optional<std::string> tidyContentStream(std::string_view content,
                                             std::set<std::string>* names = nullptr);

}  // namespace tarnwick::pdf
