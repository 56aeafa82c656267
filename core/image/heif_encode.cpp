/*
 * Encodes pixels as HEIC or AVIF through libheif, which is opened at run time. heif() fills a
 * table of function pointers once, and the calls into libheif, those of the deleters included, go
 * through that table. encodeHeif brings an engine image to sRGB or leaves it grey, then gives
 * encodeHeifPixels a callback that exports its rows. encodeHeifPixels creates the planes, lets the
 * callback fill them, encodes them and collects the file in memory. An error libheif reports
 * becomes an ImageError.
 */
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/image/heif_encode.h"
#include "core/image/engine.h"
#include "core/image/engine_failure.h"

#include <libheif/heif.h>

namespace tarnwick::image::detail {
namespace {

// libheif and its encoders (x265, libaom and their decoders: six libraries) are loaded on the
// first HEIF write, not at every start of the worker and the command line.
struct Heif {
// clang-format off
#define TARNWICK_HEIF_FUNCTIONS(X)                                                          \
  X(heif_image_create) X(heif_image_add_plane) X(heif_image_get_plane)                     \
  X(heif_image_set_raw_color_profile) X(heif_image_release) X(heif_context_alloc)          \
  X(heif_context_free) X(heif_context_get_encoder_for_format)                              \
  X(heif_encoder_set_lossy_quality) X(heif_encoder_set_parameter_integer)                  \
  X(heif_encoder_release) X(heif_context_encode_image) X(heif_image_handle_release)        \
  X(heif_context_write)
  // clang-format on
#define TARNWICK_HEIF_MEMBER(name) decltype(&::name) name = nullptr;
  // Each listed function becomes a pointer of the same name, typed from libheif's header, so calls
  // are checked against the declared signature. The same list drives the lookup in heif(), which
  // keeps the two in step.
  TARNWICK_HEIF_FUNCTIONS(TARNWICK_HEIF_MEMBER)
#undef TARNWICK_HEIF_MEMBER
  bool loaded = false;
};

// Callers must test `loaded` before using a pointer: after a failed load some or all of them are
// null.
const Heif& heif() {
  static Heif library;
  static std::once_flag once;
  // Concurrent first callers wait for one load. A failed load also returns normally, so it counts
  // as done and is not tried again in this process.
  std::call_once(once, [] {
    // RTLD_NOW resolves the library's symbols here, so that a missing one fails the load and not a
    // later call. The handle is not closed, which keeps the pointers valid.
    void* handle = ::dlopen(TARNWICK_HEIF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    bool all = true;
#define TARNWICK_HEIF_LOOKUP(name)                                            \
  library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  all = all && library.name;
    // A single missing function leaves `loaded` false, as if the library were absent.
    TARNWICK_HEIF_FUNCTIONS(TARNWICK_HEIF_LOOKUP)
#undef TARNWICK_HEIF_LOOKUP
    library.loaded = all;
  });
  return library;
}

// The deleters use the table without testing it: unique_ptr calls them only for a non-null object,
// and such an object exists only once the library has loaded.
struct ContextFree {
  void operator()(heif_context* c) const { heif().heif_context_free(c); }
};
struct ImageFree {
  void operator()(heif_image* i) const { heif().heif_image_release(i); }
};
struct EncoderFree {
  void operator()(heif_encoder* e) const { heif().heif_encoder_release(e); }
};
struct HandleFree {
  void operator()(heif_image_handle* h) const { heif().heif_image_handle_release(h); }
};

void check(const heif_error& error, const std::string& failure) {
  if (error.code != heif_error_Ok) throw ImageError(failure);
}

// The writer callback for heif_context_write; `out` is the vector passed along with the writer. It
// appends, so the file comes out whole whether it arrives in one piece or several.
heif_error appendTo(heif_context*, const void* data, std::size_t size, void* out) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
  const auto* from = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), from, from + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The AV1 encoder's share of the machine; x265 sizes its own pool from the core count.
int encoderThreads() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 64u)); }

}  // namespace

bool isHeifFormat(std::string_view magickFormat) {
  return magickFormat == "HEIC" || magickFormat == "AVIF";
}

