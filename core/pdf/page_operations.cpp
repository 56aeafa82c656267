/*
 * Adds up what drawing a page costs: images, text operators, decoded bytes and graphics state
 * nesting. ContentWalker::page() feeds the page's content to a Counter, which acts on operators as
 * the parser delivers them and hands painted forms and tiling patterns to State::walkForm(); that
 * runs a Counter of its own on the nested stream and returns a Work, merged into the caller's.
 * Annotation appearances enter through walkForm() too. State lives as long as the walker, so form
 * and image results carry over to later pages, while the count of parsed operators starts again
 * with page().
 */
#include "core/pdf/page_operations.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "core/pdf/page_contents_size.h"
#include "core/pdf/pdf_image_data.h"
#include "core/pdf/pdf_input_error.h"
#include "core/pdf/pdf_object_model_members.h"
#include "core/pdf/vector_pipeline.h"
#include "core/raster/surface.h"

namespace tarnwick::pdf {
namespace {

bool isTrue(QPDFObjectHandle h) { return h.isBool() && h.getBoolValue(); }

// Tests against LLONG_MAX - b before adding, since signed overflow is undefined; b must not be
// negative, or the subtraction itself would overflow.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  return a > LLONG_MAX - b ? LLONG_MAX : a + b;
}

std::int64_t saturatingTimes(std::int64_t a, std::int64_t times) {
  // Leaving early on zero also keeps the division below from dividing by zero.
  if (a == 0 || times == 0) return 0;
  return a > LLONG_MAX / times ? LLONG_MAX : a * times;
}

// Executed totals of one content stream and everything it paints.
struct Work {
  std::int64_t imageXObjects = 0, inlineImages = 0, showText = 0, showTextArray = 0;
  std::int64_t operators = 0;
  std::int64_t imagePaints = 0, imagePixels = 0, contentBytes = 0, stateDepth = 0;
  // Zero means no overlapping pattern was met, so add() must not take it for a minimum.
  double smallestPatternCell = 0;
  std::string imageProblem;

  void add(const Work& w, std::int64_t times = 1) {
    imagePaints = saturatingAdd(imagePaints, saturatingTimes(w.imagePaints, times));
    imagePixels = saturatingAdd(imagePixels, saturatingTimes(w.imagePixels, times));
    contentBytes = saturatingAdd(contentBytes, saturatingTimes(w.contentBytes, times));
    // Depth takes the larger value where the counts are summed: streams drawn one after another do
    // not nest in each other.
    stateDepth = std::max(stateDepth, w.stateDepth);
    imageXObjects = saturatingAdd(imageXObjects, saturatingTimes(w.imageXObjects, times));
    inlineImages = saturatingAdd(inlineImages, saturatingTimes(w.inlineImages, times));
    showText = saturatingAdd(showText, saturatingTimes(w.showText, times));
    showTextArray = saturatingAdd(showTextArray, saturatingTimes(w.showTextArray, times));
    operators = saturatingAdd(operators, saturatingTimes(w.operators, times));
    if (w.smallestPatternCell > 0 &&
        (smallestPatternCell == 0 || w.smallestPatternCell < smallestPatternCell))
      smallestPatternCell = w.smallestPatternCell;
    if (imageProblem.empty()) imageProblem = w.imageProblem;
  }
};

// Keeps the first bytes of a stream, then stops it.
class HeadKeeper : public Pipeline {
 public:
  explicit HeadKeeper(std::size_t size) : Pipeline("head keeper", nullptr), size_(size) {}
  void write(unsigned char const* data, size_t len) override {
    const std::size_t take = std::min(len, size_ - head.size());
    head.insert(head.end(), data, data + take);
    // Throwing is how the decoding is cut short; the caller has to catch this and then read head.
    if (head.size() >= size_) throw std::runtime_error("enough");
  }
  void finish() override {}
  std::vector<std::uint8_t> head;

