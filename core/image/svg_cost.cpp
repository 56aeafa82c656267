/*
 * Estimates from its text alone how much work an SVG takes to draw, and throws ImageError when it
 * goes beyond kSvgCostLimits. Scan walks the tags once in document order, building a flat tree of
 * nodes and summing the work of each filter's primitives aside. References are resolved in
 * total(), after the walk, because a <use> or url(#id) may name an element that comes later. The
 * result is work per canvas pixel, which checkSvgDrawingWork multiplies by the canvas size. Names
 * and ids are views into the document, so its text must stay in place during the scan.
 */
#include "core/image/svg_cost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/image/encoded_image.h"

namespace tarnwick::image::detail {
namespace {

// Work of one canvas pixel, measured with librsvg 2.54 on 1-16 MP canvases (ns a pixel): a
// filled shape 0.25, a layer (group opacity, mask, clip, filter) 2.7, a blur 60-130 whatever
// its deviation (a box blur beyond 2), turbulence 33 an octave, morphology 4.5 and a
// convolution 3 a kernel cell, other primitives 10-60.
constexpr double kDrawWork = 0.3;
// Added once to an element, however many of its properties ask for a layer.
constexpr double kLayerWork = 3;
constexpr double kPrimitiveWork = 30;
constexpr double kBlurWork = 130;
constexpr double kLightingWork = 60;
constexpr double kOctaveWork = 35;
constexpr double kMorphologyCellWork = 5;
constexpr double kConvolutionCellWork = 3;
// Applies to each side on its own; exactly 20 still passes.
constexpr double kMaxConvolutionOrder = 20;

[[noreturn]] void refuse(const std::string& why) {
  throw ImageError("This SVG is too complex to render: " + why);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The colon is included so that a prefixed name is read whole and localName can cut it. The cast
// matters because std::isalnum is undefined for negative char values, which UTF-8 bytes can be.
bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' ||
         c == '.';
}

// Drops the namespace prefix: "svg:use" becomes "use" and "xlink:href" becomes "href", whatever
// the prefix is bound to.
std::string_view localName(std::string_view name) {
  if (auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return name;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Up to two numbers of a list ("3", "4 2", "4,2"); the second repeats the first when absent.
std::pair<double, double> numberPair(std::string_view value, double fallback) {
  // strtod needs a terminated string, which a view into the document is not; the cap keeps the
  // copy short for a huge attribute.
  const std::string text(trim(value).substr(0, 64));
  char* end = nullptr;
  const double first = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(first)) return {fallback, fallback};
  const char* rest = end;
  while (*rest && (isSpace(*rest) || *rest == ',')) ++rest;
  char* end2 = nullptr;
  const double second = std::strtod(rest, &end2);
  // If strtod consumes nothing, end2 stays at rest and the first number is repeated: "3 x" gives 3
  // and 3. Infinite or NaN values are treated as absent, so callers get finite numbers as long as
  // their fallback is finite.
  return {first, end2 == rest || !std::isfinite(second) ? first : second};
}

// The id in "url(#id)" (quotes and blanks allowed), or "" for none.
std::string_view urlTarget(std::string_view value) {
  const std::size_t open = value.find("url(");
  if (open == std::string_view::npos) return {};
  const std::size_t hash = value.find('#', open);
  if (hash == std::string_view::npos) return {};
  std::size_t end = hash + 1;
  // Stops at a closing quote, blank or bracket, so url("#soft") gives soft.
  while (end < value.size() && value[end] != ')' && value[end] != '"' && value[end] != '\'' &&
         !isSpace(value[end])) {
    ++end;
  }
  return value.substr(hash + 1, end - hash - 1);
}

bool drawsALayer(std::string_view property, std::string_view value) {
  value = trim(value);
  // Compared as text, so "1.0" counts as a layer too, which only raises the estimate.
  if (property == "opacity") return value != "1" && !value.empty();
  if (property == "mask" || property == "clip-path" || property == "filter") {
    return !value.empty() && value != "none";
  }
  return false;
}

// Links are indexes into Scan's nodes_, -1 for none, as pointers would dangle when the vector
// grows. Children form a linked list from firstChild through nextSibling.
struct Node {
  int parent = -1;
  int firstChild = -1;
  int lastChild = -1;
  int nextSibling = -1;
  std::string_view use;     // the id a <use> repeats
  std::string_view filter;  // the id of the filter applied
  double work = 0;          // its own, per pixel
};

// Work per pixel of one filter primitive, from its type and the attributes that multiply its cost.
// Missing or unreadable numbers take the fallback passed to numberPair.
double primitiveWork(std::string_view name,
                     const std::unordered_map<std::string_view, std::string_view>& attrs) {
  auto attr = [&](std::string_view key) {
    const auto it = attrs.find(key);
    return it == attrs.end() ? std::string_view() : it->second;
  };
  if (name == "feGaussianBlur" || name == "feDropShadow") return kBlurWork;
  if (name == "feDiffuseLighting" || name == "feSpecularLighting") return kLightingWork;
  if (name == "feTurbulence") {
    const double octaves = numberPair(attr("numOctaves"), 1).first;
    // Five octaves cost 5 x 35 = 175; fewer than one is charged as one.
    return kOctaveWork * std::max(1.0, octaves);
  }
  if (name == "feMorphology") {
    const auto [rx, ry] = numberPair(attr("radius"), 0);
    // A radius r covers 2r + 1 pixels a side, so radius 3 is 7 x 7 = 49 cells, or 245. A negative
    // radius is charged as zero, one cell.
    return kMorphologyCellWork * (2 * std::max(0.0, rx) + 1) * (2 * std::max(0.0, ry) + 1);
  }
  if (name == "feConvolveMatrix") {
    const auto [ox, oy] = numberPair(attr("order"), 3);
    // Without an order the kernel is 3 x 3, so 9 cells at 3 each make 27.
    return kConvolutionCellWork * std::max(1.0, ox) * std::max(1.0, oy);
  }
  return kPrimitiveWork;
}

// Helper elements inside a primitive, such as feMergeNode, are not in the list and so add no work
// or count of their own.
bool isFilterPrimitive(std::string_view name) {
  static constexpr std::string_view kPrimitives[] = {"feBlend",
                                                     "feColorMatrix",
                                                     "feComponentTransfer",
                                                     "feComposite",
                                                     "feConvolveMatrix",
                                                     "feDiffuseLighting",
                                                     "feDisplacementMap",
                                                     "feDropShadow",
                                                     "feFlood",
                                                     "feGaussianBlur",
                                                     "feImage",
                                                     "feMerge",
                                                     "feMorphology",
                                                     "feOffset",
                                                     "feSpecularLighting",
                                                     "feTile",
                                                     "feTurbulence"};
  return std::find(std::begin(kPrimitives), std::end(kPrimitives), name) != std::end(kPrimitives);
}

// The end of the markup declaration starting at `at` ("<!DOCTYPE ... [ ... ]>"), quotes and
// the internal subset skipped; refuses an entity whose value holds markup.
std::size_t endOfDeclaration(std::string_view text, std::size_t at) {
  int brackets = 0;
  bool entity = false;  // within an <!ENTITY> of the internal subset
  // Starts after "<!". The result is the index of the closing '>', or the text's size when the
  // declaration never ends.
  for (std::size_t i = at + 2; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const std::size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) return text.size();
      // The scan does not expand entities, so elements hidden in a value would be drawn without
      // having been counted.
      if (entity && text.substr(i + 1, close - i - 1).find('<') != std::string_view::npos) {
        refuse("it declares entities that hold elements");
      }
      // Jumps over the quoted text, so a '>' or bracket inside it ends nothing.
      i = close;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      return i;
    } else if (c == '>') {
      // Within the internal subset a '>' closes only the inner declaration, not the DOCTYPE.
      entity = false;
    } else if (c == '<' && brackets > 0 && text.compare(i, 4, "<!--") == 0) {
      // Comments are skipped whole, because an apostrophe in one would otherwise be taken for an
      // opening quote.
      const std::size_t end = text.find("-->", i + 4);
      if (end == std::string_view::npos) return text.size();
      i = end + 2;
    } else if (c == '<' && brackets > 0) {
      entity = text.compare(i, 8, "<!ENTITY") == 0;
    }
  }
  return text.size();
}

// One pass over one document: run() is meant to be called once, since the nodes and totals build
// up in the members.
class Scan {
 public:
  explicit Scan(std::string_view text) : text_(text) {}

