#include "core/image/camera_raw.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <libraw/libraw.h>

#include "core/image/engine.h"

namespace tarnwick::image::detail {
namespace {

constexpr std::string_view kUnreadableRaw = "The camera raw file cannot be read";

// LibRaw's working buffers take about 16 bytes a pixel (raw data, 4-channel image, 16-bit
// output) before the engine copies the result: raw sensors beyond this are refused.
constexpr std::int64_t kMaxRawArea = 90'000'000;

bool startsWith(ImageBytes bytes, std::string_view prefix, std::size_t at = 0) {
  return bytes.size() >= at + prefix.size() &&
         std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

bool isTiff(ImageBytes bytes) {
  return startsWith(bytes, std::string_view("II*\0", 4)) ||
         startsWith(bytes, std::string_view("MM\0*", 4));
}

void ignoreDataError(void*, const char*, const int) {}

// A LibRaw processor through its C interface, which loads on first use (libraw_on_demand.cpp).
struct Raw {
  Raw() : data(libraw_init(0)) {
    if (!data) throw ImageError(std::string(kUnreadableRaw));
  }
  ~Raw() { libraw_close(data); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;
  libraw_data_t* data;
  bool opened = false;
};

// Opens the bytes with LibRaw; false when LibRaw does not take them as a raw.
bool open(Raw& raw, ImageBytes bytes) {
  libraw_data_t& p = *raw.data;
  libraw_set_dataerror_handler(&p, ignoreDataError, nullptr);
  auto& params = p.params;
  params.use_camera_wb = 1;
  params.output_bps = 16;
  params.output_color = 1;  // sRGB
  params.max_raw_memory_mb = 1024;
  // LibRaw reads the buffer only; its signature wants a non-const pointer.
  const int status = libraw_open_buffer(&p, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
  if (status != LIBRAW_SUCCESS) return false;
  // A TIFF without a camera (no DNG version, no maker) is an ordinary TIFF.
  if (isTiff(bytes) && p.idata.dng_version == 0 && p.idata.make[0] == '\0') {
    return false;
  }
  if (p.idata.filters == 0 && p.idata.colors == 3 && isTiff(bytes) && p.idata.dng_version == 0) {
    // A camera's RGB TIFF (no mosaic) reads better through the TIFF coder.
    return false;
  }
  raw.opened = true;
  return true;
}

RawSize displayedSize(const libraw_data_t& p) {
  const auto& s = p.sizes;
  RawSize size{int(s.width), int(s.height)};
  if (s.flip & 4) std::swap(size.width, size.height);
  return size;
}

void checkLimits(const libraw_data_t& p, std::size_t fileSize) {
  const auto& s = p.sizes;
  const std::int64_t rawArea = std::int64_t(s.raw_width) * s.raw_height;
  const std::int64_t area = std::int64_t(s.width) * s.height;
  if (s.width == 0 || s.height == 0 || s.raw_width == 0 || s.raw_height == 0) {
    throw ImageError(std::string(kUnreadableRaw));
  }
  if (s.width > kLimits.maxSide || s.height > kLimits.maxSide || area > kMaxRawArea ||
      rawArea > kMaxRawArea) {
    throw ImageError("The camera raw image is too large to process (" + std::to_string(s.width) +
                     " \xC3\x97 " + std::to_string(s.height) + " pixels; the limit is " +
                     std::to_string(kMaxRawArea / 1'000'000) + " megapixels)");
  }
  // Even the most compressed raw keeps more than a bit a pixel: a header that declares far
  // more pixels than the file can hold is damaged (or a bomb).
  if (std::int64_t(fileSize) * 8 < rawArea)
    throw ImageError("The image data is damaged or truncated");
}

}  // namespace

// Camera makers' signatures, which the sniffing table does not name (it calls a CR3 nothing and
// a TIFF-based raw a TIFF): they ask whether LibRaw should read the file.
bool hasCameraRawSignature(ImageBytes bytes) {
  using namespace std::string_view_literals;
  return startsWith(bytes, "FUJIFILM"sv) ||  // RAF
         startsWith(bytes, "\0MRM"sv) ||     // MRW
         startsWith(bytes, "FOVb"sv) ||      // X3F
         startsWith(bytes, "IIRO"sv) || startsWith(bytes, "IIRS"sv) ||
         startsWith(bytes, "MMOR"sv) ||                                       // ORF
         startsWith(bytes, "IIU\0"sv) ||                                      // RW2
         startsWith(bytes, "HEAPCCDR"sv, 6) ||                                // CRW
         (startsWith(bytes, "ftyp"sv, 4) && startsWith(bytes, "crx "sv, 8));  // CR3
}

bool mayBeCameraRaw(ImageBytes bytes) { return hasCameraRawSignature(bytes) || isTiff(bytes); }

std::optional<RawSize> cameraRawSize(ImageBytes bytes) {
  Raw raw;
  if (!open(raw, bytes)) {
    if (hasCameraRawSignature(bytes)) throw ImageError(std::string(kUnreadableRaw));
    return std::nullopt;
  }
  checkLimits(*raw.data, bytes.size());
  return displayedSize(*raw.data);
}

std::optional<RawPixels> decodeCameraRaw(ImageBytes bytes) {
  Raw raw;
  if (!open(raw, bytes)) {
    if (hasCameraRawSignature(bytes)) throw ImageError(std::string(kUnreadableRaw));
    return std::nullopt;
  }
  libraw_data_t& p = *raw.data;
  checkLimits(p, bytes.size());
  if (libraw_unpack(&p) != LIBRAW_SUCCESS || libraw_dcraw_process(&p) != LIBRAW_SUCCESS) {
    throw ImageError(std::string(kUnreadableRaw));
  }
  int status = LIBRAW_SUCCESS;
  std::unique_ptr<libraw_processed_image_t, decltype(&libraw_dcraw_clear_mem)> image(
      libraw_dcraw_make_mem_image(&p, &status), &libraw_dcraw_clear_mem);
  if (!image || status != LIBRAW_SUCCESS || image->type != LIBRAW_IMAGE_BITMAP ||
      image->colors != 3 || image->bits != 16 || image->width == 0 || image->height == 0) {
    throw ImageError(std::string(kUnreadableRaw));
  }
  libraw_recycle(&p);  // the working buffers go before the pixels are copied
  RawPixels out;
  out.width = image->width;
  out.height = image->height;
  const std::size_t count = std::size_t(out.width) * out.height * 3;
  if (image->data_size < count * 2) throw ImageError(std::string(kUnreadableRaw));
  out.rgb.resize(count);
  std::memcpy(out.rgb.data(), image->data, count * 2);
  return out;
}

}  // namespace tarnwick::image::detail
