#pragma once
// Page ranges as people type them: "1-3, 5, 8-" ("8-" runs to the last page, "-3" from the
// first, "all" is every page; blanks are ignored). Every command that takes a range reads it
// here, so the page, the CLI and the worker give the same sentences. A bad range throws
// std::invalid_argument (a usage error) carrying the sentence the user reads.
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::pdf {

// Pages numbered from 1, both ends included.
struct PageRange {
  int first = 1;
  int last = 1;
  bool operator==(const PageRange&) const = default;
};

// Split parts must not share pages; organise and merge may take a page twice.
enum class RepeatedPages { Allowed, Refused };

// The ranges in the order written, each checked against pageCount.
std::vector<PageRange> parsePageRanges(std::string_view text, int pageCount,
                                       RepeatedPages repeated = RepeatedPages::Allowed);

// The pages of the ranges, in order, numbered from 1.
std::vector<int> pagesOfRanges(const std::vector<PageRange>& ranges);

// "" or "all" pages, else parsePageRanges' pages: for arguments whose default is every page.
std::vector<int> chosenPages(std::string_view text, int pageCount);

// `s` without the blanks around it.
std::string_view trimmedBlanks(std::string_view s);

// The comma-separated entries of a list written like a range, each trimmed, blank ones left
// out; "The page range is empty" when none is left.
std::vector<std::string_view> rangeEntries(std::string_view text);

// "Page 9 does not exist: the document has 8 pages".
std::string missingPageText(int page, int pageCount);

}  // namespace tarnwick::pdf
