#pragma once
// Organise pages: a new PDF holding the pages of a plan, in its order, each turned as it
// says. The plan names pages of the document (file 0) and of documents whose pages are
// inserted (files 1...); a page may come more than once.
//
// The pages are copied with the PDF library's page copying, the document's own catalogue
// kept: links, annotations and form fields of the kept pages travel with them (each copy
// of a page shown twice gets annotations and fields of its own), and outline entries, named
// destinations and links that lead to a page no longer there are taken out (an outline entry
// with kept children stays as a heading). Tags, article threads and page labels, which
// would describe pages that are gone or numbered otherwise, are dropped when the pages
// change.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::pdf {

struct PlannedPage {
  int file = 0;  // from 0
  int page = 1;  // from 1
  int turn = 0;  // added clockwise: 0, 90, 180 or 270
  bool operator==(const PlannedPage&) const = default;
};

// "0:1,0:3:90,1:2" checked against each file's page count. std::invalid_argument with the
// user's sentence for an entry that is not "file:page[:turn]", a file or page that does not
// exist, a turn that is not a quarter, or an empty plan.
std::vector<PlannedPage> parsePagePlan(std::string_view plan, std::span<const int> pageCounts);

// Reads each file (decrypted; `password` opens those that need one: PdfEncryptedError when
// it is missing or wrong) and writes the plan's pages. pageCount receives the pages written.
std::vector<std::uint8_t> organisePdf(std::span<const std::span<const std::uint8_t>> files,
                                      std::string_view plan, std::string_view password = {},
                                      int* pageCount = nullptr);

}  // namespace tarnwick::pdf
