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
  // Order matters: scaling by 2 and then moving by 10 gives an offset of 10, the reverse gives 20.
  return {m[0] * c[0] + m[1] * c[2],        m[0] * c[1] + m[1] * c[3],
          m[2] * c[0] + m[3] * c[2],        m[2] * c[1] + m[3] * c[3],
          m[4] * c[0] + m[5] * c[2] + c[4], m[4] * c[1] + m[5] * c[3] + c[5]};
}

// The most the matrix lengthens any vector: the largest singular value of its 2x2 part.
double largestStretch(const Matrix& m) {
  const double sum = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
  const double det = m[0] * m[3] - m[1] * m[2];
  // A stretch of 3 by 2 has sum 13 and det 6, so the inner root is 5 and the result sqrt(18 / 2) =
  // 3. The max keeps rounding from putting a negative number under the root when both stretches
  // are equal.
  const double value = std::sqrt((sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2);
  return std::isfinite(value) ? value : 0;
}

bool readMatrix(QPDFObjectHandle array, Matrix& out) {
  if (!array.isArray() || array.getArrayNItems() != 6) return false;
  Matrix m{};
  for (int i = 0; i < 6; ++i)
    if (!array.getArrayItem(i).getValueAsNumber(m[i])) return false;
  // Written only once all six numbers are read, so on failure the caller's default stands.
  out = m;
  return true;
}

// The sides grow independently: paintings of 100 x 50 and 40 x 80 leave 100 x 80.
void enlarge(ImagePlacement& p, double widthPt, double heightPt) {
  if (std::isfinite(widthPt)) p.widthPt = std::max(p.widthPt, widthPt);
  if (std::isfinite(heightPt)) p.heightPt = std::max(p.heightPt, heightPt);
}

// How an image's unit square lands in a form's space: its x side (m[0], m[1]) and its y
// side (m[2], m[3]). Kept per drawing, so that a form drawn stretched more one way than the
// other stretches each side by what it really gets.
using Linear = std::array<double, 4>;
constexpr std::size_t kMaxSidesPerImage = 8;

Linear linearPart(const Matrix& m) { return {m[0], m[1], m[2], m[3]}; }
Linear compose(const Linear& l, const Matrix& m) {
  return {l[0] * m[0] + l[1] * m[2], l[0] * m[1] + l[1] * m[3], l[2] * m[0] + l[3] * m[2],
          l[2] * m[1] + l[3] * m[3]};
}

struct ImageSides {
  std::vector<Linear> drawings;
  // Past kMaxSidesPerImage drawings, the rest only as an upper bound of each side.
  ImagePlacement bound;

  void add(const Linear& l) {
    for (const Linear& known : drawings)
      if (std::abs(known[0] - l[0]) + std::abs(known[1] - l[1]) + std::abs(known[2] - l[2]) +
              std::abs(known[3] - l[3]) <
          1e-6)
        return;
    if (drawings.size() < kMaxSidesPerImage)
      drawings.push_back(l);
    else
      enlarge(bound, std::hypot(l[0], l[1]), std::hypot(l[2], l[3]));
  }
  ImagePlacement largest() const {
    ImagePlacement p = bound;
    for (const Linear& l : drawings) enlarge(p, std::hypot(l[0], l[1]), std::hypot(l[2], l[3]));
    return p;
  }
};

// Thrown past the walk's limits; not a std::exception, so no damage handler swallows it.
struct OverBudget {};

// The images a form draws, with their sides in the space the form is painted in.
struct FormImages {
  std::map<QPDFObjGen, ImageSides> images;
  // The cycle guard or the depth limit left something out: not remembered, since the same
  // form reached by another path may draw more.
  bool cut = false;
};

struct Walk {
  ContentLimits limits;
  std::int64_t spent = 0;
  // By (form, the resources it inherits when it has none of its own), as ContentWalker.
  std::map<std::pair<QPDFObjGen, QPDFObjGen>, FormImages> forms;
  // Forms being walked right now, outermost to innermost; meeting one again means it draws itself.
  std::set<QPDFObjGen> path;
  // Counts down from zero, so these made-up keys never match a real object number or the empty
  // QPDFObjGen.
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
    } else if ((op == "scn" || op == "SCN") && !operands_.empty() && operands_.back().isName()) {
      paintPattern(operands_.back().getName());
    } else if (op == "gs" && operands_.size() == 1 && operands_[0].isName()) {
      paintSoftMask(operands_[0].getName());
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
      walk_.spend(1);
      found_.images[x.getObjGen()].add(linearPart(ctm));
    } else if (subtype.getName() == "/Form") {
      walk_.paintForm(x, resources_, resourcesKey_, depth_ + 1, ctm, found_);
    }
  }

  QPDFObjectHandle resource(const char* category, const std::string& name) {
    if (!resources_.isDictionary()) return QPDFObjectHandle();
    QPDFObjectHandle all = resources_.getKey(category);
    return all.isDictionary() ? all.getKey(name) : QPDFObjectHandle();
  }

  // A tiling pattern's cells are drawn in the space of the content that names it, mapped by
  // the pattern's /Matrix (which walkForm applies, as a form's).
  void paintPattern(const std::string& name) {
    QPDFObjectHandle pattern = resource("/Pattern", name);
    if (!pattern.isStream()) return;
    QPDFObjectHandle type = pattern.getDict().getKey("/PatternType");
    if (!type.isInteger() || type.getIntValue() != 1) return;
    walk_.paintForm(pattern, resources_, resourcesKey_, depth_ + 1, stack_.front(), found_);
  }

  // A soft mask's group is drawn in the space current when the graphics state is set.
  void paintSoftMask(const std::string& name) {
    QPDFObjectHandle state = resource("/ExtGState", name);
    if (!state.isDictionary()) return;
    QPDFObjectHandle mask = state.getKey("/SMask");
    if (!mask.isDictionary()) return;
    QPDFObjectHandle group = mask.getKey("/G");
    if (group.isStream())
      walk_.paintForm(group, resources_, resourcesKey_, depth_ + 1, stack_.back(), found_);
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
  // A missing or malformed /Matrix leaves the identity.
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
  // Bounded sides become at most this much longer.
  const double stretch = largestStretch(ctm);
  for (const auto& [image, sides] : drawn->images) {
    spend(static_cast<std::int64_t>(sides.drawings.size() + 1));
    ImageSides& target = into.images[image];
    for (const Linear& l : sides.drawings) target.add(compose(l, ctm));
    enlarge(target.bound, sides.bound.widthPt * stretch, sides.bound.heightPt * stretch);
  }
  into.cut = into.cut || drawn->cut;
}

