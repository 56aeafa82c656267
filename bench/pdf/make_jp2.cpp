// Writes a binary PPM (P6, 8-bit, no comment) as a JP2 file at a compression ratio, with OpenJPEG:
//   make_jp2 RATIO < in.ppm > out.jp2
// The keep-text benchmark's JPEG 2000 document is made with it (no JPEG 2000 writer is
// installed otherwise).
#include <openjpeg.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Sink {
  std::string bytes;
  std::size_t at = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::cin >> std::noskipws;
  const std::string ppm((std::istreambuf_iterator<char>(std::cin)), {});
  int w = 0, h = 0, top = 0, used = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &top, &used) != 3 || top != 255) return 1;
  const std::string raw = ppm.substr(std::size_t(used) + 1, std::size_t(w) * h * 3);
  std::vector<opj_image_cmptparm_t> parts(3);
  for (auto& p : parts) {
    p = {};
    p.dx = p.dy = 1;
    p.w = OPJ_UINT32(w);
    p.h = OPJ_UINT32(h);
    p.prec = 8;
  }
  opj_image_t* image = opj_image_create(3, parts.data(), OPJ_CLRSPC_SRGB);
  image->x1 = OPJ_UINT32(w);
  image->y1 = OPJ_UINT32(h);
  for (int c = 0; c < 3; ++c)
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
      image->comps[c].data[i] = static_cast<unsigned char>(raw[i * 3 + c]);
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = float(std::atof(argv[1]));
  parameters.cp_disto_alloc = 1;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  opj_setup_encoder(codec, &parameters, image);
  Sink out;
  opj_stream_t* stream = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_user_data(stream, &out, nullptr);
  opj_stream_set_write_function(stream, [](void* b, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T {
    auto& sink = *static_cast<Sink*>(user);
    if (sink.bytes.size() < sink.at + n) sink.bytes.resize(sink.at + n);
    sink.bytes.replace(sink.at, n, static_cast<const char*>(b), n);
    sink.at += n;
    return n;
  });
  opj_stream_set_skip_function(stream, [](OPJ_OFF_T n, void* user) -> OPJ_OFF_T {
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
  std::fwrite(out.bytes.data(), 1, out.bytes.size(), stdout);
  return ok ? 0 : 1;
}
