/*
 * Decodes JPEG 2000 data from memory into interleaved 8-bit samples. OpenJPEG pulls its input
 * through three callbacks that share a Reader, and the codec, stream and image are each held by a
 * unique_ptr, so every early return frees them. The order matters: the header is read and its size
 * checked before the costly decode, and the component layout is checked before the samples are
 * copied.
 */
#include "core/pdf/jpx_image.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <openjpeg.h>

namespace tarnwick::pdf {
namespace {

// The callbacks keep position between 0 and data.size(); the bytes themselves belong to the caller
// of decodeJpx.
struct Reader {
  std::span<const std::uint8_t> data;
  std::size_t position = 0;
};

OPJ_SIZE_T readData(void* buffer, OPJ_SIZE_T size, void* user) {
  auto& r = *static_cast<Reader*>(user);
  // OpenJPEG takes this value, not 0, as the end of the data.
  if (r.position >= r.data.size()) return OPJ_SIZE_T(-1);
  const std::size_t n = std::min<std::size_t>(size, r.data.size() - r.position);
  std::memcpy(buffer, r.data.data() + r.position, n);
  r.position += n;
  return n;
}
OPJ_OFF_T skipData(OPJ_OFF_T count, void* user) {
  auto& r = *static_cast<Reader*>(user);
  const auto from = static_cast<OPJ_OFF_T>(r.position);
  // Stops at either end of the data and reports the distance really moved: a skip of 100 with 40
  // bytes left returns 40.
  const OPJ_OFF_T to = std::clamp<OPJ_OFF_T>(from + count, 0, OPJ_OFF_T(r.data.size()));
  r.position = std::size_t(to);
  return to - from;
}
OPJ_BOOL seekData(OPJ_OFF_T offset, void* user) {
  auto& r = *static_cast<Reader*>(user);
  // The end itself is a valid position; the next read there reports the end of the data.
  if (offset < 0 || std::uint64_t(offset) > r.data.size()) return OPJ_FALSE;
  r.position = std::size_t(offset);
  return OPJ_TRUE;
}
// Replaces OpenJPEG's message output; callers learn of a failure from nullopt alone.
void quiet(const char*, void*) {}

struct CodecCloser {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamCloser {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageCloser {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// A JP2 file opens with this signature box. Anything else is handed to the raw codestream decoder,
// which rejects it if it is not one.
bool isJp2File(std::span<const std::uint8_t> data) {
  static const std::uint8_t signature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  return data.size() >= sizeof signature &&
         std::memcmp(data.data(), signature, sizeof signature) == 0;
}

}  // namespace

std::optional<JpxImage> decodeJpx(std::span<const std::uint8_t> data, std::uint64_t maxPixels) {
  // Declared before the stream, which keeps a pointer to it, so it is destroyed after the stream.
  Reader reader{data};
  std::unique_ptr<opj_codec_t, CodecCloser> codec(
      opj_create_decompress(isJp2File(data) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) return std::nullopt;
  opj_set_error_handler(codec.get(), quiet, nullptr);
  opj_set_warning_handler(codec.get(), quiet, nullptr);
  opj_set_info_handler(codec.get(), quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) return std::nullopt;
  std::unique_ptr<opj_stream_t, StreamCloser> stream(opj_stream_create(1 << 16, OPJ_TRUE));
  if (!stream) return std::nullopt;
  opj_stream_set_user_data(stream.get(), &reader, nullptr);
  // OpenJPEG checks declared lengths against the bytes left, which it can work out only from the
  // total.
  opj_stream_set_user_data_length(stream.get(), data.size());
  opj_stream_set_read_function(stream.get(), readData);
  opj_stream_set_skip_function(stream.get(), skipData);
  opj_stream_set_seek_function(stream.get(), seekData);
  opj_image_t* header = nullptr;
  if (!opj_read_header(stream.get(), codec.get(), &header)) {
    // A failed read may or may not have set the image; opj_image_destroy accepts null.
    opj_image_destroy(header);
    return std::nullopt;
  }
  std::unique_ptr<opj_image_t, ImageCloser> image(header);
  const std::uint64_t width = image->x1 - image->x0, height = image->y1 - image->y0;
  const unsigned n = image->numcomps;
  // Checked before decoding: the header alone says how much the samples take.
  if (width == 0 || height == 0 || width * height > maxPixels || n == 0 || n > 4)
    return std::nullopt;
  if (!opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream.get()))
    return std::nullopt;
  if (image->color_space == OPJ_CLRSPC_SYCC || image->color_space == OPJ_CLRSPC_EYCC)
    return std::nullopt;
  // The count is read again here because applying a JP2 palette while decoding can change the
  // number of components.
  for (unsigned c = 0; c < image->numcomps; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    if (!comp.data || comp.sgnd || comp.w != width || comp.h != height || comp.prec < 1 ||
        comp.prec > 16)
      return std::nullopt;
  }
  JpxImage out;
  out.samples = {int(width), int(height), int(image->numcomps),
                 std::vector<std::uint8_t>(width * height * image->numcomps)};
  for (unsigned c = 0; c < image->numcomps; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    // The largest value at this depth. At 12 bits it is 4095, and a sample of 2048 becomes (2048 *
    // 255 + 2047) / 4095 = 128; adding half of top rounds to nearest. Even at 16 bits the product
    // fits in 32 bits.
    const std::uint32_t top = (1u << comp.prec) - 1;
    for (std::uint64_t i = 0; i < width * height; ++i) {
      const std::uint32_t v =
          std::min<std::uint32_t>(std::uint32_t(std::max(comp.data[i], 0)), top);
      out.samples.samples[i * image->numcomps + c] =
          static_cast<std::uint8_t>((v * 255 + top / 2) / top);
    }
  }
  switch (image->color_space) {
    case OPJ_CLRSPC_GRAY:
      out.colour = JpxColour::Gray;
      break;
    case OPJ_CLRSPC_SRGB:
      out.colour = JpxColour::Rgb;
      break;
    case OPJ_CLRSPC_CMYK:
      out.colour = JpxColour::Cmyk;
      break;
    // Any other declaration leaves the colour Unspecified, for the caller to settle.
    default:
      break;
  }
  if (image->icc_profile_buf && image->icc_profile_len)
    out.iccProfile.assign(image->icc_profile_buf, image->icc_profile_buf + image->icc_profile_len);
  return out;
}

}  // namespace tarnwick::pdf
