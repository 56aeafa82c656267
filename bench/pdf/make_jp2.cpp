// Writes a binary PPM (P6, 8-bit, no comment) as a JP2 file at a compression ratio, with OpenJPEG:
//   make_jp2 RATIO < in.ppm > out.jp2
// The keep-text benchmark's JPEG 2000 document is made with it (no JPEG 2000 writer is
// installed otherwise).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/pdf/jp2_sample_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::cin >> std::noskipws;
  const std::string ppm((std::istreambuf_iterator<char>(std::cin)), {});
  int w = 0, h = 0, top = 0, used = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &top, &used) != 3 || top != 255) return 1;
  const std::string raw = ppm.substr(std::size_t(used) + 1, std::size_t(w) * h * 3);
  const std::string jp2 = tarnwick::pdf::writeJp2Samples(
      reinterpret_cast<const unsigned char*>(raw.data()), w, h, 3, float(std::atof(argv[1])));
  std::fwrite(jp2.data(), 1, jp2.size(), stdout);
  return jp2.empty() ? 1 : 0;
}
