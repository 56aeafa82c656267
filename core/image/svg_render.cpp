/*
 * Turns the bytes of an SVG into 32-bit pixels, refusing costly documents before librsvg parses or
 * draws them. Building an SvgDocument checks the text and the pictures embedded in it, parses it
 * under a time limit, settles its size and weighs the work per pixel against that size. The work
 * figure stays in the object, because each drawing checks it again for the size asked. Starting
 * from bytes, renderSvg also applies the engine's pixel budget before it allocates the buffer;
 * starting from a document, it leaves that to the caller. The pixels come out premultiplied, as
 * cairo draws them, until makeStraightRgba rewrites them in place.
 */
#include "core/image/svg_render.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include "core/image/engine.h"
#include "core/image/svg_cost.h"
#include "core/image/svg_guard.h"

namespace tarnwick::image::detail {
namespace {

// Given to librsvg and also used in pixels(), so that lengths converted here agree with the ones
// librsvg draws.
constexpr double kDpi = 96;
// A browser's default object size, for an image without a size of its own.
constexpr double kDefaultWidth = 300;
constexpr double kDefaultHeight = 150;

// Drops one reference; it serves the librsvg handle and the input stream alike.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Handle = std::unique_ptr<RsvgHandle, GObjectUnref>;

// Takes ownership: the error is freed here and must not be used afterwards. Null is accepted. The
// text is copied before the error goes, and its trailing white space is cut.
std::string takeMessage(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// The outer document is depth 0, so SVGs may be embedded four levels deep inside it; a fifth is
// refused. This also bounds the recursion of checkEmbedded.
constexpr int kMaxNesting = 4;

// Takes both the standard and the URL-safe alphabet. Anything else, the padding sign included,
// gives -1.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Collects four characters of 6 bits into 24 bits and writes them as three bytes.
std::string decodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = base64Value(c);
    if (v < 0) continue;  // white space, padding, character references' leftovers
    bits = bits << 6 | std::uint32_t(v);
    if (++count == 4) {
      out += char(bits >> 16);
      out += char(bits >> 8);
      out += char(bits);
      bits = 0;
      count = 0;
    }
  }
  // A short last group: three characters hold 18 bits, which are two bytes and 2 spare bits; two
  // hold 12, one byte and 4 spare bits. "TWE=" gives 79236, and shifting by 10 and by 2 yields "M"
  // and "a". A single leftover character has too few bits for a byte and is dropped.
  if (count == 3) {
    out += char(bits >> 10);
    out += char(bits >> 2);
  } else if (count == 2) {
    out += char(bits >> 4);
  }
  return out;
}

// A percent sign without two hex digits after it is kept as it stands, and a plus sign is not
// turned into a blank. "%3Csvg" becomes "<svg".
std::string decodePercent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Checking the digits first also keeps std::stoi from throwing on text that is not a number.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
        std::isxdigit((unsigned char)text[i + 2])) {
      out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A picture for another decoder than the four sized here: declared as an image, or binary.
bool isBinary(std::string_view payload) {
  // Looks at the first 64 bytes for control characters other than tab, the line breaks and their
  // neighbours 0x0B and 0x0C. Bytes from 0x80 up do not count, so UTF-8 text is not taken for
  // binary.
  for (const char c : payload.substr(0, 64)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x09 || (u > 0x0D && u < 0x20)) return true;
  }
  return false;
}

// Only the part before the first semicolon counts; without one, the whole header is the type.
// "IMAGE/PNG;base64" is reduced to "image/" and matches.
bool isImageType(std::string_view header) {
  const std::string_view type = header.substr(0, header.find(';'));
  if (type == "application/octet-stream") return true;
  std::string lower;
  for (const char c : type.substr(0, 6)) lower += char(std::tolower(static_cast<unsigned char>(c)));
  return lower == "image/";
}

