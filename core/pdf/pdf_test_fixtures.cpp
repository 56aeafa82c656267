/*
 * Builds small PDFs, either through qpdf's object API or as hand-assembled bytes with a computed
 * cross-reference table, and examines PDFs and archives by running command-line tools on them.
 * Helpers that need a tool save their input with writeTempFile, quote paths with shellQuote and
 * start the command through runTool. Their files live below one folder, made on first use and
 * deleted at normal process exit. The subfolder counter is a plain static, so helpers that write
 * files must not run on several threads at once.
 */
#include "core/pdf/pdf_test_fixtures.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>

#include <zlib.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace tarnwick::pdf::testing {
namespace {

QPDFObjectHandle box(double w, double h) {
  return QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, w, h));
}

// One private folder per test process, removed when the process ends.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-pdf-test-XXXXXX").string();
    // mkdtemp overwrites the trailing XXXXXX in place, so the string has to be writable and holds
    // the real folder name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~TempFolder() {
    // The error_code overload reports a failed removal instead of throwing, which inside a
    // destructor would end the process.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

std::filesystem::path tempFolder() {
  static const TempFolder folder;
  return folder.path;
}

}  // namespace

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Bytes makePdf(const std::vector<TestPage>& pages, bool inheritBoxes) {
  QPDF q;
  q.emptyPDF();
  auto font = q.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  // Twelve bytes are 2 x 2 pixels of three 8-bit components, so the data must change together with
  // the dictionary entries set below.
  auto image = q.newStream(std::string(12, '\x80'));
  image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  for (auto [k, v] :
       std::array<std::pair<const char*, const char*>, 5>{{{"/Subtype", "/Image"},
                                                           {"/Width", "2"},
                                                           {"/Height", "2"},
                                                           {"/ColorSpace", "/DeviceRGB"},
                                                           {"/BitsPerComponent", "8"}}})
    image.getDict().replaceKey(k, QPDFObjectHandle::parse(v));
  auto resources = QPDFObjectHandle::parse("<< /Font << >> /XObject << >> >>");
  resources.getKey("/Font").replaceKey("/F1", font);
  resources.getKey("/XObject").replaceKey("/Im1", image);
  // Made indirect so that the pages refer to one shared dictionary instead of each holding a copy.
  resources = q.makeIndirectObject(resources);

  QPDFPageDocumentHelper helper(q);
  for (const auto& want : pages) {
    auto page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", box(want.width, want.height));
    if (want.rotate) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(want.rotate));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", q.newStream(want.content));
    // The false means "not first": the page is appended, which keeps the order of the vector.
    helper.addPage(QPDFPageObjectHelper(q.makeIndirectObject(page)), false);
  }
  if (inheritBoxes && !pages.empty()) {
    auto root = q.getRoot().getKey("/Pages");
    root.replaceKey("/MediaBox", box(pages[0].width, pages[0].height));
    root.replaceKey("/Resources", resources);
    if (pages[0].rotate) root.replaceKey("/Rotate", QPDFObjectHandle::newInteger(pages[0].rotate));
    // An entry on a page overrides the inherited one, so the pages' own entries must go for the
    // root's to take effect. Every page then has the first entry's size and turn, whatever its own
    // TestPage asked for.
    for (auto& p : helper.getAllPages()) {
      auto h = p.getObjectHandle();
      h.removeKey("/MediaBox");
      h.removeKey("/Resources");
      h.removeKey("/Rotate");
    }
  }
  QPDFWriter w(q);
  w.setOutputMemory();
  w.write();
  // The memory buffer can be fetched only after write() has finished.
  auto buffer = w.getBufferSharedPointer();
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

Bytes rawPdf(const std::vector<std::string>& objects, const std::string& trailerExtra) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, because the table must point at the first byte of its
    // "N 0 obj" line.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Object 0 is the head of the free list and counts as an entry, so three objects give "0 4" here
  // and /Size 4 in the trailer.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[32];
    // A table entry is exactly 20 bytes, since readers find entries by multiplying: ten digits, a
    // blank, five digits, a blank, the letter n and a two-character line end, here blank and
    // newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" + trailerExtra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return Bytes(out.begin(), out.end());
}

std::string pdfStream(const std::string& dict, const std::string& data) {
  // /Length covers the data alone; the newline before endstream is not counted.
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

std::string flateStream(const std::string& dict, const std::string& data) {
  // compressBound gives the worst-case size. compress2 then overwrites it with the real one, and
  // the buffer is cut to that so that /Length comes out right.
  uLongf size = compressBound(data.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), data.size(), 6);
  packed.resize(size);
  return pdfStream(dict + " /Filter /FlateDecode", packed);
}

