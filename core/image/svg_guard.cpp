/*
 * Bounds the work an SVG can ask of the renderer in one forward pass over its raw text, without
 * building an XML tree. The scan tracks whether it stands inside a tag and how deep it is in text
 * elements, while small helpers read ahead from the current position to name a tag or parse a font
 * size. Text is counted per run, per outermost text element and per document, and font sizes are
 * combined into one worst case. The first limit crossed throws ImageError; a normal return means
 * none was.
 */
#include "core/image/svg_guard.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/image/encoded_image.h"

namespace tarnwick::image::detail {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool startsWithAt(std::string_view text, std::size_t at, std::string_view word) {
  return text.size() >= at + word.size() && text.compare(at, word.size(), word) == 0;
}

// The defaults are neutral: 0 pixels and a factor of 1 leave the caller's running maximum and
// product unchanged, so "no size found" needs no flag.
struct FontSize {
  bool tooLarge = false;
  double pixels = 0;  // an absolute size
  double factor = 1;  // a size relative to the parent's
};

// The font size found after `at` (past blanks, '=', ':' and quotes); nothing when no number
// follows ("larger" counts as a factor of 1.2, other keywords stay within librsvg's bounds).
FontSize fontSizeAt(std::string_view text, std::size_t at) {
  std::size_t i = at;
  // Looking at most 256 bytes ahead keeps each lookup's cost constant, however often the property
  // occurs.
  const std::size_t stop = std::min(text.size(), at + 256);
  while (i < stop && (isSpace(text[i]) || text[i] == '=' || text[i] == ':' || text[i] == '"' ||
                      text[i] == '\'')) {
    ++i;
  }
  // The "font" shorthand puts style, weight and variant words first: skip to the first number.
  if (startsWithAt(text, i, "larger")) return {false, 0, 1.2};
  while (i < stop && !(std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.' ||
                       text[i] == '+' || text[i] == '-')) {
    // The declaration, attribute value or tag ended before a number came, so a number further on
    // belongs to something else.
    if (text[i] == ';' || text[i] == '"' || text[i] == '\'' || text[i] == '}' || text[i] == '>') {
      return {};
    }
    ++i;
  }
  if (i >= stop) return {};
  // strtod needs a terminated string, which a view does not give, hence the short copy.
  const std::string number(text.substr(i, std::min<std::size_t>(64, stop - i)));
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (end == number.c_str()) return {};
  // An overflowing number such as 1e999 parses as infinity and is refused outright.
  if (!std::isfinite(value)) return {true};
  std::string unit;
  for (const char* u = end; *u && std::isalpha(static_cast<unsigned char>(*u)) && unit.size() < 3;
       ++u) {
    unit += char(std::tolower(static_cast<unsigned char>(*u)));
  }
  const double limit = kSvgWorkLimits.maxRelativeFontSize;
  // Percentages become factors: 150% gives 1.5, so the limit is scaled by 100 to match the raw
  // number.
  if (*end == '%') return {std::fabs(value) > limit * 100, 0, std::fabs(value) / 100};
  if (unit == "em" || unit == "ex" || unit == "rem" || unit == "ch") {
    return {std::fabs(value) > limit, 0, std::fabs(value)};
  }
  // Absolute units convert at 96 pixels to the inch, so 12pt becomes 16; a missing or unknown unit
  // counts as pixels.
  double px = std::fabs(value);
  if (unit == "in")
    px *= 96;
  else if (unit == "cm")
    px *= 96 / 2.54;
  else if (unit == "mm")
    px *= 96 / 25.4;
  else if (unit == "pt")
    px *= 96.0 / 72;
  else if (unit == "pc")
    px *= 16;
  else if (unit == "q")
    px *= 96 / 101.6;
  return {px > kSvgWorkLimits.maxFontSize, px, 1};
}

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' ||
         c == '.';
}

// The local name of the element whose tag starts at `lt` ("<svg:text" -> "text").
std::string_view tagName(std::string_view text, std::size_t lt) {
  std::size_t i = lt + 1;
  if (i < text.size() && text[i] == '/') ++i;
  const std::size_t start = i;
  while (i < text.size() && i - start < 64 && isNameChar(text[i])) ++i;
  // The result is a view into the document, valid only as long as its text is.
  std::string_view name = text.substr(start, i - start);
  if (auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return name;
}

bool isTextElement(std::string_view name) {
  return name == "text" || name == "tspan" || name == "textPath" || name == "tref";
}

[[noreturn]] void refuse(const char* why) {
  throw ImageError(std::string("The SVG image cannot be drawn (") + why + ")");
}

}  // namespace