// One pass: each data: URL is taken whole (its header within 256 bytes of "data:", its body to
// the quote, parenthesis or tag that ends it), and the scan goes on after it.
void checkEmbedded(std::string_view text, int depth, double& totalPixels, double& work) {
  constexpr std::size_t kMaxHeader = 256;
  std::size_t pos = text.find("data:");
  while (pos != std::string_view::npos) {
    const std::size_t start = pos + 5;
    // One byte longer than the header may be, so the comma after a header of exactly 256 bytes is
    // still found.
    const std::string_view window = text.substr(start, kMaxHeader + 1);
    const std::size_t stop = window.find_first_of(",\"'<>()");
    // Another delimiter before the comma, or none at all, means that this "data:" starts no URL,
    // as in an attribute name that ends in "data". The search goes on just behind it.
    if (stop == std::string_view::npos || window[stop] != ',') {
      pos = text.find("data:", start);
      continue;
    }
    const std::size_t comma = start + stop;
    const std::string_view header = text.substr(start, comma - start);
    std::size_t end = text.find_first_of("\"')<", comma + 1);
    // A URL that nothing closes runs to the end of the text.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view body = text.substr(comma + 1, end - comma - 1);
    const std::string payload =
        header.ends_with(";base64") ? decodeBase64(body) : decodePercent(body);
    const ImageBytes bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    // The decoded bytes decide what the payload is, whatever type the header declares; the header
    // is consulted only when the bytes are not recognized.
    if (looksLikeSvg(bytes)) {
      if (depth >= kMaxNesting) {
        throw ImageError("The SVG image cannot be read (SVG documents nested too deeply)");
      }
      checkSvgWorkload(payload);
      // Drawn at the size of its <image>, at most the canvas: counted as if it covered it.
      work += measureSvgCost(payload).workPerPixel;
      // Both sums are passed by reference, so pictures at every level count against one total. The
      // nested scan reads views into payload, which lives until it returns.
      checkEmbedded(payload, depth + 1, totalPixels, work);
    } else if (const auto size = embeddedImageSize(bytes)) {
      // Multiplied as doubles, so large sides cannot overflow. A picture embedded twice counts
      // twice.
      totalPixels += double(size->width) * double(size->height);
      if (size->width > kLimits.maxSide || size->height > kLimits.maxSide ||
          totalPixels > double(kLimits.maxArea)) {
        throw ImageError("The SVG image embeds images too large to process (" +
                         std::to_string(size->width) + " \xC3\x97 " + std::to_string(size->height) +
                         " pixels; the limit is " + std::to_string(kLimits.maxSide) +
                         " pixels a side and " + std::to_string(kLimits.maxArea / 1'000'000) +
                         " megapixels in all)");
      }
    } else if (!payload.empty() && (isImageType(header) || isBinary(payload))) {
      // Data that is neither an image type nor binary, such as a plain data:text/css style sheet,
      // does not get here and passes, as does an empty payload.
      throw ImageError(
          "The SVG image embeds a picture in a format that cannot be read (only PNG, JPEG, GIF, "
          "WebP and SVG pictures can be embedded)");
    }
    // Going on from the end of the body means that no payload is searched again at this level. At
    // the end of the text, find returns npos and the loop stops.
    pos = text.find("data:", end);
  }
}

// Cancels reading when it takes longer than the bound: librsvg checks the cancellable
// while it parses.
class ReadDeadline {
 public:
  explicit ReadDeadline(std::chrono::seconds bound)
      : cancellable_(g_cancellable_new()), timer_([this, bound] {
          std::unique_lock lock(mutex_);
          // The predicate covers early and spurious wake-ups: the read is cancelled only if the
          // time runs out while finished_ is still false.
          if (!done_.wait_for(lock, bound, [this] { return finished_; })) {
            g_cancellable_cancel(cancellable_);
          }
        }) {}
  // The flag is set under the lock so the timer cannot miss it between its test and its wait. The
  // thread is joined before the reference is dropped, because it may still be about to cancel.
  ~ReadDeadline() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    timer_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* cancellable() const { return cancellable_; }
  bool expired() const { return g_cancellable_is_cancelled(cancellable_); }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  // Must stay the last member: members are built in this order, and the thread uses all the others
  // as soon as it starts.
  std::thread timer_;
};

