#pragma once
// Internal to core/pdf: a few entries of a dictionary, or an array of references, read from
// an object's text without building the object. For the page-tree walk of
// structure_reading.cpp, which reads thousands of small nodes and needs two keys of each.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::pdf {

struct ObjectReference {
  int number = 0;
  int generation = 0;
  bool operator==(const ObjectReference&) const = default;
};

struct ScannedValue {
  enum class Kind { Null, Name, Reference, ReferenceArray, Other };
  Kind kind = Kind::Other;
  std::string name;                         // Name: without the slash
  ObjectReference reference;                // Reference
  std::vector<ObjectReference> references;  // ReferenceArray: every item a reference
};

// The values of the wanted keys of the dictionary that text holds (keys absent from it are
// absent from the result). Unset when the text is not one dictionary in plain syntax: a
// name with a # escape, a key given twice, unbalanced delimiters, anything after it.
std::optional<std::map<std::string, ScannedValue>> scanDictionary(
    std::string_view text, const std::vector<std::string_view>& wanted);

// text as one value (for an indirect /Kids array).
std::optional<ScannedValue> scanValue(std::string_view text);

// The text of object `number generation` written at offset in a file ("N G obj ... endobj"),
// without the header and the endobj. Unset when the header differs or the object is a stream.
std::optional<std::string_view> indirectObjectText(std::string_view file, std::uint64_t offset,
                                                   ObjectReference expected);

}  // namespace tarnwick::pdf