std::vector<std::uint8_t> encodeHeifPixels(int w, int h, HeifLayout layout,
                                           const HeifPlaneFiller& fill,
                                           std::span<const std::uint8_t> icc,
                                           std::string_view magickFormat, int encoderQuality) {
  const std::string failure = "Failed to save the image as " + std::string(magickFormat);
  const Heif& lib = heif();
  if (!lib.loaded) throw ImageError("Images cannot be saved as " + std::string(magickFormat));
  const bool planar = layout == HeifLayout::YCbCr420;
  std::unique_ptr<heif_image, ImageFree> picture;
  {
    heif_image* made = nullptr;
    // check throws before the pointer is taken over, so `picture` owns only an image that libheif
    // reported as made.
    check(lib.heif_image_create(w, h, planar ? heif_colorspace_YCbCr : heif_colorspace_RGB,
                                planar                       ? heif_chroma_420
                                : layout == HeifLayout::Rgba ? heif_chroma_interleaved_RGBA
                                                             : heif_chroma_interleaved_RGB,
                                &made),
          failure);
    picture.reset(made);
  }
  // Interleaved layouts use entry 0 alone; the other entries stay null and zero.
  std::uint8_t* planes[3] = {};
  int strides[3] = {};
  if (planar) {
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int i = 0; i < 3; ++i) {
      // Chroma sizes round up, so that an odd last column or row still has chroma: 33x17 luma gets
      // 17x9 planes.
      const int pw = i == 0 ? w : (w + 1) / 2, ph = i == 0 ? h : (h + 1) / 2;
      check(lib.heif_image_add_plane(picture.get(), channels[i], pw, ph, 8), failure);
      planes[i] = lib.heif_image_get_plane(picture.get(), channels[i], &strides[i]);
      if (!planes[i]) throw ImageError(failure);
    }
  }
  if (!planar) {
    check(lib.heif_image_add_plane(picture.get(), heif_channel_interleaved, w, h, 8), failure);
    planes[0] = lib.heif_image_get_plane(picture.get(), heif_channel_interleaved, &strides[0]);
    if (!planes[0]) throw ImageError(failure);
  }
  // The planes belong to `picture`, which is released after encoding, so the filler must not keep
  // the pointers.
  if (!fill(planes, strides)) throw ImageError(failure);
  // Bytes 16 to 19 of an ICC header name its colour space. A grey or CMYK profile would not
  // describe these samples and is left out; the size test keeps the comparison inside the data.
  if (icc.size() >= 20 && std::memcmp(icc.data() + 16, "RGB ", 4) == 0) {
    check(lib.heif_image_set_raw_color_profile(picture.get(), "prof", icc.data(), icc.size()),
          failure);
  }

  std::unique_ptr<heif_context, ContextFree> context(lib.heif_context_alloc());
  // Declared after the context, so it is released before it.
  std::unique_ptr<heif_encoder, EncoderFree> encoder;
  {
    heif_encoder* made = nullptr;
    // Any name other than "AVIF" selects HEVC, so callers should pass only names that isHeifFormat
    // accepts.
    check(lib.heif_context_get_encoder_for_format(
              context.get(), magickFormat == "AVIF" ? heif_compression_AV1 : heif_compression_HEVC,
              &made),
          failure);
    encoder.reset(made);
  }
  check(lib.heif_encoder_set_lossy_quality(encoder.get(), std::clamp(encoderQuality, 1, 100)),
        failure);
  if (magickFormat == "AVIF") {
    // hardware_concurrency may answer 0 when the count is unknown, which becomes 1 thread; 96
    // cores give 64.
    check(lib.heif_encoder_set_parameter_integer(encoder.get(), "threads", encoderThreads()),
          failure);
  }
  heif_image_handle* handle = nullptr;
  check(
      lib.heif_context_encode_image(context.get(), picture.get(), encoder.get(), nullptr, &handle),
      failure);
  // Held only so that the handle is released.
  std::unique_ptr<heif_image_handle, HandleFree> encoded(handle);
  // The samples are in the encoder's planes now.
  picture.reset();
  std::vector<std::uint8_t> out;
  heif_writer writer{1, appendTo};
  check(lib.heif_context_write(context.get(), &writer, &out), failure);
  if (out.empty()) throw ImageError(failure);
  return out;
}

std::vector<std::uint8_t> encodeHeif(Magick::Image& image, std::string_view magickFormat,
                                     int encoderQuality) {
  const std::string failure = "Failed to save the image as " + std::string(magickFormat);
  // Sets both the layout asked of libheif and the channels the filler writes. The two must agree,
  // or the rows would have the wrong length.
  const bool alpha = image.matte();
  Magick::Blob icc;
  try {
    // A profile of another colour space no longer describes the samples once they are sRGB.
    const bool asRead = image.colorSpace() == Magick::sRGBColorspace;
    // CMYK is converted and its profile dropped; grey is neither converted nor given a profile;
    // sRGB keeps its profile.
    if (!asRead && image.colorSpace() != Magick::GRAYColorspace) {
      image.colorSpace(Magick::sRGBColorspace);
    }
    if (asRead) icc = image.iccColorProfile();
  } catch (const Magick::Warning&) {
  } catch (const Magick::Exception& e) {
    throw ImageError(stepFailureText(e, failure));
  }
  const auto fill = [&](std::uint8_t* const planes[3], const int strides[3]) {
    std::uint8_t* plane = planes[0];
    const int stride = strides[0];
    const int w = int(image.columns()), h = int(image.rows());
    try {
      for (int y = 0; y < h; ++y) {
        // One row per call, because libheif's rows can be longer than their pixels: 33 RGB pixels
        // take 99 bytes, but the next row starts `stride` bytes on.
        image.write(0, y, std::size_t(w), 1, alpha ? "RGBA" : "RGB", Magick::CharPixel,
                    plane + std::size_t(y) * std::size_t(stride));
      }
    } catch (const Magick::Warning&) {
    } catch (const Magick::Exception& e) {
      // Passes through encodeHeifPixels, whose unique_ptr releases the picture on the way;
      // returning false would give only the general message.
      throw ImageError(stepFailureText(e, failure));
    }
    return true;
  };
  // Points into `icc`, which lives until the encode returns. Without profile data the span is
  // empty and no profile is written.
  const auto* profile = static_cast<const std::uint8_t*>(icc.data());
  return encodeHeifPixels(
      int(image.columns()), int(image.rows()), alpha ? HeifLayout::Rgba : HeifLayout::Rgb, fill,
      std::span(profile, profile ? icc.length() : 0), magickFormat, encoderQuality);
}

}  // namespace tarnwick::image::detail
