#pragma once
// A PDF document read and written through libqpdf.
//
// Pages are indexed from 0. A document owns its objects; pages copied from another document
// belong to the target as soon as copyPages returns, so the source may be dropped afterwards.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pdf/pdf_encrypted_error.h"

namespace tarnwick::pdf {

// A page copied into a document but not necessarily placed in its page tree yet.
class CopiedPage {
 public:
  struct Handle;
  explicit CopiedPage(std::shared_ptr<Handle> h) : h_(std::move(h)) {}
  const std::shared_ptr<Handle>& handle() const { return h_; }

 private:
  std::shared_ptr<Handle> h_;
};

class PdfObjectModel {
 public:
  // The document as stored. Any encryption dictionary, an empty user password included,
  // raises PdfEncryptedError; bytes that are not a readable PDF raise std::runtime_error.
  // Parsing is lenient: damage the library can recover from is tolerated silently.
  static PdfObjectModel load(std::span<const std::uint8_t> bytes);

  // Decrypts with the user or the owner password, given as typed (UTF-8). The password
  // becomes bytes as the handler's revision requires: UTF-8 for R5/R6, one byte per
  // character (at most 32) for R2 to R4. The loaded document has no encryption any more:
  // save() writes it unencrypted. A wrong password raises PdfEncryptedError; a handler other
  // than Standard, an unsupported version or a password holding a NUL std::runtime_error.
  static PdfObjectModel loadWithPassword(std::span<const std::uint8_t> bytes,
                                         std::string_view password);

  // Like loadWithPassword with the empty password: an unencrypted document, or one whose
  // user password is empty, decrypted. One that needs a password raises PdfEncryptedError.
  static PdfObjectModel loadDecrypted(std::span<const std::uint8_t> bytes);

  // load and loadDecrypted reading the bytes where they are instead of copying them: the
  // bytes must outlive the document. For several documents over one file (one per thread).
  static PdfObjectModel loadInPlace(std::span<const std::uint8_t> bytes);
  static PdfObjectModel loadDecryptedInPlace(std::span<const std::uint8_t> bytes);

  // An empty document without pages.
  static PdfObjectModel create();

  PdfObjectModel(PdfObjectModel&&) noexcept;
  PdfObjectModel& operator=(PdfObjectModel&&) noexcept;
  ~PdfObjectModel();

  int pageCount() const;

  // Every load reads the page tree once (page_tree_check.h): /Count is not trusted, parts
  // that are not pages are left out, and a tree that differed from its real pages is
  // rebuilt, so pageCount, copyPages and save agree with each other and with the renderer.
  // A tree nested deeper than 256 levels, or one that lost pages (a kid missing or not a
  // dictionary), is refused; an encryption dictionary that cannot be read raises
  // PdfEncryptedError from every load.
  bool pageTreeRebuilt() const;
  std::vector<int> pageIndices() const;

  // One copy per index, in the order given, owned by this document. Each copy carries the
  // resources, MediaBox, CropBox and Rotate it inherits in the source's page tree as its own,
  // with every object it refers to; objects shared by the pages of one call (and of earlier
  // calls from the same source) are copied once. Nothing of the source's catalogue travels.
  // Throws std::out_of_range for an index outside the source.
  std::vector<CopiedPage> copyPages(PdfObjectModel& source, std::span<const int> indices);

  // Readies this document as a source of copyPages ahead of time, on whatever thread holds
  // it: inherited attributes pushed onto the pages and every object the pages use read.
  // copyPages does the first part itself otherwise; failures are left to it.
  void prepareForCopy();

  // Appends a page copied into this document after its last page.
  void addPage(const CopiedPage& page);

  // The complete PDF, written with object streams and a cross-reference stream, without
  // encryption. A document without pages raises PdfInputError ("This PDF has no pages").
  std::vector<std::uint8_t> save();

  // For the other parts of core/pdf that walk objects (content analysis, image writer).
  struct Members;
  Members& members() { return *m_; }

 private:
  explicit PdfObjectModel(std::unique_ptr<Members> m);
  static PdfObjectModel load(std::span<const std::uint8_t> bytes, bool inPlace);
  void preparePages();
  static PdfObjectModel loadDecrypted(std::span<const std::uint8_t> bytes, bool inPlace);
  std::unique_ptr<Members> m_;
};

// The password bytes a Standard security handler of revision R compares.
std::string passwordBytesForRevision(std::string_view utf8Password, int revision);

}  // namespace tarnwick::pdf
