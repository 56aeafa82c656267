#include "core/pdf/keep_text_image_placements.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "core/pdf/page_contents_size.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/vector_pipeline.h"

namespace tarnwick::pdf {
namespace {

using Matrix = std::array<double, 6>;
using Placements = std::map<QPDFObjGen, ImagePlacement>;
constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};
constexpr int kMaxPlacementFormDepth = 12;

// m applied first, then c (PDF's row-vector convention: m x c).
Matrix multiply(const Matrix& m, const Matrix& c) {
  return {m[0] * c[0] + m[1] * c[2],        m[0] * c[1] + m[1] * c[3],
          m[2] * c[0] + m[3] * c[2],        m[2] * c[1] + m[3] * c[3],
          m[4] * c[0] + m[5] * c[2] + c[4], m[4] * c[1] + m[5] * c[3] + c[5]};
}

// The most the matrix lengthens any vector: the largest singular value of its 2x2 part.
double largestStretch(const Matrix& m) {
  const double sum = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
  const double det = m[0] * m[3] - m[1] * m[2];
  const double value = std::sqrt((sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2);
  return std::isfinite(value) ? value : 0;
}

bool readMatrix(QPDFObjectHandle array, Matrix& out) {
  if (!array.isArray() || array.getArrayNItems() != 6) return false;
  Matrix m{};
  for (int i = 0; i < 6; ++i)
    if (!array.getArrayItem(i).getValueAsNumber(m[i])) return false;
  out = m;
  return true;
}

void enlarge(ImagePlacement& p, double widthPt, double heightPt) {
  if (std::isfinite(widthPt)) p.widthPt = std::max(p.widthPt, widthPt);
  if (std::isfinite(heightPt)) p.heightPt = std::max(p.heightPt, heightPt);
}

// Thrown past the walk's limits; not a std::exception, so no damage handler swallows it.
struct OverBudget {};

// The images a form draws, with their largest sides in the space the form is painted in.
struct FormImages {
  Placements images;
  // The cycle guard or the depth limit left something out: not remembered, since the same
  // form reached by another path may draw more.
  bool cut = false;
};

struct Walk {
  ContentLimits limits;
  std::int64_t spent = 0;
  // By (form, the resources it inherits when it has none of its own), as ContentWalker.
  std::map<std::pair<QPDFObjGen, QPDFObjGen>, FormImages> forms;
  std::set<QPDFObjGen> path;
  int lastDirectKey = 0;

  void spend(std::int64_t work) {
    spent += work;
    if (spent > limits.maxParsedOperators) throw OverBudget{};
  }
  void checkSize(QPDFObjectHandle stream) {
    if (stream.isStream() &&
        decodesBeyond(stream, static_cast<std::uint64_t>(limits.maxStreamBytes),
                      qpdf_dl_specialized))
      throw OverBudget{};
  }
  // Resources that are not indirect objects get an identity of their own per walk.
  QPDFObjGen resourcesKey(QPDFObjectHandle resources) {
    if (!resources.isInitialized() || !resources.isDictionary()) return QPDFObjGen();
    return resources.isIndirect() ? resources.getObjGen() : QPDFObjGen(--lastDirectKey, 0);
  }

  void paintForm(QPDFObjectHandle form, QPDFObjectHandle inherited, QPDFObjGen inheritedKey,
                 int depth, const Matrix& ctm, FormImages& into);
  FormImages walkForm(QPDFObjectHandle form, QPDFObjectHandle resources, QPDFObjGen resourcesKey,
                      int depth);
};

class PlacementWalker : public QPDFObjectHandle::ParserCallbacks {
 public:
  PlacementWalker(Walk& walk, QPDFObjectHandle resources, QPDFObjGen resourcesKey, Matrix start,
                  int depth, FormImages& found)
      : walk_(walk),
        resources_(resources),
        resourcesKey_(resourcesKey),
        depth_(depth),
        found_(found) {
    stack_.push_back(start);
  }

  void handleObject(QPDFObjectHandle obj) override {
    if (!obj.isOperator()) {
      if (operands_.size() < 8) operands_.push_back(obj);
      return;
    }
    walk_.spend(1);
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
    QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
    if (!subtype.isName()) return;
    const Matrix& ctm = stack_.back();
    if (subtype.getName() == "/Image") {
      enlarge(found_.images[x.getObjGen()], std::hypot(ctm[0], ctm[1]), std::hypot(ctm[2], ctm[3]));
    } else if (subtype.getName() == "/Form") {
      walk_.paintForm(x, resources_, resourcesKey_, depth_ + 1, ctm, found_);
    }
  }

  Walk& walk_;
  QPDFObjectHandle resources_;
  QPDFObjGen resourcesKey_;
  int depth_;
  FormImages& found_;
  std::vector<Matrix> stack_;
  std::vector<QPDFObjectHandle> operands_;
};

FormImages Walk::walkForm(QPDFObjectHandle form, QPDFObjectHandle resources,
                          QPDFObjGen resourcesKey, int depth) {
  FormImages result;
  Matrix m = kIdentity;
  readMatrix(form.getDict().getKey("/Matrix"), m);
  PlacementWalker inner(*this, resources, resourcesKey, m, depth, result);
  try {
    checkSize(form);
    form.parseAsContents(&inner);
  } catch (const std::exception&) {
    // A damaged form adds what it drew before the damage, as a renderer would.
  }
  return result;
}

void Walk::paintForm(QPDFObjectHandle form, QPDFObjectHandle inherited, QPDFObjGen inheritedKey,
                     int depth, const Matrix& ctm, FormImages& into) {
  const QPDFObjGen og = form.getObjGen();
  if (depth > kMaxPlacementFormDepth || path.contains(og)) {
    into.cut = true;
    return;
  }
  QPDFObjectHandle own = form.getDict().getKey("/Resources");
  const bool hasOwn = own.isDictionary();
  const auto key = std::make_pair(og, hasOwn ? QPDFObjGen() : inheritedKey);
  FormImages walked;
  const FormImages* drawn = nullptr;
  if (auto it = forms.find(key); it != forms.end()) {
    drawn = &it->second;
  } else {
    path.insert(og);
    try {
      walked = walkForm(form, hasOwn ? own : inherited, hasOwn ? resourcesKey(own) : inheritedKey,
                        depth);
    } catch (...) {
      path.erase(og);
      throw;
    }
    path.erase(og);
    drawn = walked.cut ? &walked : &forms.emplace(key, std::move(walked)).first->second;
  }
  // Each side of an image, in the form's space, becomes at most this much longer.
  const double stretch = largestStretch(ctm);
  spend(static_cast<std::int64_t>(drawn->images.size()));
  for (const auto& [image, p] : drawn->images)
    enlarge(into.images[image], p.widthPt * stretch, p.heightPt * stretch);
  into.cut = into.cut || drawn->cut;
}

}  // namespace

std::optional<Placements> largestImagePlacements(QPDF& pdf, const ContentLimits& limits) {
  Placements found;
  Walk walk;
  walk.limits = limits;
  try {
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
      QPDFObjectHandle resources = page.getAttribute("/Resources", false);
      QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
      // Parsing joins every listed stream in memory, a repeated one as often as it is listed.
      try {
        pageContentsBytes(contents, limits.maxStreamBytes);
      } catch (const ContentLimitError&) {
        throw OverBudget{};
      }
      FormImages drawn;
      PlacementWalker walker(walk, resources, walk.resourcesKey(resources), kIdentity, 0, drawn);
      try {
        page.parseContents(&walker);
      } catch (const std::exception&) {
      }
      for (const auto& [image, p] : drawn.images) enlarge(found[image], p.widthPt, p.heightPt);
    }
  } catch (const OverBudget&) {
    return std::nullopt;
  }
  return found;
}

}  // namespace tarnwick::pdf
