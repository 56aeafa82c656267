// Times the page organiser's core work on a real document, for bench/pdf/page_choices.sh:
//   pdf_page_choices organise IN.pdf PLAN OUT.pdf    the plan as the organise command takes it
//   pdf_page_choices thumbnails IN.pdf WIDTH FIRST [PAGES OUT]  seconds to the FIRST-th
//                                                     thumbnail and to all; the pages of
//                                                     range PAGES written as OUT-<page>.jpg
//   pdf_page_choices split IN.pdf OUT.zip             every page, as the split command does
//   pdf_page_choices merge OUT.pdf IN.pdf...          every page of each
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/pdf/merge_pdfs.h"
#include "core/pdf/organise_pdf.h"
#include "core/pdf/pdf_thumbnails.h"
#include "core/pdf/split_pdf.h"

namespace {

std::vector<std::uint8_t> readAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const char* path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> fromBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  int bits = 0, value = 0;
  for (char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = c ? std::strchr(digits, c) : nullptr;
    if (!at) continue;
    value = value << 6 | static_cast<int>(at - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((value >> bits) & 0xFF));
    }
  }
  return out;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnwick::pdf;
  if (argc < 4) {
    std::cerr << "usage: see the comment at the top of bench/pdf/page_choices.cpp\n";
    return 2;
  }
  const std::string what = argv[1];
  try {
    if (what == "organise" && argc == 5) {
      const auto in = readAll(argv[2]);
      const std::span<const std::uint8_t> files[] = {in};
      writeAll(argv[4], organisePdf(files, argv[3]));
    } else if (what == "thumbnails" && (argc == 5 || argc == 7)) {
      const auto in = readAll(argv[2]);
      PdfThumbnailOptions options;
      options.width = std::stoi(argv[3]);
      const std::string out = argc == 7 ? argv[6] : "";
      if (argc == 7) options.pages = argv[5];
      const int first = std::stoi(argv[4]);
      const auto start = std::chrono::steady_clock::now();
      double toFirst = 0;
      int seen = 0;
      std::size_t bytes = 0;
      pdfThumbnails(in, options, [&](const PdfThumbnail& t) {
        bytes += t.image.size();
        if (!out.empty())
          writeAll((out + "-" + std::to_string(t.page) + ".jpg").c_str(),
                   fromBase64(std::string_view(t.image).substr(23)));
        if (++seen == first) toFirst = since(start);
      });
      std::printf("%.3f %.3f %d %zu\n", toFirst, since(start), seen, bytes);
    } else if (what == "split" && argc == 4) {
      const auto in = readAll(argv[2]);
      // Spooled next to the output, as the worker spools it.
      const auto out =
          splitPdfToZip(in, "in.pdf", {}, std::filesystem::absolute(argv[3]).parent_path());
      std::filesystem::rename(out.spoolPath, argv[3]);
    } else if (what == "merge") {
      std::vector<std::vector<std::uint8_t>> ins;
      for (int i = 3; i < argc; ++i) ins.push_back(readAll(argv[i]));
      std::vector<std::span<const std::uint8_t>> spans(ins.begin(), ins.end());
      writeAll(argv[2], mergePdfs(spans));
    } else {
      std::cerr << "unknown or incomplete command\n";
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
