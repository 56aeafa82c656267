#include "core/pdf/unused_objects.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "core/pdf/page_operations.h"
#include "core/pdf/vector_pipeline.h"

namespace tarnwick::pdf {
namespace {

bool lacksResources(QPDFObjectHandle appearance) {
  return appearance.isStream() && !appearance.getDict().getKey("/Resources").isDictionary();
}

bool borrowsPageResources(QPDFObjectHandle page) {
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return false;
  for (int i = 0; i < annots.getArrayNItems(); ++i) {
    QPDFObjectHandle ap = annots.getArrayItem(i).getKey("/AP");
    if (!ap.isDictionary()) continue;
    for (const std::string& state : ap.getKeys()) {
      QPDFObjectHandle a = ap.getKey(state);
      if (lacksResources(a)) return true;
      if (a.isDictionary())
        for (const std::string& k : a.getKeys())
          if (lacksResources(a.getKey(k))) return true;
    }
  }
  return false;
}

int resourceCount(QPDFObjectHandle page) {
  int n = 0;
  QPDFObjectHandle resources = page.getKey("/Resources");
  if (!resources.isDictionary()) return 0;
  for (const std::string& kind : resources.getKeys())
    if (QPDFObjectHandle d = resources.getKey(kind); d.isDictionary())
      n += static_cast<int>(d.getKeys().size());
  return n;
}

// qpdf reads a page's contents, and those of the forms it draws, whole to find the names
// they use. What decodes past the content limit is not read: such pages keep their lists.
constexpr std::uint64_t kMaxReadBytes = ContentLimits{}.maxStreamBytes;
constexpr std::uint64_t kMaxDocumentReadBytes = 4 * kMaxReadBytes;

// The bytes of content read for one page, or nullopt past `cap`.
std::optional<std::uint64_t> contentsSize(QPDFObjectHandle page, std::uint64_t cap) {
  QPDFObjectHandle contents = page.getKey("/Contents");
  std::vector<QPDFObjectHandle> streams;
  if (contents.isStream()) streams.push_back(contents);
  if (contents.isArray())
    for (int i = 0; i < contents.getArrayNItems(); ++i) streams.push_back(contents.getArrayItem(i));
  std::uint64_t total = 0;
  // Each entry as often as it is listed: they are read one after another.
  for (QPDFObjectHandle& s : streams) {
    if (!s.isStream()) continue;
    auto size = decodedSize(s, cap - total, qpdf_dl_generalized);
    if (!size) return std::nullopt;
    total += *size;
  }
  return total;
}

// Every form's decoded size; nullopt for one past the limit.
std::map<QPDFObjGen, std::optional<std::uint64_t>> formSizes(QPDF& pdf) {
  std::map<QPDFObjGen, std::optional<std::uint64_t>> sizes;
  for (QPDFObjectHandle& o : pdf.getAllObjects()) {
    if (!o.isStream()) continue;
    QPDFObjectHandle subtype = o.getDict().getKey("/Subtype");
    if (subtype.isName() && subtype.getName() == "/Form")
      sizes[o.getObjGen()] = decodedSize(o, kMaxReadBytes, qpdf_dl_generalized);
  }
  return sizes;
}

// The page's forms' bytes, which qpdf reads for the page too, or nullopt when a form drawn
// anywhere is past the limit (a form may draw another).
std::optional<std::uint64_t> formsSize(
    QPDFObjectHandle page, const std::map<QPDFObjGen, std::optional<std::uint64_t>>& forms,
    bool anyTooLarge) {
  QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
  if (!xobjects.isDictionary()) return 0;
  std::uint64_t total = 0;
  for (const std::string& k : xobjects.getKeys()) {
    QPDFObjectHandle x = xobjects.getKey(k);
    if (!x.isStream()) continue;
    auto it = forms.find(x.getObjGen());
    if (it == forms.end()) continue;
    if (anyTooLarge || !it->second) return std::nullopt;
    total += *it->second;
  }
  return total;
}

}  // namespace

int dropUnusedResources(QPDF& pdf) {
  QPDFPageDocumentHelper pages(pdf);
  // Inherited resources become each page's own, so that one page's removal leaves another's.
  pages.pushInheritedAttributesToPage();
  int dropped = 0;
  const auto forms = formSizes(pdf);
  const bool anyFormTooLarge =
      std::any_of(forms.begin(), forms.end(), [](const auto& f) { return !f.second; });
  // All pages together read at most this much: a large form drawn on every page is read for
  // each of them.
  std::uint64_t budget = kMaxDocumentReadBytes;
  for (QPDFPageObjectHelper& page : pages.getAllPages()) {
    QPDFObjectHandle p = page.getObjectHandle();
    if (borrowsPageResources(p)) continue;
    if (budget == 0) break;
    const auto contents = contentsSize(p, std::min(budget, kMaxReadBytes));
    const auto drawn = formsSize(p, forms, anyFormTooLarge);
    if (!contents || !drawn || *contents + *drawn > budget) continue;
    budget -= *contents + *drawn;
    const int before = resourceCount(p);
    try {
      // Content it cannot read leaves the page's resources as they are.
      page.removeUnreferencedResources();
    } catch (const std::exception&) {
      continue;
    }
    dropped += before - resourceCount(p);
  }
  // Pages left with equal lists share one again, as they did before the lists were copied.
  // A list of one page stays in it: an object of its own would cost more.
  std::map<std::string, std::vector<QPDFObjectHandle>> pagesByList;
  for (QPDFPageObjectHelper& page : pages.getAllPages()) {
    QPDFObjectHandle resources = page.getObjectHandle().getKey("/Resources");
    if (resources.isDictionary() && !resources.isIndirect())
      pagesByList[resources.unparse()].push_back(page.getObjectHandle());
  }
  for (auto& [list, users] : pagesByList) {
    if (users.size() < 2) continue;
    QPDFObjectHandle shared = pdf.makeIndirectObject(users.front().getKey("/Resources"));
    for (QPDFObjectHandle& p : users) p.replaceKey("/Resources", shared);
  }
  return dropped;
}

void dropPrivateData(QPDF& pdf) {
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    page.getObjectHandle().removeKey("/Thumb");
    page.getObjectHandle().removeKey("/PieceInfo");
  }
  for (QPDFObjectHandle& o : pdf.getAllObjects()) {
    if (!o.isStream()) continue;
    QPDFObjectHandle subtype = o.getDict().getKey("/Subtype");
    if (subtype.isName() && subtype.getName() == "/Form") o.getDict().removeKey("/PieceInfo");
  }
}

}  // namespace tarnwick::pdf