Bytes makeLetterPdf(int pageCount) {
  std::vector<TestPage> pages(static_cast<std::size_t>(pageCount));
  for (int i = 0; i < pageCount; ++i)
    pages[i].content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET";
  return makePdf(pages);
}

ToolResult runTool(const std::string& command) {
  ToolResult r;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  // A pipe that cannot be opened leaves status at -1, the same value as a command ended by a
  // signal, so callers need to test only the status.
  if (!pipe) return r;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::filesystem::path writeTempFile(const Bytes& bytes, const std::string& name) {
  static int counter = 0;
  // A numbered subfolder for each call keeps fixed names such as check.pdf from overwriting each
  // other, and gives callers room to put a tool's output beside the input.
  const auto dir = tempFolder() / std::to_string(++counter);
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  std::ofstream out(path, std::ios::binary);
  // The stream closes as the function returns, so the data is flushed before a caller starts a
  // tool on the path.
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path;
}

Bytes readFile(const std::filesystem::path& path) {
  // A file that cannot be opened gives empty Bytes, not an exception.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes encryptPdf(const Bytes& pdf, const std::string& user, const std::string& owner,
                 const std::string& method) {
  const auto in = writeTempFile(pdf, "plain.pdf");
  const auto out = in.parent_path() / "encrypted.pdf";
  std::string bits;
  if (method == "rc4-40")
    bits = "40";
  else if (method == "rc4-128")
    bits = "128 --use-aes=n";
  else if (method == "aes-128")
    bits = "128 --use-aes=y";
  else if (method == "aes-256")
    bits = "256";
  else
    throw std::invalid_argument(method);
  // Recent qpdf refuses to write RC4 encryption without --allow-weak-crypto.
  const auto r =
      runTool("qpdf --allow-weak-crypto --encrypt " + shellQuote(user) + " " + shellQuote(owner) +
              " " + bits + " -- " + shellQuote(in.string()) + " " + shellQuote(out.string()));
  if (r.status != 0) throw std::runtime_error("qpdf --encrypt failed: " + r.output);
  return readFile(out);
}

bool qpdfCheckPasses(const Bytes& pdf) {
  const auto path = writeTempFile(pdf, "check.pdf");
  // qpdf exits with a nonzero status for warnings as well as errors, so a file it merely warns
  // about does not pass.
  return runTool("qpdf --check " + shellQuote(path.string())).status == 0;
}

int pdfinfoPages(const Bytes& pdf) {
  const auto path = writeTempFile(pdf, "info.pdf");
  const auto r = runTool("pdfinfo " + shellQuote(path.string()));
  if (r.status != 0) return -1;
  const auto at = r.output.find("Pages:");
  if (at == std::string::npos) return -1;
  // Skips the six characters of "Pages:"; stoi passes over the padding blanks and stops at the
  // line end.
  return std::stoi(r.output.substr(at + 6));
}

std::vector<std::string> zipEntryNames(const Bytes& zip) {
  const auto path = writeTempFile(zip, "archive.zip");
  const auto r = runTool("unzip -Z1 " + shellQuote(path.string()));
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < r.output.size()) {
    auto end = r.output.find('\n', start);
    // A last line without a newline runs to the end of the output; start then lies past the size
    // and the loop ends.
    if (end == std::string::npos) end = r.output.size();
    if (end > start) names.push_back(r.output.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

Bytes zipEntry(const Bytes& zip, const std::string& name) {
  const auto path = writeTempFile(zip, "archive.zip");
  const auto out = path.parent_path() / "entry";
  runTool("unzip -p " + shellQuote(path.string()) + " " + shellQuote(name) + " > " +
          shellQuote(out.string()));
  return readFile(out);
}

Bytes withoutId(Bytes pdf) {
  // The search runs on an unchanged copy while the edits go to pdf. Each hex digit up to the
  // closing bracket is replaced by one 0, so both identifier strings are covered and no length or
  // offset in the file moves.
  const std::string text(pdf.begin(), pdf.end());
  for (auto at = text.find("/ID ["); at != std::string::npos; at = text.find("/ID [", at + 1))
    for (auto i = at + 5; i < text.size() && text[i] != ']'; ++i)
      if (std::isxdigit(static_cast<unsigned char>(text[i]))) pdf[i] = '0';
  return pdf;
}

std::string failureOf(const std::function<void()>& call) {
  try {
    // An exception not derived from std::exception passes through to the test.
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace tarnwick::pdf::testing
