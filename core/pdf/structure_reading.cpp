/*
 * Answers two questions about a PDF, its page count and whether it is encrypted, from its
 * cross-reference table and the text of its page-tree nodes. qpdf loads the table and decodes
 * object streams, while the nodes themselves are scanned as text and walked down to their leaves.
 * Whatever the walk does not recognise throws NotVouched, which ends as an empty result. The
 * public functions at the end then turn to the full reading, so an odd file costs time, not a
 * wrong answer.
 */
#include "core/pdf/structure_reading.h"

#include <charconv>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "core/pdf/object_text_scan.h"
#include "core/pdf/pdf_protection.h"
#include "core/pdf/pdf_to_images.h"
#include "core/pdf/vector_pipeline.h"

namespace tarnwick::pdf {
namespace {

// No deeper than the full reading allows, so a tree it refuses is always left to it.
constexpr int kMaxDepth = 256;
// Object streams holding page-tree nodes, decoded; past this the full reading takes over.
constexpr std::uint64_t kMaxDecodedBytes = 64ull << 20;

// Thrown inside the reading for anything it does not vouch for.
struct NotVouched {};

// One decoded object stream: its objects' numbers and where each starts.
struct ObjectStream {
  std::vector<std::uint8_t> data;
  // Starts are absolute within data (/First already added) and keep the header's order, because
  // the cross-reference table addresses an object by its index here.
  std::vector<std::pair<int, std::size_t>> objects;
};

// Views handed out for objects in object streams point into streams_, so they last only as long as
// the reader.
class StructureReader {
 public:
  StructureReader(QPDF& document, std::string_view file)
      : document_(document), file_(file), xref_(document.getXRefTable()) {}

  // The object's text, read from the file or from its decoded object stream.
  std::string_view text(ObjectReference ref) {
    // The generation is part of the key: a reference with another generation than the table's
    // finds nothing and is refused.
    auto entry = xref_.find(QPDFObjGen(ref.number, ref.generation));
    if (entry == xref_.end()) throw NotVouched{};
    // Type 1 entries give an offset in the file, type 2 an object stream and an index in it; free
    // entries are refused.
    if (entry->second.getType() == 1) {
      const auto found = indirectObjectText(file_, std::uint64_t(entry->second.getOffset()), ref);
      if (!found) throw NotVouched{};
      return *found;
    }
    if (entry->second.getType() != 2) throw NotVouched{};
    const ObjectStream& stream = objectStream(entry->second.getObjStreamNumber());
    const auto index = static_cast<std::size_t>(entry->second.getObjStreamIndex());
    // The stream's own header must agree with the table, or another object's text would be
    // returned.
    if (index >= stream.objects.size() || stream.objects[index].first != ref.number)
      throw NotVouched{};
    const std::size_t begin = stream.objects[index].second;
    // An object ends where the next begins: with starts 20 and 35 in 50 bytes, the first is 20 to
    // 35 and the second 35 to 50. Starts out of order give begin > end and are refused.
    const std::size_t end =
        index + 1 < stream.objects.size() ? stream.objects[index + 1].second : stream.data.size();
    if (begin > end || end > stream.data.size()) throw NotVouched{};
    return std::string_view(reinterpret_cast<const char*>(stream.data.data()) + begin, end - begin);
  }

  std::map<std::string, ScannedValue> dictionary(ObjectReference ref,
                                                 const std::vector<std::string_view>& keys) {
    auto found = scanDictionary(text(ref), keys);
    if (!found) throw NotVouched{};
    return std::move(*found);
  }

