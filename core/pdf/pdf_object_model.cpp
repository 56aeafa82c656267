#include "core/pdf/pdf_object_model.h"

#include <set>
#include <stdexcept>
#include <string>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/pdf/page_tree_check.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_object_model_members.h"
#include "core/pdf/vector_pipeline.h"

namespace tarnwick::pdf {
namespace {

// Decodes one UTF-8 code point at s[i], advancing i; a malformed byte stands for itself.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  // The caller guarantees i < s.size(). cont() checks the range before bits() reads a byte, so a
  // sequence cut off at the end of the string falls through to the last return. Each path moves i
  // on by at least one, which lets the caller's loop end.
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto bits = [&](std::size_t k) { return static_cast<char32_t>(s[i + k] & 0x3F); };
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0 && cont(1)) {
    // For "ä", the bytes C3 A4: C3 & 1F = 3, shifted by 6 gives C0, and A4 & 3F = 24, so the
    // result is E4.
    char32_t cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | bits(1);
    i += 2;
    return cp;
  }
  if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    char32_t cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (bits(1) << 6) | bits(2);
    i += 3;
    return cp;
  }
  if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    char32_t cp =
        (static_cast<char32_t>(b0 & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
    i += 4;
    return cp;
  }
  i += 1;
  return b0;
}

bool isAscii(std::string_view s) {
  // The bytes are read as unsigned: as a signed char, 0x80 and above would be negative and pass
  // for ASCII. An empty string counts as ASCII.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Whether a qpdf failure means "this document is encrypted and we could not open it".
bool isEncryptionFailure(const QPDFExc& e) {
  if (e.getErrorCode() == qpdf_e_password) return true;
  if (e.getErrorCode() == qpdf_e_unsupported) {
    const std::string& detail = e.getMessageDetail();
    // Leaving out the first letter matches both "encrypt" and "Encrypt" in qpdf's message.
    return detail.find("ncrypt") != std::string::npos;
  }
  return false;
}

// Lets qpdf's own exceptions escape, because the callers tell a wrong password from damage by
// their error code. With inPlace the caller's bytes must outlive the returned Members; otherwise
// the copy in Members serves, and moving the unique_ptr leaves that buffer where it is.
std::unique_ptr<PdfObjectModel::Members> open(std::span<const std::uint8_t> bytes,
                                              const char* password, bool inPlace) {
  auto m = std::make_unique<PdfObjectModel::Members>();
  if (bytes.empty()) throw PdfInputError("The file is empty");
  const char* data = reinterpret_cast<const char*>(bytes.data());
  if (!inPlace) {
    m->data.assign(bytes.begin(), bytes.end());
    data = m->data.data();
  }
  m->qpdf->setSuppressWarnings(true);
  // Streams are copied out when pages travel, so a source can be released before the
  // target is saved.
  m->qpdf->setImmediateCopyFrom(true);
  m->qpdf->processMemoryFile("document", data, bytes.size(), password);
  return m;
}

// A trailer naming an encryption dictionary that the library could not read (a /P out of
// range, a damaged object) would otherwise load as plain, its streams still encrypted.
void refuseUnreadableEncryption(QPDF& q) {
  if (q.isEncrypted()) return;
  auto trailer = q.getTrailer().getDictAsMap();
  auto it = trailer.find("/Encrypt");
  if (it != trailer.end() && (it->second.isIndirect() || it->second.isDictionary()))
    throw PdfEncryptedError(kDamagedEncryptionText);
}

// Runs before anything walks the page tree recursively (qpdf's own page walk does).
std::unique_ptr<PdfObjectModel::Members> checked(std::unique_ptr<PdfObjectModel::Members> m) {
  refuseUnreadableEncryption(*m->qpdf);
  try {
    const PageTreeReading reading = readPageTree(*m->qpdf);
    if (reading.tooDeep)
      throw PdfInputError("The PDF could not be read: its page list is nested more than " +
                          std::to_string(kMaxPageTreeDepth) + " levels deep");
    if (reading.pagesMissing) throw PdfInputError(kMissingPagesText);
    if (reading.needsRebuild) {
      rebuildPageTree(*m->qpdf, reading);
      m->pageTreeRebuilt = true;
    }
  } catch (const PdfInputError&) {
    throw;
  } catch (const std::exception& e) {
    throw PdfInputError(qpdfErrorText(e));
  }
  return m;
}

}  // namespace

