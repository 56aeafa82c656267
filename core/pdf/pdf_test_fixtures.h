#pragma once
// Fixtures for the PDF tests: small PDFs built with qpdf, encrypted copies made with the
// qpdf command, and helpers to look into outputs with the standard tools.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::pdf::testing {

using Bytes = std::vector<std::uint8_t>;

struct TestPage {
  double width = 612;  // US Letter
  double height = 792;
  int rotate = 0;
  std::string content = "BT /F1 24 Tf 72 700 Td (Hello) Tj ET";
};

// One page per entry; the font /F1 (Helvetica) and an image /Im1 (2 x 2 RGB) are in every
// page's resources. With inheritBoxes, MediaBox, Rotate and Resources sit on the page tree
// (taken from the first entry) instead of the pages.
Bytes makePdf(const std::vector<TestPage>& pages, bool inheritBoxes = false);
Bytes makeLetterPdf(int pageCount);

// A PDF written byte for byte: objects numbered from 1 in the order given, object 1 the
// catalogue, `trailerExtra` added to the trailer. For trees and dictionaries the library
// would tidy up if it wrote them.
Bytes rawPdf(const std::vector<std::string>& objects, const std::string& trailerExtra = "");
std::string pdfStream(const std::string& dict, const std::string& data);
// `data` Flate-compressed into a stream with that dictionary.
std::string flateStream(const std::string& dict, const std::string& data);

// An encrypted copy made by the qpdf command: "rc4-40", "rc4-128", "aes-128", "aes-256".
Bytes encryptPdf(const Bytes& pdf, const std::string& user, const std::string& owner,
                 const std::string& method);

struct ToolResult {
  int status = -1;
  std::string output;  // stdout and stderr
};
ToolResult runTool(const std::string& command);

// A file in a fresh private folder of the test.
std::filesystem::path writeTempFile(const Bytes& bytes, const std::string& name);
Bytes readFile(const std::filesystem::path& path);

// `qpdf --check` passes and pdfinfo reads the page count.
bool qpdfCheckPasses(const Bytes& pdf);
int pdfinfoPages(const Bytes& pdf);

// The PDF with its file identifier blanked: qpdf seeds it with the clock, so two writings
// of the same document compare equal only without it.
Bytes withoutId(Bytes pdf);

std::vector<std::string> zipEntryNames(const Bytes& zip);
Bytes zipEntry(const Bytes& zip, const std::string& name);

std::string shellQuote(const std::string& s);

// The failure text of a call, or "" when it succeeded.
std::string failureOf(const std::function<void()>& call);

}  // namespace tarnwick::pdf::testing