bool readRectangle(QPDFObjectHandle array, std::array<double, 4>& out) {
  if (!array.isArray() || array.getArrayNItems() != 4) return false;
  std::array<double, 4> r{};
  for (int i = 0; i < 4; ++i)
    if (!array.getArrayItem(i).getValueAsNumber(r[i])) return false;
  out = {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
  return true;
}

// The matrix that fits an appearance's transformed bounding box to its annotation's
// rectangle (the form's own /Matrix comes before it).
std::optional<Matrix> appearanceMatrix(QPDFObjectHandle form, QPDFObjectHandle annotation) {
  std::array<double, 4> box{}, rect{};
  if (!readRectangle(form.getDict().getKey("/BBox"), box) ||
      !readRectangle(annotation.getKey("/Rect"), rect))
    return std::nullopt;
  Matrix m = kIdentity;
  readMatrix(form.getDict().getKey("/Matrix"), m);
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (double x : {box[0], box[2]})
    for (double y : {box[1], box[3]}) {
      const double tx = x * m[0] + y * m[2] + m[4], ty = x * m[1] + y * m[3] + m[5];
      x0 = std::min(x0, tx), x1 = std::max(x1, tx), y0 = std::min(y0, ty), y1 = std::max(y1, ty);
    }
  if (!(x1 - x0 > 1e-9) || !(y1 - y0 > 1e-9)) return std::nullopt;
  const double sx = (rect[2] - rect[0]) / (x1 - x0), sy = (rect[3] - rect[1]) / (y1 - y0);
  return Matrix{sx, 0, 0, sy, rect[0] - x0 * sx, rect[1] - y0 * sy};
}

// Every appearance of every annotation (normal, rollover, down, each state): a viewer may
// draw any of them.
void paintAppearances(Walk& walk, QPDFObjectHandle page, FormImages& into) {
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return;
  const int count = annots.getArrayNItems();
  for (int i = 0; i < count; ++i) {
    walk.spend(1);
    QPDFObjectHandle annotation = annots.getArrayItem(i);
    if (!annotation.isDictionary()) continue;
    QPDFObjectHandle ap = annotation.getKey("/AP");
    if (!ap.isDictionary()) continue;
    for (const char* kind : {"/N", "/R", "/D"}) {
      QPDFObjectHandle entry = ap.getKey(kind);
      std::vector<QPDFObjectHandle> forms;
      if (entry.isStream()) forms.push_back(entry);
      if (entry.isDictionary())
        for (const std::string& state : entry.getKeys())
          if (entry.getKey(state).isStream()) forms.push_back(entry.getKey(state));
      for (QPDFObjectHandle& form : forms) {
        walk.spend(1);
        if (auto m = appearanceMatrix(form, annotation))
          walk.paintForm(form, QPDFObjectHandle::newNull(), QPDFObjGen(), 1, *m, into);
      }
    }
  }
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
      try {
        paintAppearances(walk, page.getObjectHandle(), drawn);
      } catch (const std::exception&) {
        // Damaged annotations add what was measured before the damage.
      }
      for (const auto& [image, sides] : drawn.images) {
        const ImagePlacement p = sides.largest();
        enlarge(found[image], p.widthPt, p.heightPt);
      }
    }
  } catch (const OverBudget&) {
    return std::nullopt;
  }
  return found;
}

}  // namespace tarnwick::pdf