constexpr std::chrono::seconds kReadBound{30};

// The text checks come before any call to librsvg, and workPerPixel is set before parsing starts.
// The work of embedded SVGs is added to that of the document itself.
Handle openSvg(ImageBytes bytes, double& workPerPixel) {
  if (bytes.empty()) throw ImageError("The image file is empty");
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  checkSvgWorkload(text);
  workPerPixel = measureSvgCost(text).workPerPixel + checkEmbeddedImages(bytes);
  // The stream reads the caller's memory without copying it, and the null argument means it never
  // frees it; the bytes must stay valid until the read below is done.
  std::unique_ptr<GInputStream, GObjectUnref> stream(
      g_memory_input_stream_new_from_data(bytes.data(), gssize(bytes.size()), nullptr));
  GError* error = nullptr;
  // Leaving the function by return or by throw destroys this and so ends the timer thread.
  ReadDeadline deadline(kReadBound);
  // No base file: librsvg then refuses every reference but data: URLs. No
  // RSVG_HANDLE_FLAG_UNLIMITED: the XML parser keeps its limits on huge documents.
  Handle handle(rsvg_handle_new_from_stream_sync(stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE,
                                                 deadline.cancellable(), &error));
  if (!handle) {
    // librsvg's text names parser internals: it stays out of the message.
    takeMessage(error);
    // A cancelled read comes back as a failure just like malformed text; the state of the timer
    // tells the two apart.
    if (deadline.expired()) {
      throw ImageError("The SVG image cannot be read (it takes too long to read)");
    }
    throw ImageError("The SVG image cannot be read (it is not a well-formed SVG document)");
  }
  rsvg_handle_set_dpi(handle.get(), kDpi);
  return handle;
}

// A length in pixels; NaN for a percentage (a side the document leaves to its viewport).
double pixels(gboolean given, const RsvgLength& length) {
  const double v = length.length;
  // A missing side gives the same NaN as a percentage, so extentOf has one test for an unknown
  // side.
  if (!given) return NAN;
  // One inch comes to 96 pixels in each absolute unit: 2.54 cm, 25.4 mm, 72 pt or 6 pc.
  switch (length.unit) {
    case RSVG_UNIT_PX:
      return v;
    case RSVG_UNIT_IN:
      return v * kDpi;
    case RSVG_UNIT_CM:
      return v * kDpi / 2.54;
    case RSVG_UNIT_MM:
      return v * kDpi / 25.4;
    case RSVG_UNIT_PT:
      return v * kDpi / 72;
    case RSVG_UNIT_PC:
      return v * kDpi / 6;
    case RSVG_UNIT_EM:
      return v * 16;  // the default font size
    case RSVG_UNIT_EX:
      // Takes an ex as half of the 16-pixel em.
      return v * 8;
    default:
      return NAN;
  }
}

struct Extent {
  double width;
  double height;
};