 private:
  std::size_t size_;
};

// Maps missing, non-integer, zero and negative values to 0, so the saturating helpers get the
// non-negative numbers they rely on.
std::int64_t positive(QPDFObjectHandle h) {
  return h.isInteger() && h.getIntValue() > 0 ? h.getIntValue() : 0;
}

// The samples decoding an image costs: its own and its soft mask's.
std::int64_t imagePixelsOf(QPDFObjectHandle dict) {
  std::int64_t pixels =
      saturatingTimes(positive(dict.getKey("/Width")), positive(dict.getKey("/Height")));
  QPDFObjectHandle mask = dict.getKey("/SMask");
  if (mask.isStream()) {
    QPDFObjectHandle m = mask.getDict();
    pixels = saturatingAdd(
        pixels, saturatingTimes(positive(m.getKey("/Width")), positive(m.getKey("/Height"))));
  }
  return pixels;
}

std::string sizeText(std::int64_t w, std::int64_t h) {
  return std::to_string(w) + " \xC3\x97 " + std::to_string(h);
}

// Why an image XObject cannot be drawn safely, or empty.
std::string imageProblem(QPDFObjectHandle image) {
  QPDFObjectHandle dict = image.getDict();
  QPDFObjectHandle wh = dict.getKey("/Width"), hh = dict.getKey("/Height");
  const std::int64_t w = wh.isInteger() ? wh.getIntValue() : 0;
  const std::int64_t h = hh.isInteger() ? hh.getIntValue() : 0;
  auto tooLarge = [](std::int64_t x, std::int64_t y) {
    return x > raster::kMaxSurfaceSide || y > raster::kMaxSurfaceSide ||
           (x > 0 && y > 0 && x * y > raster::kMaxSurfacePixels);
  };
  if (tooLarge(w, h)) return "it holds an image too large to draw (" + sizeText(w, h) + " pixels)";
  QPDFObjectHandle filter = dict.getKey("/Filter");
  // Filters are undone in array order, so the last one names the format left once the earlier ones
  // are gone.
  if (filter.isArray() && filter.getArrayNItems() > 0)
    filter = filter.getArrayItem(filter.getArrayNItems() - 1);
  if (!filter.isNameAndEquals("/DCTDecode") && !filter.isNameAndEquals("/DCT")) return "";
  HeadKeeper keeper(64 * 1024);
  try {
    // This decode level undoes general filters such as Flate but leaves DCT data alone, so the
    // keeper receives the JPEG's own bytes. The keeper's deliberate exception lands in the catch
    // below, and whatever was collected before a failure is still examined.
    image.pipeStreamData(&keeper, 0, qpdf_dl_generalized, true, false);
  } catch (const std::exception&) {
  }
  const auto frame = jpegFrameSize(keeper.head);
  if (!frame) return "";
  if (tooLarge(frame->width, frame->height))
    return "it holds an image too large to draw (" + sizeText(frame->width, frame->height) +
           " pixels)";
  // A frame far larger than the dictionary says is decoded whole before being cut down.
  const std::int64_t frameArea = std::int64_t(frame->width) * frame->height;
  // Within the surface limits, a 5000 by 5000 frame described as 1000 by 1000 is refused:
  // 25,000,000 exceeds both 16,000,000 and 4 * 1,000,000. Described as 3000 by 3000 it passes,
  // since 4 * 9,000,000 is larger.
  if ((frame->width != w || frame->height != h) && frameArea > 16'000'000 &&
      frameArea > 4 * std::max<std::int64_t>(1, w * h))
    return "one of its images is damaged (its data is " + sizeText(frame->width, frame->height) +
           " pixels, its description " + sizeText(w, h) + ")";
  return "";
}

}  // namespace

struct ContentWalker::State {
  PdfObjectModel& document;
  ContentLimits limits;
  std::int64_t parsed = 0;
  // Form results by (form, the resources it inherits when it has none of its own).
  std::map<std::pair<QPDFObjGen, QPDFObjGen>, Work> forms;
  std::map<QPDFObjGen, std::string> images;
  // The forms being walked at this moment; meeting one of them again means that a form paints
  // itself.
  std::set<QPDFObjGen> path;

  State(PdfObjectModel& d, ContentLimits l) : document(d), limits(l) {}

  void countParsed() {
    if (++parsed > limits.maxParsedOperators)
      throw ContentLimitError("The PDF's content is too complex to process");
  }

  std::string imageProblemOf(QPDFObjectHandle image) {
    const QPDFObjGen og = image.getObjGen();
    // Direct objects share one empty identity, so caching them would mix up their verdicts.
    if (image.isIndirect()) {
      auto it = images.find(og);
      if (it != images.end()) return it->second;
    }
    std::string problem = imageProblem(image);
    if (image.isIndirect()) images.emplace(og, problem);
    return problem;
  }

