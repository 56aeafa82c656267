/*
 * Reads PDF object syntax straight from text, without building objects. A Scanner cuts the text
 * into tokens, and two mutually recursive functions consume them: one for a value, one for the
 * pairs of a dictionary. Values of no interest are still parsed in full, since that is how the
 * position gets past them. Whatever falls outside the plain syntax throws Malformed, which the
 * three public functions turn into an unset result, so the caller can fall back on the full
 * parser.
 */
#include "core/pdf/object_text_scan.h"

#include <charconv>

namespace tarnwick::pdf {
namespace {

// Deeper nesting is left to the full parser.
constexpr int kMaxNesting = 64;

bool isSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool isDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

// `text` is a view into the scanned text, without the slash for a Name; `integer` counts only when
// the kind is Integer.
struct Token {
  enum class Kind { End, DictOpen, DictClose, ArrayOpen, ArrayClose, Name, Integer, Other, Word };
  Kind kind = Kind::End;
  std::string_view text;
  long long integer = 0;
};

struct Malformed {};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  std::size_t position() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos; }

  // Returns End once the text is used up, however often it is called. The two-character tokens are
  // tested before the single `<` and `>`, or a dictionary would be taken for a hex string.
  Token next() {
    skipSpace();
    Token t;
    if (pos_ >= s_.size()) return t;
    const std::size_t start = pos_;
    const char c = s_[pos_];
    if (c == '<' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '<') {
      pos_ += 2;
      t.kind = Token::Kind::DictOpen;
    } else if (c == '>' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') {
      pos_ += 2;
      t.kind = Token::Kind::DictClose;
    } else if (c == '[') {
      ++pos_;
      t.kind = Token::Kind::ArrayOpen;
    } else if (c == ']') {
      ++pos_;
      t.kind = Token::Kind::ArrayClose;
    } else if (c == '(') {
      literalString();
      t.kind = Token::Kind::Other;
    } else if (c == '<') {
      const std::size_t close = s_.find('>', pos_);
      if (close == std::string_view::npos) throw Malformed{};
      pos_ = close + 1;
      t.kind = Token::Kind::Other;
    } else if (c == '/') {
      ++pos_;
      while (pos_ < s_.size() && !isSpace(s_[pos_]) && !isDelimiter(s_[pos_])) ++pos_;
      t.kind = Token::Kind::Name;
      t.text = s_.substr(start + 1, pos_ - start - 1);
      // An escaped name can spell a wanted key differently: /K#69ds is /Kids. Refusing it keeps
      // the plain comparison in dictionary() from missing one.
      if (t.text.find('#') != std::string_view::npos) throw Malformed{};
      return t;
    } else if (isDelimiter(c)) {
      throw Malformed{};  // ')', '>', braces
    } else {
      while (pos_ < s_.size() && !isSpace(s_[pos_]) && !isDelimiter(s_[pos_])) ++pos_;
      t.text = s_.substr(start, pos_ - start);
      const char* first = t.text.data();
      const char* last = first + t.text.size();
      // from_chars does not accept a leading plus sign, though PDF numbers may have one.
      if (*first == '+') ++first;
      auto [end, error] = std::from_chars(first, last, t.integer);
      // The whole word must be consumed: "12" is an Integer, while "1.5" stops at the point and
      // becomes a Word. So does a number too large for long long.
      t.kind = error == std::errc() && end == last ? Token::Kind::Integer : Token::Kind::Word;
      return t;
    }
    t.text = s_.substr(start, pos_ - start);
    return t;
  }

