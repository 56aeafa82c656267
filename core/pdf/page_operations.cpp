#include "core/pdf/page_operations.h"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "core/pdf/pdf_object_model_members.h"

namespace tarnwick::pdf {
namespace {

bool isTrue(QPDFObjectHandle h) { return h.isBool() && h.getBoolValue(); }

class Counter : public QPDFObjectHandle::ParserCallbacks {
 public:
  Counter(PageOperationCounts& counts, QPDFObjectHandle resources, std::set<QPDFObjGen>& path,
          int depth)
      : counts_(counts), resources_(resources), path_(path), depth_(depth) {}

  void handleObject(QPDFObjectHandle obj) override {
    if (obj.isInlineImage()) {
      if (!inlineIsMask_) ++counts_.inlineImages;
      inlineIsMask_ = false;
      return;
    }
    if (!obj.isOperator()) {
      operands_.push_back(obj);
      return;
    }
    const std::string op = obj.getOperatorValue();
    if (op == "Tj") {
      ++counts_.showText;
    } else if (op == "TJ") {
      ++counts_.showTextArray;
    } else if (op == "ID") {
      // The operands since BI are the image's key/value pairs.
      inlineIsMask_ = false;
      for (std::size_t i = 0; i + 1 < operands_.size(); ++i) {
        if (operands_[i].isName() &&
            (operands_[i].getName() == "/IM" || operands_[i].getName() == "/ImageMask") &&
            isTrue(operands_[i + 1]))
          inlineIsMask_ = true;
      }
    } else if (op == "Do" && !operands_.empty() && operands_.back().isName()) {
      paintXObject(operands_.back().getName());
    }
    operands_.clear();
  }
  void handleEOF() override {}

 private:
  void paintXObject(const std::string& name) {
    if (!resources_.isDictionary()) return;
    QPDFObjectHandle xobjects = resources_.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    QPDFObjectHandle xobj = xobjects.getKey(name);
    if (!xobj.isStream()) return;
    QPDFObjectHandle dict = xobj.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    if (subtype.isNameAndEquals("/Image")) {
      if (!isTrue(dict.getKey("/ImageMask"))) ++counts_.imageXObjects;
    } else if (subtype.isNameAndEquals("/Form")) {
      QPDFObjectHandle formResources = dict.getKey("/Resources");
      walkForm(xobj, formResources.isDictionary() ? formResources : resources_);
    }
  }

 public:
  void walkForm(QPDFObjectHandle stream, QPDFObjectHandle resources) {
    if (depth_ + 1 > kMaxFormDepth) return;
    const QPDFObjGen og = stream.getObjGen();
    if (stream.isIndirect() && path_.count(og)) return;  // paints itself
    if (stream.isIndirect()) path_.insert(og);
    try {
      Counter inner(counts_, resources, path_, depth_ + 1);
      QPDFObjectHandle::parseContentStream(stream, &inner);
    } catch (...) {
      if (stream.isIndirect()) path_.erase(og);
      throw;
    }
    if (stream.isIndirect()) path_.erase(og);
  }

 private:
  PageOperationCounts& counts_;
  QPDFObjectHandle resources_;
  std::set<QPDFObjGen>& path_;
  int depth_;
  std::vector<QPDFObjectHandle> operands_;
  bool inlineIsMask_ = false;
};

// The normal appearance the renderer would draw for an annotation, if any.
QPDFObjectHandle normalAppearance(QPDFObjectHandle annot) {
  if (!annot.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle flags = annot.getKey("/F");
  if (flags.isInteger()) {
    const long long f = flags.getIntValue();
    if (f & (2 | 32)) return QPDFObjectHandle::newNull();  // Hidden, NoView
  }
  QPDFObjectHandle ap = annot.getKey("/AP");
  if (!ap.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle n = ap.getKey("/N");
  if (n.isStream()) return n;
  if (n.isDictionary()) {
    QPDFObjectHandle as = annot.getKey("/AS");
    if (as.isName()) {
      QPDFObjectHandle state = n.getKey(as.getName());
      if (state.isStream()) return state;
    }
  }
  return QPDFObjectHandle::newNull();
}

}  // namespace

PageOperationCounts countPageOperations(PdfObjectModel& document, int pageIndex) {
  QPDF& q = *document.members().qpdf;
  auto pages = QPDFPageDocumentHelper(q).getAllPages();
  if (pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= pages.size())
    throw std::out_of_range("page " + std::to_string(pageIndex + 1) + " is outside the document");
  QPDFPageObjectHelper page = pages[static_cast<std::size_t>(pageIndex)];
  PageOperationCounts counts;
  std::set<QPDFObjGen> path;
  try {
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    Counter top(counts, resources, path, 0);
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isStream() || contents.isArray()) page.parseContents(&top);
    QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
    if (annots.isArray()) {
      for (int i = 0; i < annots.getArrayNItems(); ++i) {
        QPDFObjectHandle appearance = normalAppearance(annots.getArrayItem(i));
        if (!appearance.isStream()) continue;
        QPDFObjectHandle apResources = appearance.getDict().getKey("/Resources");
        top.walkForm(appearance, apResources.isDictionary() ? apResources : resources);
      }
    }
  } catch (const std::exception& e) {
    throw std::runtime_error(qpdfErrorText(e));
  }
  return counts;
}

}  // namespace tarnwick::pdf
