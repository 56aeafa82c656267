/*
 * Encodes the caller's 8-bit samples into a JP2 file held in memory. The interleaved samples are
 * split into one plane per component, and OpenJPEG then writes through three callbacks that share
 * one Sink, which holds the bytes so far and the current write position.
 */
#pragma once
// A JP2 file of 8-bit interleaved samples (1 component: grey, 3: sRGB) at `ratio` times
// smaller than the raw samples (0: lossless), with OpenJPEG. For tests and benchmarks, which
// need JPEG 2000 inputs that no installed tool writes; empty when the encoder fails.
#include <openjpeg.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tarnwick::pdf {

// samples must hold width * height * components bytes, row by row with no padding.
inline std::string writeJp2Samples(const unsigned char* samples, int width, int height,
                                   int components, float ratio) {
  std::vector<opj_image_cmptparm_t> parts(components);
  for (auto& p : parts) {
    p = {};
    p.dx = p.dy = 1;
    p.w = OPJ_UINT32(width);
    p.h = OPJ_UINT32(height);
    p.prec = 8;
  }
  opj_image_t* image = opj_image_create(OPJ_UINT32(components), parts.data(),
                                        components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
  // opj_image_create sets up the components only; without this extent the image area would stay
  // empty.
  image->x1 = OPJ_UINT32(width);
  image->y1 = OPJ_UINT32(height);
  for (int c = 0; c < components; ++c)
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
      image->comps[c].data[i] = samples[i * components + c];
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = ratio;
  // Makes the encoder allocate its layer by the rate set above.
  parameters.cp_disto_alloc = 1;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  opj_setup_encoder(codec, &parameters, image);
  struct Sink {
    std::string bytes;
    std::size_t at = 0;
  } out;
  opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_user_data(stream, &out, nullptr);
  opj_stream_set_write_function(stream, [](void* b, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T {
    auto& sink = *static_cast<Sink*>(user);
    // The encoder seeks back to fill in box lengths, so a write may land on existing bytes; the
    // string grows only when a write passes its end.
    if (sink.bytes.size() < sink.at + n) sink.bytes.resize(sink.at + n);
    sink.bytes.replace(sink.at, n, static_cast<const char*>(b), n);
    sink.at += n;
    return n;
  });
  opj_stream_set_skip_function(stream, [](OPJ_OFF_T n, void* user) -> OPJ_OFF_T {
    // Moves the position only; a gap left past the end is filled with zeros by the next write's
    // resize.
    static_cast<Sink*>(user)->at += std::size_t(n);
    return n;
  });
  opj_stream_set_seek_function(stream, [](OPJ_OFF_T n, void* user) -> OPJ_BOOL {
    static_cast<Sink*>(user)->at = std::size_t(n);
    return OPJ_TRUE;
  });
  const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                  opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return ok ? out.bytes : std::string();
}

}  // namespace tarnwick::pdf