  // An identity for resources that are not indirect objects (page resources often are
  // not), so forms inheriting them are still parsed once per page.
  QPDFObjGen freshKey() { return QPDFObjGen(--lastDirectKey, 0); }
  // Runs -1, -2, -3 and so on; real object numbers are positive, so these keys cannot meet one.
  int lastDirectKey = 0;

  QPDFObjGen resourcesKey(QPDFObjectHandle resources) {
    if (!resources.isInitialized() || !resources.isDictionary()) return QPDFObjGen();
    return resources.isIndirect() ? resources.getObjGen() : freshKey();
  }

  Work walkForm(QPDFObjectHandle stream, QPDFObjectHandle inherited, QPDFObjGen inheritedKey,
                int depth);
};

namespace {

// Gathers operands until their operator arrives, then reads them. One Counter serves one stream,
// which keeps the q level of nested streams apart.
class Counter : public QPDFObjectHandle::ParserCallbacks {
 public:
  Counter(ContentWalker::State& state, QPDFObjectHandle resources, QPDFObjGen resourcesKey,
          int depth)
      : state_(state), resources_(resources), resourcesKey_(resourcesKey), depth_(depth) {}

  Work work;

  void handleObject(QPDFObjectHandle obj) override {
    if (obj.isInlineImage()) {
      // The parser delivers the image data after ID, so the flag set there decides whether this
      // one counts; it is then reset for the next image.
      if (!inlineIsMask_) ++work.inlineImages;
      inlineIsMask_ = false;
      return;
    }
    if (!obj.isOperator()) {
      operands_.push_back(obj);
      return;
    }
    state_.countParsed();
    ++work.operators;
    const std::string op = obj.getOperatorValue();
    if (op == "q") {
      ++level_;
      work.stateDepth = std::max(work.stateDepth, level_);
    } else if (op == "Q") {
      if (level_ > 0) --level_;
    } else if (op == "Tj") {
      ++work.showText;
    } else if (op == "TJ") {
      ++work.showTextArray;
    } else if (op == "ID") {
      // The operands since BI are the image's key/value pairs.
      inlineIsMask_ = false;
      std::int64_t w = 0, h = 0;
      // Stopping one short keeps a trailing name from reading past the end. BI /W 20 /H 10 /IM
      // true ID adds 200 pixels and one paint, but no inline image.
      for (std::size_t i = 0; i + 1 < operands_.size(); ++i) {
        if (!operands_[i].isName()) continue;
        const std::string key = operands_[i].getName();
        if ((key == "/IM" || key == "/ImageMask") && isTrue(operands_[i + 1])) inlineIsMask_ = true;
        if (key == "/W" || key == "/Width") w = positive(operands_[i + 1]);
        if (key == "/H" || key == "/Height") h = positive(operands_[i + 1]);
      }
      work.imagePixels = saturatingAdd(work.imagePixels, saturatingTimes(w, h));
      ++work.imagePaints;
    } else if (op == "Do" && !operands_.empty() && operands_.back().isName()) {
      paintXObject(operands_.back().getName());
    } else if ((op == "scn" || op == "SCN") && !operands_.empty() && operands_.back().isName()) {
      usePattern(operands_.back().getName());
    }
    operands_.clear();
  }
  void handleEOF() override {}

 private:
  QPDFObjectHandle resource(const char* category, const std::string& name) {
    if (!resources_.isDictionary()) return QPDFObjectHandle::newNull();
    QPDFObjectHandle group = resources_.getKey(category);
    if (!group.isDictionary()) return QPDFObjectHandle::newNull();
    return group.getKey(name);
  }

  void paintXObject(const std::string& name) {
    QPDFObjectHandle xobj = resource("/XObject", name);
    if (!xobj.isStream()) return;
    QPDFObjectHandle dict = xobj.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    if (subtype.isNameAndEquals("/Image")) {
      // A mask adds to the paints and pixels below but is left out of the image count.
      if (!isTrue(dict.getKey("/ImageMask"))) ++work.imageXObjects;
      work.imagePixels = saturatingAdd(work.imagePixels, imagePixelsOf(dict));
      ++work.imagePaints;
      if (work.imageProblem.empty()) work.imageProblem = state_.imageProblemOf(xobj);
    } else if (subtype.isNameAndEquals("/Form")) {
      drawNested(state_.walkForm(xobj, resources_, resourcesKey_, depth_ + 1));
    }
  }