  SvgCost run() {
    const auto& limits = kSvgCostLimits;
    std::size_t i = 0;
    while ((i = text_.find('<', i)) != std::string_view::npos) {
      // The comment and CDATA tests must come before the "<!" one, which would match both. Markup
      // inside either is skipped, so it is not counted.
      if (text_.compare(i, 4, "<!--") == 0) {
        i = skipPast(i + 4, "-->");
      } else if (text_.compare(i, 9, "<![CDATA[") == 0) {
        i = skipPast(i + 9, "]]>");
      } else if (text_.compare(i, 2, "<?") == 0) {
        i = skipPast(i + 2, "?>");
      } else if (text_.compare(i, 2, "<!") == 0) {
        // For a declaration without an end this is one past the size, from which find returns npos
        // and the loop stops.
        i = endOfDeclaration(text_, i) + 1;
      } else if (text_.compare(i, 2, "</") == 0) {
        if (!open_.empty()) {
          // Leaving the filter must be noticed before the pop, while its index is still on top.
          // Closing tags are not matched by name; with nothing open they are ignored.
          if (open_.back() == filter_) filter_ = -1;
          open_.pop_back();
        }
        i += 2;
      } else {
        i = startTag(i);
      }
      // Checked after each piece of markup, so an oversized document is refused early, before its
      // remaining text is read.
      if (nodes_.size() > limits.maxElements) {
        refuse("it has more than " + std::to_string(limits.maxElements) + " elements");
      }
      if (open_.size() > limits.maxDepth) {
        refuse("its elements are nested more than " + std::to_string(limits.maxDepth) + " deep");
      }
      if (cost_.filterPrimitives > limits.maxFilterPrimitives) {
        refuse("it has more than " + std::to_string(limits.maxFilterPrimitives) +
               " filter effects");
      }
    }
    cost_.elements = nodes_.size();
    total();
    // Known only once the references are resolved. The count is a double because it can double at
    // each level: 30 groups, each using the one before twice, already exceed a billion elements.
    if (cost_.renderedElements > double(limits.maxRenderedElements)) {
      refuse("its <use> elements repeat more than " + std::to_string(limits.maxRenderedElements) +
             " elements");
    }
    return cost_;
  }