 private:
  const ObjectStream& objectStream(int number) {
    auto found = streams_.find(number);
    if (found != streams_.end()) return found->second;
    // The container must lie directly in the file, so one object stream is never looked up inside
    // another.
    auto entry = xref_.find(QPDFObjGen(number, 0));
    if (entry == xref_.end() || entry->second.getType() != 1) throw NotVouched{};
    QPDFObjectHandle stream = document_.getObject(number, 0);
    if (!stream.isStream()) throw NotVouched{};
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle n = dict.getKey("/N"), first = dict.getKey("/First");
    if (!n.isInteger() || !first.isInteger() || n.getIntValue() < 0 || first.getIntValue() < 0)
      throw NotVouched{};
    // The budget is shared by all streams of the document: after 60 MiB decoded, the next one is
    // offered 4 MiB.
    auto data = cappedStreamData(stream, kMaxDecodedBytes - decodedBytes_, qpdf_dl_generalized);
    if (!data) throw NotVouched{};
    decodedBytes_ += data->size();
    ObjectStream decoded;
    decoded.data = std::move(*data);
    const auto firstOffset = static_cast<std::uint64_t>(first.getIntValue());
    // Keeps headerEnd inside the data, and the subtraction that checks each offset below from
    // wrapping.
    if (firstOffset > decoded.data.size()) throw NotVouched{};
    // The header: N pairs of object number and offset from /First, as plain integers.
    const char* p = reinterpret_cast<const char*>(decoded.data.data());
    const char* headerEnd = p + firstOffset;
    // from_chars skips no white space, so it is skipped here. A sign, a comment, an overflowing
    // number or a header that ends early is refused.
    auto nextNumber = [&]() {
      while (p < headerEnd &&
             (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t' || *p == '\f' || *p == '\0'))
        ++p;
      std::uint64_t value = 0;
      auto [after, error] = std::from_chars(p, headerEnd, value);
      if (error != std::errc()) throw NotVouched{};
      p = after;
      return value;
    };
    const auto count = static_cast<std::uint64_t>(n.getIntValue());
    if (count > firstOffset) throw NotVouched{};  // each pair takes at least two bytes
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t object = nextNumber();
      const std::uint64_t offset = nextNumber();
      if (object > 0x7fffffff || offset > decoded.data.size() - firstOffset) throw NotVouched{};
      // With /First 20, a header offset of 15 is stored as 35.
      decoded.objects.emplace_back(static_cast<int>(object),
                                   static_cast<std::size_t>(firstOffset + offset));
    }
    // Map nodes do not move, so references and views into earlier streams survive this insertion.
    return streams_.emplace(number, std::move(decoded)).first->second;
  }

  QPDF& document_;
  std::string_view file_;
  std::map<QPDFObjGen, QPDFXRefEntry> xref_;
  std::map<int, ObjectStream> streams_;
  std::uint64_t decodedBytes_ = 0;
};

// Counts the leaves actually reached and never consults /Count. The explicit stack keeps deep
// trees off the call stack; kids are pushed in reverse so that they are visited in page order.
int countLeaves(StructureReader& reader, ObjectReference top) {
  const std::vector<std::string_view> keys{"Type", "Kids"};
  std::set<std::pair<int, int>> seen;
  std::vector<std::pair<ObjectReference, int>> stack{{top, 1}};
  long long pages = 0;
  while (!stack.empty()) {
    auto [ref, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxDepth) throw NotVouched{};
    // A node met twice, through a loop or a shared kid, is refused, which also guarantees that the
    // walk ends.
    if (!seen.insert({ref.number, ref.generation}).second) throw NotVouched{};
    const auto node = reader.dictionary(ref, keys);
    auto kids = node.find("Kids");
    // Holds the array when /Kids is itself a reference, and must outlive `list`, which may point
    // into it. One step is followed: a reference leading to another reference is refused below.
    std::optional<ScannedValue> indirect;
    if (kids != node.end() && kids->second.kind == ScannedValue::Kind::Reference) {
      indirect = scanValue(reader.text(kids->second.reference));
      if (!indirect) throw NotVouched{};
    }
    const ScannedValue* list = indirect ? &*indirect : kids != node.end() ? &kids->second : nullptr;
    if (!list || list->kind == ScannedValue::Kind::Null) {
      // Only a leaf that says it is a page is counted here; anything else among the kids (the
      // catalogue, a font, a leaf without a type) is the full reading's to decide.
      auto type = node.find("Type");
      if (type == node.end() || type->second.kind != ScannedValue::Kind::Name ||
          type->second.name != "Page")
        throw NotVouched{};
      if (++pages > 0x7fffffff) throw NotVouched{};
      continue;
    }
    if (list->kind != ScannedValue::Kind::ReferenceArray) throw NotVouched{};
    // Kept as references: a kid is read only when its turn comes.
    for (auto it = list->references.rbegin(); it != list->references.rend(); ++it)
      stack.emplace_back(*it, depth + 1);
  }
  if (pages == 0) throw NotVouched{};
  return static_cast<int>(pages);
}

}  // namespace

std::optional<DocumentStructure> readDocumentStructure(std::span<const std::uint8_t> pdf) {
  if (pdf.empty()) return std::nullopt;
  try {
    QPDF document;
    document.setSuppressWarnings(true);
    document.processMemoryFile("document", reinterpret_cast<const char*>(pdf.data()), pdf.size());
    // Warnings here mean the cross-reference data was repaired or is odd.
    if (document.anyWarnings()) return std::nullopt;
    // The 0 is no page count. A file the empty password does not open makes processMemoryFile
    // throw instead, and so yields no result.
    if (document.isEncrypted()) return DocumentStructure{true, 0};
    const std::string_view file(reinterpret_cast<const char*>(pdf.data()), pdf.size());
    StructureReader reader(document, file);
    QPDFObjectHandle rootRef = document.getTrailer().getKey("/Root");
    if (!rootRef.isIndirect()) return std::nullopt;
    const QPDFObjGen rootId = rootRef.getObjGen();
    const auto root = reader.dictionary({rootId.getObj(), rootId.getGen()}, {"Pages"});
    auto top = root.find("Pages");
    if (top == root.end() || top->second.kind != ScannedValue::Kind::Reference) return std::nullopt;
    const int pages = countLeaves(reader, top->second.reference);
    // Decoding object streams during the walk can raise new warnings, so the count is vouched for
    // only after a second look.
    if (document.anyWarnings()) return std::nullopt;
    return DocumentStructure{false, pages};
  } catch (const NotVouched&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// An encrypted document goes to the full reading too, as its structure carries no count.
int pageCountFromStructure(std::span<const std::uint8_t> pdf) {
  const auto structure = readDocumentStructure(pdf);
  if (structure && !structure->encrypted) return structure->pageCount;
  return pdfPageCount(pdf);
}

bool protectionFromStructure(std::span<const std::uint8_t> pdf) {
  if (const auto structure = readDocumentStructure(pdf)) return structure->encrypted;
  return checkPdfProtection(pdf);
}

// The protection check runs only when the structure gave no answer, and after the page count,
// whose exception therefore comes first.
PageCountAndProtection pageCountAndProtectionFromStructure(std::span<const std::uint8_t> pdf) {
  const auto structure = readDocumentStructure(pdf);
  if (structure && !structure->encrypted) return {structure->pageCount, false};
  const int pages = pdfPageCount(pdf);
  return {pages, structure ? structure->encrypted : checkPdfProtection(pdf)};
}

}  // namespace tarnwick::pdf