  // A form or pattern cell is drawn inside a saved graphics state of its own.
  void drawNested(const Work& inner) {
    work.add(inner);
    // With two q open here and a depth of 3 inside, the total is 2 + 1 + 3 = 6. add() alone would
    // compare the inner depth as if it started from nothing.
    work.stateDepth = std::max(work.stateDepth, level_ + 1 + inner.stateDepth);
  }

  void usePattern(const std::string& name) {
    QPDFObjectHandle pattern = resource("/Pattern", name);
    if (!pattern.isStream()) return;  // shading patterns are dictionaries
    QPDFObjectHandle dict = pattern.getDict();
    if (!dict.getKey("/PatternType").isInteger() || dict.getKey("/PatternType").getIntValue() != 1)
      return;
    QPDFObjectHandle xs = dict.getKey("/XStep"), ys = dict.getKey("/YStep");
    if (!xs.isNumber() || !ys.isNumber()) return;
    double scale = 1;
    QPDFObjectHandle m = dict.getKey("/Matrix");
    if (m.isArray() && m.getArrayNItems() == 6) {
      double v[6];
      bool numbers = true;
      for (int i = 0; i < 6; ++i) {
        if (!m.getArrayItem(i).isNumber()) numbers = false;
        v[i] = numbers ? m.getArrayItem(i).getNumericValue() : 0;
      }
      // The absolute determinant is the factor by which the matrix scales areas: steps of 10 by 10
      // under [2 0 0 3 0 0] give 100 * 6 = 600. An incomplete or non-numeric matrix leaves the
      // factor at 1.
      if (numbers) scale = std::fabs(v[0] * v[3] - v[1] * v[2]);
    }
    const double xStep = std::fabs(xs.getNumericValue()), yStep = std::fabs(ys.getNumericValue());
    const double cell = xStep * yStep * scale;
    // Cells that do not overlap are drawn once and repeated; overlapping ones are drawn one
    // by one, so only those cost work per cell. A step of zero is the worst case.
    bool overlapping = !(cell > 0) || !std::isfinite(cell);
    QPDFObjectHandle box = dict.getKey("/BBox");
    if (box.isRectangle()) {
      const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
      // Box and steps are both in pattern space, so the matrix plays no part. The 0.1% allowance
      // absorbs rounding: with a step of 100, a box 100 wide does not overlap and one 101 wide
      // does.
      if (std::fabs(r.urx - r.llx) > xStep * 1.001 || std::fabs(r.ury - r.lly) > yStep * 1.001)
        overlapping = true;
    }
    if (overlapping) {
      Work w;
      // A zero or non-finite cell becomes a tiny positive number, because 0 would be read as no
      // pattern at all.
      w.smallestPatternCell = std::isfinite(cell) && cell > 0 ? cell : 1e-300;
      work.add(w);
    }
    drawNested(state_.walkForm(pattern, resources_, resourcesKey_, depth_ + 1));
  }

  ContentWalker::State& state_;
  QPDFObjectHandle resources_;
  QPDFObjGen resourcesKey_;
  int depth_;
  std::vector<QPDFObjectHandle> operands_;
  bool inlineIsMask_ = false;
  std::int64_t level_ = 0;  // q nesting in this stream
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
    // A dictionary here holds one appearance per state, as for a check box, and /AS names the
    // current one. Without a match nothing is counted.
    QPDFObjectHandle as = annot.getKey("/AS");
    if (as.isName()) {
      QPDFObjectHandle state = n.getKey(as.getName());
      if (state.isStream()) return state;
    }
  }
  return QPDFObjectHandle::newNull();
}

int clampToInt(std::int64_t v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

}  // namespace

