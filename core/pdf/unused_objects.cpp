#include "core/pdf/unused_objects.h"

#include <map>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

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

}  // namespace

int dropUnusedResources(QPDF& pdf) {
  QPDFPageDocumentHelper pages(pdf);
  // Inherited resources become each page's own, so that one page's removal leaves another's.
  pages.pushInheritedAttributesToPage();
  int dropped = 0;
  for (QPDFPageObjectHelper& page : pages.getAllPages()) {
    QPDFObjectHandle p = page.getObjectHandle();
    if (borrowsPageResources(p)) continue;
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