std::string qpdfErrorText(const std::exception& e) {
  // The library's texts name file offsets and object numbers; the user gets one sentence.
  if (dynamic_cast<const PdfInputError*>(&e)) return e.what();
  // The PdfInputError test above has to come first: its text is already meant for the user and
  // would otherwise be replaced by the general sentence at the end.
  if (const auto* q = dynamic_cast<const QPDFExc*>(&e)) {
    switch (q->getErrorCode()) {
      case qpdf_e_password:
        return "Incorrect password";
      case qpdf_e_unsupported:
        return isEncryptionFailure(*q) ? "The PDF uses a kind of encryption that cannot be opened"
                                       : "The PDF uses a feature that cannot be read";
      case qpdf_e_pages:
        return "The PDF could not be read: its page list is damaged";
      default:
        break;
    }
  }
  return "The file is damaged or is not a PDF";
}

std::string passwordBytesForRevision(std::string_view utf8Password, int revision) {
  if (revision >= 5) return std::string(utf8Password);
  std::string out;
  // Stops at 32 bytes or at the end of the text, whichever comes first. "päss" is 70 C3 A4 73 73
  // in UTF-8 and becomes 70 E4 73 73: i goes 0, 1, 3, 4 and each character yields one byte.
  for (std::size_t i = 0; i < utf8Password.size() && out.size() < 32;) {
    out.push_back(static_cast<char>(nextCodePoint(utf8Password, i) & 0xFF));
  }
  return out;
}

PdfObjectModel::PdfObjectModel(std::unique_ptr<Members> m) : m_(std::move(m)) {}
// The moves and the destructor are defined here because the public header only declares Members,
// and unique_ptr needs the complete type to delete it.
PdfObjectModel::PdfObjectModel(PdfObjectModel&&) noexcept = default;
PdfObjectModel& PdfObjectModel::operator=(PdfObjectModel&&) noexcept = default;
PdfObjectModel::~PdfObjectModel() = default;

PdfObjectModel PdfObjectModel::load(std::span<const std::uint8_t> bytes) {
  return load(bytes, false);
}

PdfObjectModel PdfObjectModel::loadInPlace(std::span<const std::uint8_t> bytes) {
  return load(bytes, true);
}

PdfObjectModel PdfObjectModel::load(std::span<const std::uint8_t> bytes, bool inPlace) {
  std::unique_ptr<Members> m;
  try {
    // A null password means none is supplied. The QPDFExc handler must precede the std::exception
    // one, which would catch it too and lose the error code that marks encryption.
    m = open(bytes, nullptr, inPlace);
  } catch (const QPDFExc& e) {
    if (isEncryptionFailure(e)) throw PdfEncryptedError("The PDF is encrypted");
    throw PdfInputError(qpdfErrorText(e));
  } catch (const PdfInputError&) {
    throw;
  } catch (const std::exception& e) {
    throw PdfInputError(qpdfErrorText(e));
  }
  // qpdf opens a file with an empty user password without complaint, so a successful open does not
  // prove the document is unencrypted. This check refuses that case.
  if (m->qpdf->isEncrypted()) throw PdfEncryptedError("The PDF is encrypted");
  return PdfObjectModel(checked(std::move(m)));
}

PdfObjectModel PdfObjectModel::loadDecrypted(std::span<const std::uint8_t> bytes) {
  return loadDecrypted(bytes, false);
}

PdfObjectModel PdfObjectModel::loadDecryptedInPlace(std::span<const std::uint8_t> bytes) {
  return loadDecrypted(bytes, true);
}