// Uses librsvg's own size in pixels if it has one. Otherwise it starts from the sides that are
// given, fills in a missing one from the viewBox's ratio, and falls back to the default size.
Extent extentOf(RsvgHandle* handle) {
  double w = 0, h = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) return {w, h};
  gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
  RsvgLength width{}, height{};
  RsvgRectangle viewBox{};
  rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &width, &hasHeight, &height, &hasViewBox,
                                       &viewBox);
  const double givenWidth = pixels(hasWidth, width);
  const double givenHeight = pixels(hasHeight, height);
  // An empty viewBox counts as none, which keeps zero out of the divisions below.
  const bool hasRatio = hasViewBox && viewBox.width > 0 && viewBox.height > 0;
  const double ratio = hasRatio ? viewBox.width / viewBox.height : 0;
  const bool knowWidth = !std::isnan(givenWidth), knowHeight = !std::isnan(givenHeight);
  if (knowWidth && knowHeight) return {givenWidth, givenHeight};
  // A width of 600 with a viewBox of 200 x 100 gives a height of 300; without a viewBox the height
  // is 150.
  if (knowWidth) return {givenWidth, hasRatio ? givenWidth / ratio : kDefaultHeight};
  if (knowHeight) return {hasRatio ? givenHeight * ratio : kDefaultWidth, givenHeight};
  if (!hasRatio) return {kDefaultWidth, kDefaultHeight};
  // With a ratio alone, the largest box of that shape within 300 x 150 is used: a ratio of 4 gives
  // 300 x 75, a square 150 x 150.
  if (ratio >= kDefaultWidth / kDefaultHeight) return {kDefaultWidth, kDefaultWidth / ratio};
  return {kDefaultHeight * ratio, kDefaultHeight};
}

std::string sizeText(double w, double h) {
  auto side = [](double v) {
    // Infinite, NaN or huge values print as "?", since converting them to an integer could be
    // undefined.
    return std::isfinite(v) && v < 1e12 ? std::to_string(static_cast<long long>(std::ceil(v)))
                                        : std::string("?");
  };
  return side(w) + " \xC3\x97 " + side(h);
}

SvgSize checkedSize(const Extent& e) {
  // Written as "not greater than zero" so that NaN is refused along with zero and negative sides.
  if (!(e.width > 0) || !(e.height > 0)) throw ImageError("The image has no pixels");
  // Float noise ("100.00000001") must not add a pixel; a real fraction rounds up.
  const double w = std::ceil(e.width - 1e-6);
  const double h = std::ceil(e.height - 1e-6);
  const double side = double(kLimits.maxSide);
  // Tested while still in doubles: the product cannot overflow, and the conversions to int below
  // get only values in range.
  if (!std::isfinite(w) || !std::isfinite(h) || w > side || h > side ||
      w * h > double(kLimits.maxArea)) {
    throw ImageError("The image is too large: " + sizeText(e.width, e.height) +
                     " pixels (the limit is " + std::to_string(kLimits.maxSide) +
                     " pixels a side and " + std::to_string(kLimits.maxArea / 1'000'000) +
                     " megapixels)");
  }
  // An extent below a millionth of a pixel rounds to zero above and still gets one pixel.
  return {std::max(1, int(w)), std::max(1, int(h))};
}

}  // namespace

// Returns only the work of embedded SVGs; the pixel total of embedded pictures is checked along
// the way and then dropped.
double checkEmbeddedImages(ImageBytes bytes) {
  double totalPixels = 0, work = 0;
  checkEmbedded(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0,
                totalPixels, work);
  return work;
}

struct SvgDocument::Reader {
  detail::Handle rsvg;
};

// Keeps the rounded size for buffers and the unrounded extent for the viewport. A failure in any
// step throws, so an existing document has passed all checks at its own size.
SvgDocument::SvgDocument(ImageBytes bytes) {
  double work = 0;
  handle_ = std::make_unique<Reader>(Reader{openSvg(bytes, work)});
  const Extent extent = extentOf(handle_->rsvg.get());
  size_ = checkedSize(extent);
  width_ = extent.width;
  height_ = extent.height;
  workPerPixel_ = work;
  checkSvgDrawingWork(workPerPixel_, size_.width, size_.height);
}

// Placed below the definition of Reader, as destroying it needs the complete type.
SvgDocument::~SvgDocument() = default;
SvgDocument::SvgDocument(SvgDocument&&) noexcept = default;
SvgDocument& SvgDocument::operator=(SvgDocument&&) noexcept = default;