 private:
  std::size_t skipPast(std::size_t from, std::string_view end) {
    const std::size_t at = text_.find(end, from);
    return at == std::string_view::npos ? text_.size() : at + end.size();
  }

  // Reads the tag at `lt`, records its element and returns where the scan goes on.
  std::size_t startTag(std::size_t lt) {
    std::size_t j = lt + 1;
    while (j < text_.size() && isNameChar(text_[j])) ++j;
    // Returns the position after it, so the scan always moves forward.
    if (j == lt + 1) return j;  // a lone '<': not markup
    const std::string_view name = localName(text_.substr(lt + 1, j - lt - 1));
    std::unordered_map<std::string_view, std::string_view> attrs;
    bool selfClosing = false;
    // Attributes are read with their quotes, so a '>' inside a value does not end the tag.
    while (j < text_.size()) {
      while (j < text_.size() && isSpace(text_[j])) ++j;
      if (j >= text_.size()) break;
      if (text_[j] == '>') {
        ++j;
        break;
      }
      if (text_[j] == '/') {
        selfClosing = true;
        ++j;
        continue;
      }
      const std::size_t nameStart = j;
      while (j < text_.size() && isNameChar(text_[j])) ++j;
      if (j == nameStart) {
        ++j;  // a stray character: malformed, the parser refuses it anyway
        continue;
      }
      const std::string_view attrName = text_.substr(nameStart, j - nameStart);
      while (j < text_.size() && isSpace(text_[j])) ++j;
      // An attribute without a quoted value is dropped, and reading goes on from the current
      // character.
      if (j >= text_.size() || text_[j] != '=') continue;
      ++j;
      while (j < text_.size() && isSpace(text_[j])) ++j;
      if (j >= text_.size() || (text_[j] != '"' && text_[j] != '\'')) continue;
      const std::size_t close = text_.find(text_[j], j + 1);
      if (close == std::string_view::npos) return text_.size();
      attrs[localName(attrName)] = text_.substr(j + 1, close - j - 1);
      j = close + 1;
    }
    // Must come before the push below: the parent is taken from the top of open_, and the index
    // pushed is that of the node just added.
    addElement(name, attrs);
    if (!selfClosing) {
      if (name == "style") styleSheet(j);
      open_.push_back(int(nodes_.size()) - 1);
      maxDepth_ = std::max(maxDepth_, open_.size());
      // Set after addElement, so the filter element itself is recorded as ordinary and only what
      // it contains counts as filter content.
      if (name == "filter") filter_ = open_.back();
    }
    return j;
  }