PdfObjectModel PdfObjectModel::loadDecrypted(std::span<const std::uint8_t> bytes, bool inPlace) {
  try {
    return PdfObjectModel(checked(open(bytes, "", inPlace)));
  } catch (const QPDFExc& e) {
    if (isEncryptionFailure(e)) {
      if (e.getErrorCode() == qpdf_e_password)
        throw PdfEncryptedError("The PDF is protected by a password");
      throw PdfEncryptedError(qpdfErrorText(e));
    }
    throw PdfInputError(qpdfErrorText(e));
  } catch (const PdfInputError&) {
    throw;
  } catch (const PdfEncryptedError&) {
    throw;
  } catch (const std::exception& e) {
    throw PdfInputError(qpdfErrorText(e));
  }
}

PdfObjectModel PdfObjectModel::loadWithPassword(std::span<const std::uint8_t> bytes,
                                                std::string_view password) {
  // The revision is only known once the document is open, so a non-ASCII password is
  // tried in both byte forms and kept only when the form matches the revision.
  struct Candidate {
    std::string bytes;
    bool forModern;  // R5/R6
    bool forLegacy;  // R2..R4
  };
  // The library takes a C string: a password cut at a NUL byte would open the file with
  // a password other than the one typed.
  if (password.find('\0') != std::string_view::npos)
    throw PdfInputError("The password contains a NUL character, which a PDF password cannot hold");
  std::vector<Candidate> candidates;
  if (isAscii(password)) {
    candidates.push_back({std::string(password), true, true});
  } else {
    candidates.push_back({passwordBytesForRevision(password, 6), true, false});
    candidates.push_back({passwordBytesForRevision(password, 2), false, true});
  }
  std::string lastError = "Incorrect password";
  for (const auto& c : candidates) {
    try {
      auto m = open(bytes, c.bytes.c_str(), false);
      int R = 0, P = 0;
      if (m->qpdf->isEncrypted(R, P)) {
        const bool modern = R >= 5;
        if ((modern && !c.forModern) || (!modern && !c.forLegacy)) continue;
      }
      return PdfObjectModel(checked(std::move(m)));
    } catch (const QPDFExc& e) {
      if (e.getErrorCode() == qpdf_e_password) {
        lastError = "Incorrect password";
        continue;
      }
      throw PdfInputError(qpdfErrorText(e));
    } catch (const PdfInputError&) {
      throw;
    } catch (const PdfEncryptedError&) {
      throw;
    } catch (const std::exception& e) {
      throw PdfInputError(qpdfErrorText(e));
    }
  }
  throw PdfEncryptedError(lastError);
}

PdfObjectModel PdfObjectModel::create() {
  auto m = std::make_unique<Members>();
  m->qpdf->setSuppressWarnings(true);
  // A new QPDF holds no document until emptyPDF() gives it a catalogue and an empty page tree,
  // which addPage then fills.
  m->qpdf->emptyPDF();
  return PdfObjectModel(std::move(m));
}

int PdfObjectModel::pageCount() const {
  try {
    return static_cast<int>(QPDFPageDocumentHelper(*m_->qpdf).getAllPages().size());
  } catch (const std::exception& e) {
    throw PdfInputError(qpdfErrorText(e));
  }
}

bool PdfObjectModel::pageTreeRebuilt() const { return m_->pageTreeRebuilt; }

std::vector<int> PdfObjectModel::pageIndices() const {
  std::vector<int> out(static_cast<std::size_t>(pageCount()));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int>(i);
  return out;
}

void PdfObjectModel::preparePages() {
  // Repeated calls cost nothing until addPage resets the flag.
  if (m_->pagesPrepared) return;
  try {
    QPDFPageDocumentHelper pages(*m_->qpdf);
    // Makes every page carry its inherited Resources, MediaBox, CropBox and Rotate.
    pages.pushInheritedAttributesToPage();
    for (auto& p : pages.getAllPages()) m_->preparedPages.push_back(p.getObjectHandle());
  } catch (const std::exception& e) {
    // A half-filled list must go, or a second attempt would append the same pages again. The flag
    // is set only after the whole list is built.
    m_->preparedPages.clear();
    throw PdfInputError(qpdfErrorText(e));
  }
  m_->pagesPrepared = true;
}

