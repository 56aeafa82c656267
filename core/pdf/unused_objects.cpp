#include "core/pdf/unused_objects.h"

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

bool isForm(QPDFObjectHandle x) {
  if (!x.isStream()) return false;
  QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
  return subtype.isName() && subtype.getName() == "/Form";
}

// A form without resources of its own draws with those of what draws it.
bool drawsFormWithoutResources(QPDFObjectHandle resources) {
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return false;
  for (const std::string& k : xobjects.getKeys())
    if (QPDFObjectHandle x = xobjects.getKey(k); isForm(x) && lacksResources(x)) return true;
  return false;
}

// The names the streams hold, or false when one of them was not read in full.
bool namesOf(QPDFObjectHandle contents, const NamesUsed& namesUsed, std::set<std::string>& names) {
  std::vector<QPDFObjectHandle> streams;
  if (contents.isStream()) streams.push_back(contents);
  if (contents.isArray())
    for (int i = 0; i < contents.getArrayNItems(); ++i) streams.push_back(contents.getArrayItem(i));
  for (QPDFObjectHandle& s : streams) {
    if (!s.isStream()) continue;
    auto it = namesUsed.find(s.getObjGen());
    if (it == namesUsed.end()) return false;
    names.insert(it->second.begin(), it->second.end());
  }
  return true;
}

// The resources without the fonts and XObjects no name of the content refers to, as a copy:
// the lists may be shared with others. Other kinds stay whole: a default colour space applies
// without being named. The number of entries dropped.
int withoutUnused(QPDFObjectHandle owner, const std::set<std::string>& names) {
  QPDFObjectHandle resources = owner.getKey("/Resources");
  if (!resources.isDictionary()) return 0;
  QPDFObjectHandle copy = resources.shallowCopy();
  int dropped = 0;
  for (const char* kind : {"/Font", "/XObject"}) {
    QPDFObjectHandle list = copy.getKey(kind);
    if (!list.isDictionary()) continue;
    QPDFObjectHandle kept = list.shallowCopy();
    for (const std::string& name : list.getKeys())
      if (!names.contains(name)) {
        kept.removeKey(name);
        ++dropped;
      }
    copy.replaceKey(kind, kept);
  }
  if (dropped) owner.replaceKey("/Resources", copy);
  return dropped;
}

}  // namespace

void pushResourcesToPages(QPDF& pdf) {
  QPDFPageDocumentHelper(pdf).pushInheritedAttributesToPage();
}

int dropUnusedResources(QPDF& pdf, const NamesUsed& namesUsed) {
  int dropped = 0;
  QPDFPageDocumentHelper pages(pdf);
  for (QPDFPageObjectHelper& page : pages.getAllPages()) {
    QPDFObjectHandle p = page.getObjectHandle();
    std::set<std::string> names;
    if (borrowsPageResources(p) || drawsFormWithoutResources(p.getKey("/Resources")) ||
        !namesOf(p.getKey("/Contents"), namesUsed, names))
      continue;
    dropped += withoutUnused(p, names);
  }
  for (QPDFObjectHandle& o : pdf.getAllObjects()) {
    if (!isForm(o)) continue;
    QPDFObjectHandle dict = o.getDict();
    std::set<std::string> names;
    if (drawsFormWithoutResources(dict.getKey("/Resources")) || !namesOf(o, namesUsed, names))
      continue;
    dropped += withoutUnused(dict, names);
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
  for (QPDFObjectHandle& o : pdf.getAllObjects())
    if (isForm(o)) o.getDict().removeKey("/PieceInfo");
}

}  // namespace tarnwick::pdf