  // A style sheet may give any element a filter or a layer: every element is then counted
  // with the costliest filter there is.
  void styleSheet(std::size_t from) {
    // Without a closing tag find gives npos, and the sheet runs to the end of the text.
    const std::size_t end = std::min(text_.size(), text_.find("</", from));
    const std::string_view sheet = text_.substr(from, end - from);
    // Selectors are not parsed; the word anywhere in the sheet is enough, which errs towards a
    // higher estimate.
    if (sheet.find("filter") != std::string_view::npos) cssFilters_ = true;
    if (sheet.find("opacity") != std::string_view::npos ||
        sheet.find("mask") != std::string_view::npos ||
        sheet.find("clip-path") != std::string_view::npos) {
      cssLayers_ = true;
    }
  }

  // Records one element: links it to its parent, registers its id, and then either adds its work
  // to the enclosing filter or works out its own from its attributes.
  void addElement(std::string_view name,
                  const std::unordered_map<std::string_view, std::string_view>& attrs) {
    Node node;
    node.parent = open_.empty() ? -1 : open_.back();
    const int index = int(nodes_.size());
    if (node.parent >= 0) {
      Node& parent = nodes_[std::size_t(node.parent)];
      // Appending through lastChild keeps document order without walking the siblings.
      if (parent.lastChild >= 0)
        nodes_[std::size_t(parent.lastChild)].nextSibling = index;
      else
        parent.firstChild = index;
      parent.lastChild = index;
    }
    // emplace keeps the first element when an id is repeated.
    if (auto id = attrs.find("id"); id != attrs.end()) ids_.emplace(id->second, index);
    if (filter_ >= 0) {
      // Filter content draws nothing itself: its primitives are work for each use of the filter.
      if (isFilterPrimitive(name)) {
        ++cost_.filterPrimitives;
        // librsvg 2.54 ends the process (a Rust panic) on a convolution order above 20.
        if (name == "feConvolveMatrix") {
          const auto order = attrs.find("order");
          const auto [ox, oy] = numberPair(order == attrs.end() ? "" : order->second, 3);
          if (!(ox <= kMaxConvolutionOrder && oy <= kMaxConvolutionOrder)) {
            refuse("a convolution filter is larger than 20 \xC3\x97 20");
          }
        }
        // Summed under the filter element's index: a blur and an offset make 130 + 30 = 160. The
        // node's own work stays 0, which also exempts it from the style sheet charges in total().
        filterWork_[filter_] += primitiveWork(name, attrs);
      }
    } else {
      node.work = kDrawWork;
      bool layer = false;
      for (const auto& [key, value] : attrs) {
        if (key == "style") {
          for (std::string_view rest = value; !rest.empty();) {
            // Without a ';' left, semi is the remaining length, and the min below stops
            // remove_prefix from running past the end. "opacity:.5;filter:url(#b)" gives two
            // declarations, which set layer and the filter id b.
            const std::size_t semi = std::min(rest.size(), rest.find(';'));
            const std::string_view declaration = rest.substr(0, semi);
            rest.remove_prefix(std::min(rest.size(), semi + 1));
            const std::size_t colon = declaration.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view property = trim(declaration.substr(0, colon));
            const std::string_view propertyValue = declaration.substr(colon + 1);
            layer = layer || drawsALayer(property, propertyValue);
            if (property == "filter") node.filter = urlTarget(propertyValue);
          }
        } else {
          layer = layer || drawsALayer(key, value);
          if (key == "filter") node.filter = urlTarget(value);
          if (key == "href" && name == "use") {
            const std::string_view target = trim(value);
            // Only a reference within the document can be followed; with another kind the <use>
            // counts just as itself.
            if (target.starts_with("#")) node.use = target.substr(1);
          }
        }
      }
      // A drawn element costs 0.3, or 3.3 with a layer.
      if (layer) node.work += kLayerWork;
    }
    nodes_.push_back(node);
  }