void PdfObjectModel::prepareForCopy() {
  preparePages();
  // Parsing happens where an object is first used; doing it here (on the source's own
  // thread) leaves copyPages with little more than the copying.
  try {
    // The set of visited object numbers ends cycles and spares shared objects a second visit;
    // direct objects have no number and are followed each time. An explicit stack keeps deep
    // nesting off the call stack.
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> stack(m_->preparedPages.begin(), m_->preparedPages.end());
    while (!stack.empty()) {
      QPDFObjectHandle h = stack.back();
      stack.pop_back();
      if (h.isIndirect() && !seen.insert(h.getObjGen()).second) continue;
      // A stream's dictionary is followed, but its data is not read here.
      if (h.isStream()) h = h.getDict();
      if (h.isArray()) {
        for (auto& item : h.getArrayAsVector()) stack.push_back(item);
      } else if (h.isDictionary()) {
        // /Parent leads from a page up into the page tree, and from there to the other pages.
        for (auto& [key, value] : h.getDictAsMap())
          if (key != "/Parent") stack.push_back(value);
      }
    }
  } catch (const std::exception&) {
    // Whatever cannot be read now fails in copyPages, where it is reported.
  }
}

std::vector<CopiedPage> PdfObjectModel::copyPages(PdfObjectModel& source,
                                                  std::span<const int> indices) {
  source.preparePages();
  const auto& pages = source.m_->preparedPages;
  std::vector<CopiedPage> out;
  out.reserve(indices.size());
  // All indices are checked before the first copy, so a bad one leaves this document untouched.
  // The negative test comes before the cast, which would turn -1 into a huge number.
  for (int index : indices) {
    if (index < 0 || static_cast<std::size_t>(index) >= pages.size())
      throw std::out_of_range("page index " + std::to_string(index) + " is outside the document");
  }
  try {
    for (int index : indices) {
      auto h = std::make_shared<CopiedPage::Handle>();
      // The owner is recorded so that addPage can refuse a handle made for another document.
      h->owner = m_->qpdf.get();
      QPDFObjectHandle page = pages[static_cast<std::size_t>(index)];
      // A page of this very document is placed again as a shallow copy.
      h->page = (page.getOwningQPDF() == m_->qpdf.get()) ? page.shallowCopy()
                                                         : m_->qpdf->copyForeignObject(page);
      out.emplace_back(std::move(h));
    }
  } catch (const std::exception& e) {
    throw PdfInputError(qpdfErrorText(e));
  }
  return out;
}

void PdfObjectModel::addPage(const CopiedPage& page) {
  if (!page.handle() || page.handle()->owner != m_->qpdf.get())
    throw std::invalid_argument("the page was not copied into this document");
  QPDFObjectHandle obj = page.handle()->page;
  // A shallow copy made by copyPages is a direct object, while a page tree refers to its pages as
  // indirect ones.
  if (!obj.isIndirect()) obj = m_->qpdf->makeIndirectObject(obj);
  QPDFPageDocumentHelper(*m_->qpdf).addPage(QPDFPageObjectHelper(obj), false);
  // The prepared list lacks the new page; the next preparePages() builds it afresh.
  m_->pagesPrepared = false;
  m_->preparedPages.clear();
}

std::vector<std::uint8_t> PdfObjectModel::save() {
  try {
    QPDF& q = *m_->qpdf;
    // A file without pages is no PDF a reader can show; nothing is invented to fill it.
    if (QPDFPageDocumentHelper(q).getAllPages().empty()) throw PdfInputError(kNoPagesText);
    QPDFWriter w(q);
    VectorPipeline sink;
    w.setOutputPipeline(&sink);
    w.setPreserveEncryption(false);
    w.setObjectStreamMode(qpdf_o_generate);
    w.write();
    return std::move(sink.bytes);
  } catch (const std::exception& e) {
    throw PdfInputError(qpdfErrorText(e));
  }
}

}  // namespace tarnwick::pdf