Work ContentWalker::State::walkForm(QPDFObjectHandle stream, QPDFObjectHandle inherited,
                                    QPDFObjGen inheritedKey, int depth) {
  // Depth is 1 for a form painted by the page itself, so 16 nested levels are entered and the next
  // one counts as nothing.
  if (depth > kMaxFormDepth) return {};
  QPDFObjectHandle own = stream.getDict().getKey("/Resources");
  const bool hasOwn = own.isDictionary();
  QPDFObjectHandle resources = hasOwn ? own : inherited;
  const QPDFObjGen resourcesKey = hasOwn ? this->resourcesKey(own) : inheritedKey;
  const QPDFObjGen og = stream.getObjGen();
  // A form gives the same result wherever it is painted with the same resources.
  const bool memo = stream.isIndirect();
  // With its own resources a form does not depend on who paints it, so it gets one entry. Without
  // them the same names may mean other objects, so it is walked again for another inherited set.
  const auto key = std::make_pair(og, hasOwn ? QPDFObjGen() : inheritedKey);
  if (memo) {
    auto it = forms.find(key);
    if (it != forms.end()) return it->second;
  }
  if (stream.isIndirect() && path.count(og)) return {};  // paints itself
  if (stream.isIndirect()) path.insert(og);
  Counter inner(*this, resources, resourcesKey, depth);
  try {
    // Set before parsing, because nested forms add their own bytes to this field during the parse;
    // assigning afterwards would wipe them out.
    inner.work.contentBytes = pageContentsBytes(stream, limits.maxStreamBytes);
    QPDFObjectHandle::parseContentStream(stream, &inner);
  } catch (...) {
    // The walker can be used again after a failed page. A form left on the path would then be
    // mistaken for one that paints itself and count as nothing.
    if (stream.isIndirect()) path.erase(og);
    throw;
  }
  if (stream.isIndirect()) path.erase(og);
  if (memo) forms.emplace(key, inner.work);
  return inner.work;
}

ContentWalker::ContentWalker(PdfObjectModel& document, ContentLimits limits)
    : s_(std::make_unique<State>(document, limits)) {}
// Defined here, where State is a complete type, since the unique_ptr has to be able to delete it.
ContentWalker::ContentWalker(ContentWalker&&) noexcept = default;
ContentWalker::~ContentWalker() = default;

PageWork ContentWalker::page(int pageIndex) {
  QPDF& q = *s_->document.members().qpdf;
  auto pages = QPDFPageDocumentHelper(q).getAllPages();
  if (pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= pages.size())
    throw std::out_of_range("page " + std::to_string(pageIndex + 1) + " is outside the document");
  QPDFPageObjectHelper page = pages[static_cast<std::size_t>(pageIndex)];
  Work total;
  // The operator limit is per page, so the count restarts while the remembered forms and images
  // stay.
  s_->parsed = 0;
  try {
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    // Computed once for content and annotations alike: a direct dictionary gets a new key per
    // call, and a second key would keep the two from sharing form results.
    const QPDFObjGen resourcesKey = s_->resourcesKey(resources);
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isStream() || contents.isArray()) {
      const std::int64_t bytes = pageContentsBytes(contents, s_->limits.maxStreamBytes);
      Counter top(*s_, resources, resourcesKey, 0);
      page.parseContents(&top);
      top.work.contentBytes = saturatingAdd(top.work.contentBytes, bytes);
      total.add(top.work);
    }
    QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
    if (annots.isArray()) {
      for (int i = 0; i < annots.getArrayNItems(); ++i) {
        QPDFObjectHandle appearance = normalAppearance(annots.getArrayItem(i));
        if (!appearance.isStream()) continue;
        Work drawn = s_->walkForm(appearance, resources, resourcesKey, 1);
        // The appearance is drawn inside a saved state of its own, so an inner depth of 2 counts
        // as 3.
        drawn.stateDepth += 1;
        total.add(drawn);
      }
    }
  } catch (const PdfInputError&) {
    // Passed on unchanged; the next clause would otherwise wrap it again and lose a more specific
    // type.
    throw;
  } catch (const std::exception& e) {
    throw PdfInputError(qpdfErrorText(e));
  }
  PageWork out;
  out.counts.imageXObjects = clampToInt(total.imageXObjects);
  out.counts.inlineImages = clampToInt(total.inlineImages);
  out.counts.showText = clampToInt(total.showText);
  out.counts.showTextArray = clampToInt(total.showTextArray);
  out.operators = total.operators;
  out.imagePaints = total.imagePaints;
  out.imagePixels = total.imagePixels;
  out.contentBytes = total.contentBytes;
  out.stateDepth = total.stateDepth;
  out.smallestPatternCell = total.smallestPatternCell;
  out.imageProblem = total.imageProblem;
  return out;
}

PageOperationCounts countPageOperations(PdfObjectModel& document, int pageIndex) {
  // A fresh walker remembers nothing between calls; to go through many pages, keep one
  // ContentWalker instead.
  ContentWalker walker(document);
  return walker.page(pageIndex).counts;
}

}  // namespace tarnwick::pdf