  // Each element's work and count with its children's and what its <use> repeats, from the
  // leaves up without recursion (a chain of <use> may be as long as the document); a <use>
  // that leads back to itself counts nothing, as librsvg draws nothing for it.
  void total() {
    double costliestFilter = 0;
    // Needed for style sheets, where it is not known which filter an element gets.
    for (const auto& [index, work] : filterWork_) costliestFilter = std::max(costliestFilter, work);
    const std::size_t n = nodes_.size();
    std::vector<double> work(n, 0), count(n, 0);
    std::vector<char> state(n, 0);  // 0 not seen, 1 on the stack, 2 done
    auto useTarget = [&](const Node& node) -> int {
      if (node.use.empty()) return -1;
      const auto it = ids_.find(node.use);
      return it == ids_.end() ? -1 : it->second;
    };
    auto ownWork = [&](const Node& node) {
      double w = node.work;
      // Work above zero marks an element outside filter content.
      if (node.work > 0 && cssFilters_) w += costliestFilter + kLayerWork;
      if (node.work > 0 && cssLayers_) w += kLayerWork;
      if (!node.filter.empty()) {
        if (const auto it = ids_.find(node.filter); it != ids_.end()) {
          // The layer a filter needs is already in node.work, since drawsALayer counts the
          // property: an element with one blur comes to 0.3 + 3 + 130 = 133.3. An id that names no
          // filter with primitives adds nothing.
          if (const auto f = filterWork_.find(it->second); f != filterWork_.end()) w += f->second;
        }
      }
      return w;
    };
    struct Frame {
      int node;
      // Falls to -1 when the children are used up, which is where a leaf starts; the <use> target
      // is looked up then.
      int child;  // the next child to take, -2 once the <use> target was taken
    };
    std::vector<Frame> stack;
    for (std::size_t root = 0; root < n; ++root) {
      // Starts from elements without a parent; the others are reached through their parents or a
      // <use>.
      if (nodes_[root].parent >= 0 || state[root]) continue;
      stack.push_back({int(root), nodes_[root].firstChild});
      state[root] = 1;
      while (!stack.empty()) {
        // This reference dies when the stack grows, so frame is not touched after the push below.
        Frame& frame = stack.back();
        const Node& node = nodes_[std::size_t(frame.node)];
        int next = -1;
        if (frame.child >= 0) {
          next = frame.child;
          frame.child = nodes_[std::size_t(next)].nextSibling;
          if (frame.child < 0) frame.child = -1;
        } else if (frame.child == -1) {
          // Marked before the target is visited, so coming back to this frame does not take it
          // again.
          frame.child = -2;
          next = useTarget(node);
        }
        if (next >= 0) {
          // A finished element is not walked again: its stored totals are reused, which keeps the
          // time in line with the document's size even when the repeated count is enormous.
          if (state[std::size_t(next)] == 0) {
            state[std::size_t(next)] = 1;
            stack.push_back({next, nodes_[std::size_t(next)].firstChild});
          }
          continue;
        }
        if (frame.child != -2) continue;
        // Every child and the target are done (or on the stack: a cycle, counted as nothing).
        const std::size_t at = std::size_t(frame.node);
        // A group that counts 5 elements with itself, and three <use> of it, come to 5 + 3 x 6 =
        // 23: the original counts where it stands, and each <use> adds itself and the group.
        double w = ownWork(node), c = 1;
        for (int child = node.firstChild; child >= 0;
             child = nodes_[std::size_t(child)].nextSibling) {
          // State 1 here means the element is still on the stack, so it leads back to this one and
          // has no total yet.
          if (state[std::size_t(child)] == 2) {
            w += work[std::size_t(child)];
            c += count[std::size_t(child)];
          }
        }
        if (const int target = useTarget(node); target >= 0 && state[std::size_t(target)] == 2) {
          w += work[std::size_t(target)];
          c += count[std::size_t(target)];
        }
        work[at] = w;
        count[at] = c;
        state[at] = 2;
        stack.pop_back();
      }
      cost_.workPerPixel += work[root];
      cost_.renderedElements += count[root];
    }
    cost_.depth = maxDepth_;
  }

  std::string_view text_;
  std::vector<Node> nodes_;
  // Indexes of the elements not yet closed, outermost first.
  std::vector<int> open_;
  // The index of the filter element being read, or -1 outside one.
  int filter_ = -1;
  std::size_t maxDepth_ = 0;
  std::unordered_map<std::string_view, int> ids_;
  // Keyed by the filter element's index, so total() goes from an id through ids_ to the work.
  std::unordered_map<int, double> filterWork_;
  bool cssFilters_ = false;
  bool cssLayers_ = false;
  SvgCost cost_;
};

}  // namespace

// Throws ImageError when a limit on elements, depth, filter primitives or repeats is passed. The
// drawing work is not judged here, as it depends on the canvas size.
SvgCost measureSvgCost(std::string_view document) { return Scan(document).run(); }

void checkSvgDrawingWork(double workPerPixel, int width, int height) {
  const double work = workPerPixel * double(width) * double(height);
  // Written as a negated "not above", so a NaN is refused as well.
  if (!(work <= kSvgCostLimits.maxWork)) {
    refuse("its filters and layers would take too long to draw at " + std::to_string(width) +
           " \xC3\x97 " + std::to_string(height) + " pixels");
  }
}

}  // namespace tarnwick::image::detail
