/*
 * Turns a typed page range into page numbers and words the errors for bad ones. parsePageRanges()
 * splits the text at commas, has parseEntry() read the pieces into PageRange values checked
 * against the page count, and can then refuse pages chosen twice; pagesOfRanges() expands the
 * result. Bad text surfaces as std::invalid_argument, with no partial list returned. Entries are
 * views into the caller's text, which has to stay alive while they are used.
 */
#include "core/pdf/page_ranges.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

namespace tarnwick::pdf {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool isAll(std::string_view s) {
  return s.size() == 3 && std::tolower(static_cast<unsigned char>(s[0])) == 'a' &&
         std::tolower(static_cast<unsigned char>(s[1])) == 'l' &&
         std::tolower(static_cast<unsigned char>(s[2])) == 'l';
}

// Digits only; a number too long for an int still names a page that does not exist.
std::optional<long long> pageNumber(std::string_view s) {
  // Eighteen digits fit a long long, so the loop cannot overflow. A longer entry becomes 2 to the
  // power 40, beyond an int page count, so checkedPage() cannot accept it.
  if (s.empty() || s.size() > 18) return s.empty() ? std::nullopt : std::optional(1LL << 40);
  long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

[[noreturn]] void notARange(std::string_view entry) {
  throw std::invalid_argument("\"" + std::string(entry) + "\" is not a page number or range");
}

int checkedPage(long long page, int pageCount) {
  if (page < 1 || page > pageCount)
    throw std::invalid_argument(
        missingPageText(page > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(page), pageCount));
  return static_cast<int>(page);
}

PageRange parseEntry(std::string_view entry, int pageCount) {
  if (isAll(entry)) return {1, pageCount};
  const std::size_t dash = entry.find('-');
  if (dash == std::string_view::npos) {
    const auto n = pageNumber(entry);
    if (!n) notARange(entry);
    const int page = checkedPage(*n, pageCount);
    return {page, page};
  }
  const std::string_view left = trimmedBlanks(entry.substr(0, dash));
  const std::string_view right = trimmedBlanks(entry.substr(dash + 1));
  if (left.empty() && right.empty()) notARange(entry);
  // A missing left side means page 1 and a missing right side the last page. In 1-2-3 the right
  // side is 2-3, which pageNumber() rejects.
  const auto from = left.empty() ? std::optional(1LL) : pageNumber(left);
  const auto to = right.empty() ? std::optional<long long>(pageCount) : pageNumber(right);
  if (!from || !to) notARange(entry);
  // An open end is left out of this test: 8- in a 5-page document gives 8 and 5, and is reported
  // as page 8 missing, not as reversed.
  if (*from > *to && !right.empty())
    throw std::invalid_argument("\"" + std::string(entry) + "\" is reversed: write " +
                                std::string(right) + "-" + std::string(left));
  const int first = checkedPage(*from, pageCount);
  const int last = checkedPage(*to, pageCount);
  return {first, last};
}

std::string rangeText(int first, int last) {
  return first == last ? "Page " + std::to_string(first) + " is"
                       : "Pages " + std::to_string(first) + "-" + std::to_string(last) + " are";
}

// Works on a copy, so sorting does not disturb the order the caller returns.
void refuseOverlap(std::vector<PageRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const PageRange& a, const PageRange& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    const PageRange& before = ranges[i - 1];
    const PageRange& r = ranges[i];
    // After sorting by first page, comparing neighbours is enough, because an earlier overlap
    // would already have thrown. For 1-5 and 3-8 the text names pages 3-5, the shared part.
    if (r.first <= before.last)
      throw std::invalid_argument(rangeText(r.first, std::min(r.last, before.last)) +
                                  " chosen twice");
  }
}

}  // namespace

std::string missingPageText(int page, int pageCount) {
  return "Page " + std::to_string(page) + " does not exist: the document has " +
         std::to_string(pageCount) + (pageCount == 1 ? " page" : " pages");
}

std::string_view trimmedBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> rangeEntries(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // When no comma is left, start moves past the size and the loop ends. In 1,,3 the blank middle
  // entry is dropped.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view entry = trimmedBlanks(text.substr(start, comma - start));
    if (!entry.empty()) out.push_back(entry);
    start = comma + 1;
  }
  if (out.empty()) throw std::invalid_argument("The page range is empty");
  return out;
}

std::vector<PageRange> parsePageRanges(std::string_view text, int pageCount,
                                       RepeatedPages repeated) {
  std::vector<PageRange> out;
  for (std::string_view entry : rangeEntries(text)) out.push_back(parseEntry(entry, pageCount));
  if (repeated == RepeatedPages::Refused) refuseOverlap(out);
  return out;
}

std::vector<int> pagesOfRanges(const std::vector<PageRange>& ranges) {
  std::vector<int> pages;
  for (const PageRange& r : ranges)
    for (int p = r.first; p <= r.last; ++p) pages.push_back(p);
  return pages;
}

std::vector<int> chosenPages(std::string_view text, int pageCount) {
  // Blank text is handled first because rangeEntries() would reject it as empty.
  if (trimmedBlanks(text).empty()) return pagesOfRanges({{1, pageCount}});
  return pagesOfRanges(parsePageRanges(text, pageCount));
}

}  // namespace tarnwick::pdf
