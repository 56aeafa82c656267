#include "core/pdf/content_tidy.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

namespace tarnwick::pdf {
namespace {

using Token = QPDFTokenizer::Token;

// An integer or real written without a sign it does not need, leading zeros, trailing
// fraction zeros or an empty fraction: the same value, as every reader parses it.
std::string shortestNumber(const std::string& written) {
  std::size_t i = 0;
  bool negative = false;
  if (i < written.size() && (written[i] == '+' || written[i] == '-'))
    negative = written[i++] == '-';
  std::string whole, fraction;
  while (i < written.size() && written[i] != '.') whole += written[i++];
  if (i < written.size()) fraction = written.substr(i + 1);
  const auto wholeStart = whole.find_first_not_of('0');
  whole = wholeStart == std::string::npos ? "" : whole.substr(wholeStart);
  const auto fractionEnd = fraction.find_last_not_of('0');
  fraction = fractionEnd == std::string::npos ? "" : fraction.substr(0, fractionEnd + 1);
  if (whole.empty() && fraction.empty()) return "0";
  std::string out = negative ? "-" : "";
  out += whole;
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

bool isDigits(const std::string& s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Only plain decimal forms are rewritten; anything else a lenient reader accepted stays.
std::string numberText(const Token& t) {
  const std::string& raw = t.getRawValue();
  const std::size_t start = !raw.empty() && (raw[0] == '+' || raw[0] == '-') ? 1 : 0;
  const std::size_t dot = raw.find('.');
  const bool plain = dot == std::string::npos
                         ? raw.size() > start && isDigits(raw, start)
                         : raw.find('.', dot + 1) == std::string::npos &&
                               isDigits(raw.substr(0, dot), start) && isDigits(raw, dot + 1) &&
                               raw.size() > start + 1;
  return plain ? shortestNumber(raw) : raw;
}

// A string as a literal with only what must be escaped (backslash, parentheses and CR,
// which a reader would turn into LF), or as hex when that is shorter.
std::string stringText(const std::string& value) {
  std::string literal = "(";
  for (char c : value) {
    if (c == '\\' || c == '(' || c == ')') {
      literal += '\\';
      literal += c;
    } else if (c == '\r') {
      literal += "\\r";
    } else {
      literal += c;
    }
  }
  literal += ')';
  if (literal.size() <= value.size() * 2 + 2) return literal;
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex = "<";
  for (unsigned char c : value) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex + ">";
}

// Tokens that end, or start, with a regular character need a separator between them.
bool endsRegular(QPDFTokenizer::token_type_e t) {
  using T = QPDFTokenizer;
  return t == T::tt_integer || t == T::tt_real || t == T::tt_bool || t == T::tt_null ||
         t == T::tt_word || t == T::tt_name;
}
bool startsRegular(QPDFTokenizer::token_type_e t) {
  using T = QPDFTokenizer;
  return t == T::tt_integer || t == T::tt_real || t == T::tt_bool || t == T::tt_null ||
         t == T::tt_word;
}

// Operators that only change the graphics state, which the Q of an enclosing q restores.
bool changesStateOnly(const std::string& op) {
  static constexpr std::array<std::string_view, 24> ops = {
      "cm", "w", "J", "j",  "M",  "d",  "ri",  "i",  "gs",  "g",  "G",  "rg",
      "RG", "k", "K", "cs", "CS", "sc", "scn", "SC", "SCN", "Tc", "Tw", "Tz"};
  static constexpr std::array<std::string_view, 4> text = {"TL", "Tf", "Ts", "Tr"};
  for (auto o : ops)
    if (op == o) return true;
  for (auto o : text)
    if (op == o) return true;
  return false;
}

// The bytes an unfiltered inline image holds, from its dictionary's tokens. nullopt when it is
// filtered or its size cannot be told: then where its data ends is a guess, and the stream is
// better kept as it came.
std::optional<std::size_t> inlineImageBytes(const std::vector<Token>& dict) {
  long long width = 0, height = 0, bits = 0;
  int components = 0;
  bool mask = false;
  for (std::size_t i = 0; i + 1 < dict.size(); ++i) {
    if (dict[i].getType() != QPDFTokenizer::tt_name) continue;
    const std::string key = dict[i].getValue();
    const Token& v = dict[i + 1];
    auto number = [&] {
      return v.getType() == QPDFTokenizer::tt_integer ? std::atoll(v.getRawValue().c_str()) : -1;
    };
    if (key == "/F" || key == "/Filter") return std::nullopt;
    if (key == "/W" || key == "/Width") width = number();
    if (key == "/H" || key == "/Height") height = number();
    if (key == "/BPC" || key == "/BitsPerComponent") bits = number();
    if (key == "/IM" || key == "/ImageMask")
      mask = v.getType() == QPDFTokenizer::tt_bool && v.getRawValue() == "true";
    if (key == "/CS" || key == "/ColorSpace") {
      const std::string cs = v.getType() == QPDFTokenizer::tt_name ? v.getValue() : "";
      if (cs == "/G" || cs == "/DeviceGray")
        components = 1;
      else if (cs == "/RGB" || cs == "/DeviceRGB")
        components = 3;
      else if (cs == "/CMYK" || cs == "/DeviceCMYK")
        components = 4;
      else if (v.getType() == QPDFTokenizer::tt_array_open && i + 2 < dict.size() &&
               (dict[i + 2].getValue() == "/I" || dict[i + 2].getValue() == "/Indexed"))
        components = 1;
      else
        return std::nullopt;
    }
  }
  if (mask) components = 1, bits = 1;
  constexpr long long maxSide = 1 << 16;
  if (width <= 0 || height <= 0 || width > maxSide || height > maxSide || components == 0 ||
      (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16))
    return std::nullopt;
  return std::size_t((width * components * bits + 7) / 8 * height);
}

bool isWhitespace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// One operator with its operands, as written out.
struct Instruction {
  std::string text;
  std::string op;  // empty for operands left without an operator at the end
  bool hasOperands = false;
  QPDFTokenizer::token_type_e lastType = QPDFTokenizer::tt_bad;
  QPDFTokenizer::token_type_e firstType = QPDFTokenizer::tt_bad;
};

// How far back a Q looks for its q: state changes between them are few in practice, and a
// bound keeps hostile streams linear.
constexpr std::size_t kStateLookBack = 64;

// The graphics state parameters that an operator sets to a value given wholly by its
// operands, so that setting the value the parameter already holds changes nothing.
int settingOf(const std::string& op) {
  static constexpr std::array<std::string_view, 17> ops = {
      "g", "rg", "k", "G", "RG", "K", "w", "J", "j", "M", "d", "ri", "i", "Tf", "Tc", "Tw", "Tz"};
  static constexpr std::array<int, 17> setting = {0, 0, 0, 1, 1, 1,  2,  3, 4,
                                                  5, 6, 7, 8, 9, 10, 11, 12};
  for (std::size_t k = 0; k < ops.size(); ++k)
    if (op == ops[k]) return setting[k];
  if (op == "TL") return 13;
  if (op == "Ts") return 14;
  if (op == "Tr") return 15;
  return -1;
}
constexpr int kSettings = 16;
constexpr int kFill = 0, kStroke = 1;

// Drops the settings that give a parameter the value it already holds, known from earlier in
// the same stream. q and Q save and restore what is known; anything else that may change a
// parameter (colour spaces and components, graphics state dictionaries) makes it unknown.
void dropRepeatedSettings(std::vector<Instruction>& instructions) {
  using Known = std::array<std::string, kSettings>;  // empty: not known
  Known known;
  std::vector<Known> saved;
  std::vector<Instruction> kept;
  kept.reserve(instructions.size());
  for (Instruction& i : instructions) {
    const std::string& op = i.op;
    if (const int s = settingOf(op); s >= 0) {
      if (known[s] == i.text) continue;
      known[s] = i.text;
    } else if (op == "q") {
      // A stack deeper than readers allow is not followed further.
      if (saved.size() < 256)
        saved.push_back(known);
      else
        known = {};
    } else if (op == "Q") {
      if (saved.empty()) {
        known = {};
      } else {
        known = std::move(saved.back());
        saved.pop_back();
      }
    } else if (op == "cs" || op == "sc" || op == "scn") {
      known[kFill].clear();
    } else if (op == "CS" || op == "SC" || op == "SCN") {
      known[kStroke].clear();
    } else if (op == "gs") {
      // A graphics state dictionary may set any parameter but colour.
      for (int s = 2; s < kSettings; ++s) known[s].clear();
    }
    kept.push_back(std::move(i));
  }
  instructions = std::move(kept);
}

}  // namespace

std::optional<std::string> tidyContentStream(std::string_view content,
                                             std::set<std::string>* names) {
  auto input =
      std::make_shared<BufferInputSource>("content", std::string(content.data(), content.size()));
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  std::vector<Instruction> out;
  Instruction current;
  int depth = 0;
  auto append = [&](QPDFTokenizer::token_type_e type, const std::string& text) {
    if (!current.text.empty() && endsRegular(current.lastType) && startsRegular(type))
      current.text += ' ';
    if (current.text.empty()) current.firstType = type;
    current.text += text;
    current.lastType = type;
  };
  auto finishInstruction = [&](const std::string& op) {
    current.op = op;
    if (op == "Q" && !current.hasOperands) {
      // q, state changes, Q: nothing drawn and nothing kept.
      std::size_t k = out.size();
      while (k > 0 && out.size() - k < kStateLookBack && changesStateOnly(out[k - 1].op)) --k;
      if (k > 0 && out[k - 1].op == "q" && !out[k - 1].hasOperands) {
        out.resize(k - 1);
        current = {};
        return;
      }
    }
    out.push_back(std::move(current));
    current = {};
  };
  // The dictionary of the inline image being read, from BI to ID.
  std::optional<std::vector<Token>> imageDictionary;
  while (true) {
    Token t = tokenizer.readToken(input, "content", true);
    const auto type = t.getType();
    if (type == QPDFTokenizer::tt_eof) break;
    if (type == QPDFTokenizer::tt_bad) return std::nullopt;
    if (imageDictionary && !t.isWord("ID")) imageDictionary->push_back(t);
    switch (type) {
      case QPDFTokenizer::tt_integer:
      case QPDFTokenizer::tt_real:
        append(type, numberText(t));
        current.hasOperands = true;
        break;
      case QPDFTokenizer::tt_string:
        append(type, stringText(t.getValue()));
        current.hasOperands = true;
        break;
      case QPDFTokenizer::tt_array_open:
      case QPDFTokenizer::tt_dict_open:
        ++depth;
        append(type, t.getRawValue());
        current.hasOperands = true;
        break;
      case QPDFTokenizer::tt_array_close:
      case QPDFTokenizer::tt_dict_close:
        --depth;
        append(type, t.getRawValue());
        current.hasOperands = true;
        break;
      case QPDFTokenizer::tt_word: {
        const std::string word = t.getRawValue();
        append(type, word);
        if (depth != 0) {
          current.hasOperands = true;
          break;
        }
        if (word == "ID") {
          // One whitespace character, then the image's bytes up to its EI, kept as they are.
          char separator = 0;
          if (input->read(&separator, 1) != 1) return std::nullopt;
          tokenizer.expectInlineImage(input);
          Token data = tokenizer.readToken(input, "content", true);
          if (data.getType() != QPDFTokenizer::tt_inline_image) return std::nullopt;
          Token end = tokenizer.readToken(input, "content", true);
          if (!end.isWord("EI") || !imageDictionary) return std::nullopt;
          // Its data must be exactly what the dictionary says, up to blanks before EI.
          const auto expected = inlineImageBytes(*imageDictionary);
          const std::string& bytes = data.getRawValue();
          imageDictionary.reset();
          if (!expected || bytes.size() < *expected ||
              !std::all_of(bytes.begin() + std::ptrdiff_t(*expected), bytes.end(), isWhitespace))
            return std::nullopt;
          current.text += separator;
          current.text += data.getRawValue();
          current.text += "EI";
          current.lastType = QPDFTokenizer::tt_word;
          current.hasOperands = true;
          finishInstruction("EI");
          break;
        }
        if (word == "BI") imageDictionary.emplace();
        // Operands before the operator were appended with it.
        const bool operands = current.text.size() > word.size();
        current.hasOperands = operands;
        finishInstruction(word);
        break;
      }
      default:
        if (names && type == QPDFTokenizer::tt_name) names->insert(t.getValue());
        // Names, booleans, null and braces pass as they were written.
        append(type, t.getRawValue());
        current.hasOperands = true;
        break;
    }
  }
  if (depth != 0) return std::nullopt;
  if (!current.text.empty()) out.push_back(std::move(current));
  dropRepeatedSettings(out);
  std::string result;
  result.reserve(content.size());
  QPDFTokenizer::token_type_e previous = QPDFTokenizer::tt_bad;
  for (const Instruction& i : out) {
    if (!result.empty() && endsRegular(previous) && startsRegular(i.firstType))
      result += i.op.empty() ? ' ' : '\n';
    result += i.text;
    previous = i.lastType;
  }
  // Streams of one page are read one after another: the last token must end with its stream.
  if (!result.empty()) result += '\n';
  return result;
}

}  // namespace tarnwick::pdf