void checkSvgWorkload(std::string_view text) {
  const auto& l = kSvgWorkLimits;
  if (text.size() > l.maxDocumentBytes) {
    refuse("the document is larger than 64 MB");
  }
  bool declaresEntities = false;
  bool inTag = false;
  std::size_t textDepth = 0;
  std::size_t textBytes = 0;
  std::size_t run = 0;
  std::size_t elementBytes = 0;
  double largest = 16;  // the default font size
  double compound = 1;
  // Expansions are not computed; each reference to a declared entity is charged a sixteenth of the
  // document's text allowance instead.
  const std::size_t entityWeight = l.maxTextBytes / 16;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      if (startsWithAt(text, i, "<!ENTITY")) declaresEntities = true;
      if (startsWithAt(text, i, "<!--")) {
        const std::size_t end = text.find("-->", i + 4);
        if (end == std::string_view::npos) return;
        // Lands on the final '>' of the comment, which the loop's increment then passes, so
        // commented-out text and sizes are not counted.
        i = end + 2;
        continue;
      }
      const std::string_view name = tagName(text, i);
      if (isTextElement(name)) {
        const bool closing = startsWithAt(text, i, "</");
        const std::size_t gt = text.find('>', i);
        const bool selfClosing = gt != std::string_view::npos && gt > i && text[gt - 1] == '/';
        if (closing) {
          // A stray closing tag must not wrap the unsigned depth around.
          if (textDepth > 0) --textDepth;
        } else if (!selfClosing) {
          // Only the outermost element restarts the count, so text split over nested tspans still
          // adds up to one total.
          if (textDepth++ == 0) elementBytes = 0;
        }
        run = 0;
      }
      inTag = true;
      continue;
    }
    if (c == '>') {
      inTag = false;
      continue;
    }
    if (c == 'f' && (startsWithAt(text, i, "font-size") || startsWithAt(text, i, "font:") ||
                     startsWithAt(text, i, "font ="))) {
      const std::size_t after = text[i + 4] == '-' ? i + 9 : i + 4;
      // A preceding name character means a longer name that merely ends this way, as in
      // "x-font-size".
      if (i == 0 || !isNameChar(text[i - 1])) {
        const FontSize size = fontSizeAt(text, after);
        largest = std::max(largest, size.pixels);
        // Factors below 1 are ignored, since a shrinking element may not enclose the growing ones.
        // Two sizes of 2em give 4, which with the default 16 is checked as 64 pixels, nested or
        // not.
        if (size.factor > 1) compound *= size.factor;
        // Relative sizes multiply along a nesting: all of them together bound any nesting.
        if (size.tooLarge || largest * compound > l.maxEffectiveFontSize) {
          refuse("a font size is too large to draw");
        }
      }
      continue;
    }
    if (!inTag && textDepth > 0 && isSpace(c)) {
      run = 0;
    } else if (!inTag && textDepth > 0) {
      // Runs are measured in bytes, so a multibyte UTF-8 character counts more than once.
      if (++run > l.maxTextRun) refuse("a run of text without spaces is too long to draw");
      if (c == '&' && declaresEntities) {
        const std::size_t semi = text.find(';', i);
        const std::string_view ref =
            semi == std::string_view::npos ? std::string_view() : text.substr(i + 1, semi - i - 1);
        const bool predefined = ref == "lt" || ref == "gt" || ref == "amp" || ref == "quot" ||
                                ref == "apos" || ref.starts_with("#");
        // This charges the '&' alone; the name and semicolon are counted as the scan goes on, so
        // "&lt;" costs 4 in all.
        textBytes += predefined ? 1 : entityWeight;
      } else {
        ++textBytes;
      }
      if (textBytes > l.maxTextBytes || ++elementBytes > l.maxTextElementBytes) {
        refuse("it holds more text than can be drawn");
      }
    }
  }
}

}  // namespace tarnwick::image::detail