 private:
  void skipSpace() {
    while (pos_ < s_.size()) {
      if (isSpace(s_[pos_])) {
        ++pos_;
      } else if (s_[pos_] == '%') {
        while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  // Starts on the opening parenthesis, which brings depth to 1. A backslash skips the character
  // after it, so in "(a(b)\))" the depth goes 1, 2, 1, the escaped parenthesis is passed over, and
  // the last one ends the string.
  void literalString() {
    int depth = 0;
    for (; pos_ < s_.size(); ++pos_) {
      const char c = s_[pos_];
      if (c == '\\') {
        ++pos_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        ++pos_;
        return;
      }
    }
    throw Malformed{};
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// Keeps both halves of a reference within int, which value() casts them to.
bool isReferencePart(long long v) { return v >= 0 && v <= 0x7fffffff; }

// Declared ahead because dictionary() and value() call each other.
ScannedValue value(Scanner& in, const Token& first, int depth);

// After `<<`: key and value pairs up to `>>`; the wanted ones are kept.
void dictionary(Scanner& in, int depth, const std::vector<std::string_view>* wanted,
                std::map<std::string, ScannedValue>* out) {
  if (depth > kMaxNesting) throw Malformed{};
  for (;;) {
    const Token key = in.next();
    if (key.kind == Token::Kind::DictClose) return;
    if (key.kind != Token::Kind::Name) throw Malformed{};
    // Parsed for unwanted keys too, to reach the next key. A key with no value meets `>>` here,
    // which value() rejects.
    ScannedValue v = value(in, in.next(), depth + 1);
    if (!wanted) continue;
    for (std::string_view w : *wanted) {
      if (w != key.text) continue;
      // A wanted key given twice is ambiguous, so the text is refused rather than one of the two
      // picked.
      if (!out->emplace(std::string(key.text), std::move(v)).second) throw Malformed{};
      break;
    }
  }
}

ScannedValue value(Scanner& in, const Token& first, int depth) {
  if (depth > kMaxNesting) throw Malformed{};
  ScannedValue v;
  switch (first.kind) {
    case Token::Kind::Name:
      v.kind = ScannedValue::Kind::Name;
      v.name = std::string(first.text);
      return v;
    case Token::Kind::Integer: {
      // An integer may begin a reference, which takes two more tokens to tell. In "[4 3 0 R]" the
      // 4 is followed by 3 and 0, not by R, so the scanner returns to just after the 4 and then
      // reads 3 0 R as a reference.
      const std::size_t back = in.position();
      const Token generation = in.next();
      if (generation.kind == Token::Kind::Integer) {
        const Token r = in.next();
        if (r.kind == Token::Kind::Word && r.text == "R") {
          if (!isReferencePart(first.integer) || !isReferencePart(generation.integer))
            throw Malformed{};
          v.kind = ScannedValue::Kind::Reference;
          v.reference = {int(first.integer), int(generation.integer)};
          return v;
        }
      }
      in.seek(back);
      return v;
    }
    case Token::Kind::Word:
      if (first.text == "null") {
        v.kind = ScannedValue::Kind::Null;
        return v;
      }
      // A number with a fraction, or a boolean; any other keyword has no place here.
      if (first.text == "true" || first.text == "false" ||
          first.text.find_first_not_of("+-.0123456789") == std::string_view::npos)
        return v;
      throw Malformed{};
    case Token::Kind::Other:
      return v;
    case Token::Kind::ArrayOpen: {
      // An empty array stays a ReferenceArray with no items. One item of another kind makes the
      // whole array Other, as in "[3 0 R 7]", but the loop runs on to find the closing bracket.
      v.kind = ScannedValue::Kind::ReferenceArray;
      for (Token t = in.next(); t.kind != Token::Kind::ArrayClose; t = in.next()) {
        if (t.kind == Token::Kind::End) throw Malformed{};
        ScannedValue item = value(in, t, depth + 1);
        if (item.kind == ScannedValue::Kind::Reference)
          v.references.push_back(item.reference);
        else
          v.kind = ScannedValue::Kind::Other;
      }
      if (v.kind == ScannedValue::Kind::Other) v.references.clear();
      return v;
    }
    case Token::Kind::DictOpen:
      // No wanted list is passed down, so a wanted key inside a nested dictionary is not mistaken
      // for one of the outer dictionary.
      dictionary(in, depth, nullptr, nullptr);
      return v;
    default:
      throw Malformed{};
  }
}

}  // namespace

// Wanted names are given without the slash, as the tokens hold them.
std::optional<std::map<std::string, ScannedValue>> scanDictionary(
    std::string_view text, const std::vector<std::string_view>& wanted) {
  try {
    Scanner in(text);
    if (in.next().kind != Token::Kind::DictOpen) return std::nullopt;
    std::map<std::string, ScannedValue> out;
    dictionary(in, 0, &wanted, &out);
    if (in.next().kind != Token::Kind::End) return std::nullopt;
    return out;
  } catch (const Malformed&) {
    return std::nullopt;
  }
}

std::optional<ScannedValue> scanValue(std::string_view text) {
  try {
    Scanner in(text);
    // Empty text gives an End token, which value() refuses, so the result is unset.
    ScannedValue v = value(in, in.next(), 0);
    if (in.next().kind != Token::Kind::End) return std::nullopt;
    return v;
  } catch (const Malformed&) {
    return std::nullopt;
  }
}

std::optional<std::string_view> indirectObjectText(std::string_view file, std::uint64_t offset,
                                                   ObjectReference expected) {
  // Checked before the cast below, so the offset is known to fit std::size_t.
  if (offset >= file.size()) return std::nullopt;
  try {
    Scanner in(file);
    in.seek(std::size_t(offset));
    const Token number = in.next(), generation = in.next(), obj = in.next();
    if (number.kind != Token::Kind::Integer || number.integer != expected.number ||
        generation.kind != Token::Kind::Integer || generation.integer != expected.generation ||
        obj.kind != Token::Kind::Word || obj.text != "obj")
      return std::nullopt;
    const std::size_t start = in.position();
    // The value itself is dropped; parsing it only finds where the object ends. For "5 0 obj 42
    // endobj" the lookahead after 42 is undone, so the returned view is " 42".
    value(in, in.next(), 0);
    const std::size_t end = in.position();
    const Token close = in.next();
    // After a stream's dictionary comes the word "stream", so streams end here. The returned view
    // points into `file` and is valid only as long as that is.
    if (close.kind != Token::Kind::Word || close.text != "endobj") return std::nullopt;
    return file.substr(start, end - start);
  } catch (const Malformed&) {
    return std::nullopt;
  }
}

}  // namespace tarnwick::pdf
