/*
 * Builds a small PDF in memory and opens PDF bytes again for inspection. A test constructs the
 * document, adds images and content to its single page, and serialises it; the bytes that come
 * back from the code under test go into the second type, which looks up the page and its images by
 * name. Both rely on qpdf handles sharing the object they refer to, so a change through one handle
 * shows in the document.
 */
#pragma once
// Tests of what the PDF tools do to images: a one-page document built object by object, and
// the tool's output read back.
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::pdf::testing {

struct OnePagePdf {
  using Handle = QPDFObjectHandle;
  QPDF q;
  // The same dictionary the page holds, so what image() adds after construction still reaches the
  // page.
  Handle resources;
  Handle page;

  // helvetica: /F1 in the page's fonts, for pages with text.
  explicit OnePagePdf(double width = 612, double height = 792, int rotate = 0,
                      bool helvetica = false) {
    // Comes first: it gives q the catalogue and page tree that addPage needs.
    q.emptyPDF();
    resources = Handle::newDictionary();
    resources.replaceKey("/XObject", Handle::newDictionary());
    if (helvetica) {
      resources.replaceKey("/Font", Handle::newDictionary());
      resources.getKey("/Font").replaceKey(
          "/F1", q.makeIndirectObject(Handle::parse("<< /Type /Font /Subtype /Type1 /BaseFont "
                                                    "/Helvetica /Encoding /WinAnsiEncoding >>")));
    }
    page = q.makeIndirectObject(Handle::newDictionary());
    page.replaceKey("/Type", Handle::newName("/Page"));
    page.replaceKey("/MediaBox", Handle::newArray(Handle::Rectangle(0, 0, width, height)));
    if (rotate) page.replaceKey("/Rotate", Handle::newInteger(rotate));
    page.replaceKey("/Resources", resources);
    QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(page), false);
  }

  // An image XObject of the page, its samples stored as given (with filter, when not null).
  Handle image(const std::string& name, int width, int height, int bits, Handle colourSpace,
               const std::string& data, Handle filter = Handle::newNull()) {
    Handle im = q.newStream();
    // Nothing is encoded here: with a filter, `data` must already be in that filter's format.
    im.replaceStreamData(data, filter, Handle::newNull());
    Handle d = im.getDict();
    d.replaceKey("/Type", Handle::newName("/XObject"));
    d.replaceKey("/Subtype", Handle::newName("/Image"));
    d.replaceKey("/Width", Handle::newInteger(width));
    d.replaceKey("/Height", Handle::newInteger(height));
    d.replaceKey("/BitsPerComponent", Handle::newInteger(bits));
    // A null colour space leaves the key out, as an image mask requires.
    if (!colourSpace.isNull()) d.replaceKey("/ColorSpace", colourSpace);
    resources.getKey("/XObject").replaceKey(name, im);
    // The caller can use the handle to add further entries, such as a /SMask.
    return im;
  }

  // A second call replaces the earlier content.
  void content(const std::string& text) { page.replaceKey("/Contents", q.newStream(text)); }

  std::vector<std::uint8_t> bytes(bool compress = false) {
    QPDFWriter w(q);
    w.setOutputMemory();
    w.setCompressStreams(compress);
    w.write();
    // The buffer exists only after write(), and getBuffer passes its ownership to the caller.
    auto b = std::unique_ptr<Buffer>(w.getBuffer());
    return std::vector<std::uint8_t>(b->getBuffer(), b->getBuffer() + b->getSize());
  }
};

struct ReadBackPdf {
  using Handle = QPDFObjectHandle;
  // Declared before q, so it is destroyed after it.
  std::vector<std::uint8_t> bytes;  // qpdf reads from it for as long as the document is open
  QPDF q;

  explicit ReadBackPdf(std::vector<std::uint8_t> pdf, const char* password = nullptr)
      : bytes(std::move(pdf)) {
    // Reads the member, as the parameter has been moved from; bytes that qpdf cannot open throw
    // here.
    q.processMemoryFile("out", reinterpret_cast<const char*>(bytes.data()), bytes.size(), password);
  }
  Handle page() { return QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle(); }
  Handle image(const std::string& name) {
    // Looks only in the page's own /Resources, not in any inherited from the page tree.
    return page().getKey("/Resources").getKey("/XObject").getKey(name);
  }
  long long width(const std::string& name) {
    return image(name).getDict().getKey("/Width").getIntValue();
  }
};

}  // namespace tarnwick::pdf::testing
