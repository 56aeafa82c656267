#include "core/pdf/keep_text_image_placements.h"

#include <array>
#include <cmath>
#include <set>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace tarnwick::pdf {
namespace {

using Matrix = std::array<double, 6>;
constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};
constexpr int kMaxFormDepth = 12;

// m applied first, then c (PDF's row-vector convention: m x c).
Matrix multiply(const Matrix& m, const Matrix& c) {
  return {m[0] * c[0] + m[1] * c[2],        m[0] * c[1] + m[1] * c[3],
          m[2] * c[0] + m[3] * c[2],        m[2] * c[1] + m[3] * c[3],
          m[4] * c[0] + m[5] * c[2] + c[4], m[4] * c[1] + m[5] * c[3] + c[5]};
}

bool readMatrix(QPDFObjectHandle array, Matrix& out) {
  if (!array.isArray() || array.getArrayNItems() != 6) return false;
  for (int i = 0; i < 6; ++i) {
    double v = 0;
    if (!array.getArrayItem(i).getValueAsNumber(v)) return false;
    out[i] = v;
  }
  return true;
}

class PlacementWalker : public QPDFObjectHandle::ParserCallbacks {
 public:
  PlacementWalker(std::map<QPDFObjGen, ImagePlacement>& found, QPDFObjectHandle resources,
                  Matrix ctm, std::set<QPDFObjGen>& forms, int depth)
      : found_(found), resources_(resources), forms_(forms), depth_(depth) {
    stack_.push_back(ctm);
  }

  void handleObject(QPDFObjectHandle obj) override {
    if (!obj.isOperator()) {
      if (operands_.size() < 8) operands_.push_back(obj);
      return;
    }
    const std::string op = obj.getOperatorValue();
    if (op == "q") {
      if (stack_.size() < 256) stack_.push_back(stack_.back());
    } else if (op == "Q") {
      if (stack_.size() > 1) stack_.pop_back();
    } else if (op == "cm" && operands_.size() == 6) {
      Matrix m{};
      bool ok = true;
      for (int i = 0; i < 6 && ok; ++i) ok = operands_[i].getValueAsNumber(m[i]);
      if (ok) stack_.back() = multiply(m, stack_.back());
    } else if (op == "Do" && operands_.size() == 1 && operands_[0].isName()) {
      paint(operands_[0].getName());
    }
    operands_.clear();
  }

  void handleEOF() override {}

 private:
  void paint(const std::string& name) {
    if (!resources_.isDictionary()) return;
    QPDFObjectHandle xobjects = resources_.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    QPDFObjectHandle x = xobjects.getKey(name);
    if (!x.isStream()) return;
    QPDFObjectHandle dict = x.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    if (!subtype.isName()) return;
    const Matrix& ctm = stack_.back();
    if (subtype.getName() == "/Image") {
      ImagePlacement& p = found_[x.getObjGen()];
      p.widthPt = std::max(p.widthPt, std::hypot(ctm[0], ctm[1]));
      p.heightPt = std::max(p.heightPt, std::hypot(ctm[2], ctm[3]));
    } else if (subtype.getName() == "/Form" && depth_ < kMaxFormDepth &&
               !forms_.contains(x.getObjGen())) {
      Matrix m = kIdentity;
      readMatrix(dict.getKey("/Matrix"), m);
      QPDFObjectHandle own = dict.getKey("/Resources");
      forms_.insert(x.getObjGen());
      PlacementWalker inner(found_, own.isDictionary() ? own : resources_, multiply(m, ctm), forms_,
                            depth_ + 1);
      try {
        x.parseAsContents(&inner);
      } catch (const std::exception&) {
        // A damaged form adds no placements; its images keep their resolution.
      }
      forms_.erase(x.getObjGen());
    }
  }

  std::map<QPDFObjGen, ImagePlacement>& found_;
  QPDFObjectHandle resources_;
  std::set<QPDFObjGen>& forms_;
  int depth_;
  std::vector<Matrix> stack_;
  std::vector<QPDFObjectHandle> operands_;
};

}  // namespace

std::map<QPDFObjGen, ImagePlacement> largestImagePlacements(QPDF& pdf) {
  std::map<QPDFObjGen, ImagePlacement> found;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    std::set<QPDFObjGen> forms;
    PlacementWalker walker(found, page.getAttribute("/Resources", false), kIdentity, forms, 0);
    try {
      page.parseContents(&walker);
    } catch (const std::exception&) {
    }
  }
  return found;
}

}  // namespace tarnwick::pdf