// The caller owns the buffer, which must hold height rows of stride bytes. It is not cleared here:
// the drawing goes over whatever it contains.
void SvgDocument::drawInto(std::uint32_t* argb, int width, int height, int stride) const {
  // Checked again because the size asked for may be larger than the one the constructor checked.
  checkSvgDrawingWork(workPerPixel_, width, height);
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(argb),
                                          CAIRO_FORMAT_ARGB32, width, height, stride),
      cairo_surface_destroy);
  // A stride smaller than cairo's own for this width would make rows overlap.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) > stride) {
    throw ImageError("The SVG image cannot be drawn (no surface of " + sizeText(width, height) +
                     " pixels)");
  }
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  // At its own size the viewport is the unrounded extent, so a fraction of a pixel stays
  // transparent as before; a reduction fills the surface.
  const bool ownSize = width == size_.width && height == size_.height;
  // A document 100.4 pixels wide has a size of 101 but is drawn in a viewport of 100.4; asked for
  // at a width of 50, it fills all 50.
  const RsvgRectangle viewport{0, 0, ownSize ? width_ : double(width),
                               ownSize ? height_ : double(height)};
  GError* error = nullptr;
  if (!rsvg_handle_render_document(handle_->rsvg.get(), cr.get(), &viewport, &error)) {
    takeMessage(error);
    throw ImageError("The SVG image cannot be drawn (an element of it cannot be rendered)");
  }
  // The context is released first, then the flush makes sure that all drawing has reached the
  // caller's buffer.
  cr.reset();
  cairo_surface_flush(surface.get());
}

// Parses the document and runs every check of the constructor, so it throws for one that is too
// costly at its own size.
SvgSize svgSize(ImageBytes bytes) { return SvgDocument(bytes).size(); }

SvgPixels renderSvg(const SvgDocument& document, int width, int height) {
  SvgPixels out;
  out.width = width;
  out.height = height;
  // Drawn straight into the returned buffer: cairo draws on memory it does not own.
  out.argb.assign(std::size_t(width) * std::size_t(height), 0);
  // The stride is in bytes: four for each pixel, with no padding between rows.
  document.drawInto(out.argb.data(), width, height, width * 4);
  return out;
}

SvgPixels renderSvg(ImageBytes bytes) {
  const SvgDocument document(bytes);
  const SvgSize size = document.size();
  // Widened before multiplying, since the product of two int sides could overflow. The test stands
  // before the allocation: 256 million pixels would need about 1 GB.
  if (std::int64_t(size.width) * size.height > kMaxEngineSvgPixels) {
    throw ImageError("The SVG image is too large to convert: " + sizeText(size.width, size.height) +
                     " pixels (SVG images are drawn up to " +
                     std::to_string(kMaxEngineSvgPixels / 1'000'000) + " megapixels)");
  }
  return renderSvg(document, size.width, size.height);
}

// Divides the alpha back out and stores each pixel as the bytes R, G, B, A. Afterwards argb no
// longer holds ARGB words, so this must run only once on a buffer.
void makeStraightRgba(SvgPixels& pixels) {
  auto* out = reinterpret_cast<std::uint8_t*>(pixels.argb.data());
  for (const std::uint32_t p : pixels.argb) {
    const std::uint32_t a = p >> 24;
    std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    // Zero alpha would divide by zero, and full alpha changes nothing.
    if (a != 0 && a != 255) {
      // Adding half of the alpha rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 =
      // 128. A channel above its alpha would come out past 255, hence the cap below.
      r = (r * 255 + a / 2) / a;
      g = (g * 255 + a / 2) / a;
      b = (b * 255 + a / 2) / a;
    }
    // The word is read whole before its four bytes are written over it.
    *out++ = std::uint8_t(std::min<std::uint32_t>(r, 255));
    *out++ = std::uint8_t(std::min<std::uint32_t>(g, 255));
    *out++ = std::uint8_t(std::min<std::uint32_t>(b, 255));
    *out++ = std::uint8_t(a);
  }
}

}  // namespace tarnwick::image::detail
