// Files that pretend to be images, or hide other formats inside one, never make the engine
// start a program: stand-ins for the programs its delegates would run sit first on PATH and
// leave a marker when run. Each file converts correctly or fails with one clear line.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/convert_image.h"
#include "core/image/decode_pixels.h"
#include "core/image/engine.h"
#include "core/image/probe_image.h"
#include "core/image/test_fixtures.h"

namespace tarnwick::image {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A literal passed as text would end at its first zero byte, so the headers below that hold zeros
// are written as Bytes instead.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Packs three bytes into 24 bits and reads four 6-bit indexes from them: 'I', 'I', 0x1a gives
// SUka. A shorter tail is padded with = to keep the length a multiple of four.
std::string base64(const Bytes& data) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size, not i < size - 2, because the unsigned subtraction would wrap for an
  // input of fewer than two bytes.
  for (; i + 2 < data.size(); i += 3) {
    const std::uint32_t v = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  // One byte left: its 8 bits fill one index and the top two bits of a second, so 'M' (0x4D) gives
  // TQ==.
  if (i + 1 == data.size()) {
    const std::uint32_t v = data[i] << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == data.size()) {
    const std::uint32_t v = data[i] << 16 | data[i + 1] << 8;
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}

// Embeds the bytes as a data: URL. The 20 x 10 size comes from the svg element, not from the
// embedded picture, so the expected output size is the same for each media type. An empty
// mediaType leaves the URL without a type.
std::string svgWithImage(const std::string& mediaType, const Bytes& data) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
         "<image width=\"20\" height=\"10\" href=\"data:" +
         mediaType + ";base64," + base64(data) + "\"/></svg>";
}

// A message passes when it is one non-empty line under 240 bytes with none of the engine's own
// wording in it: temporary paths, source positions, delegate names. "agick" catches both Magick
// and magick.
bool isOneClearLine(const std::string& text) {
  for (const char* jargon : {"\n", "/tmp", " @ ", "agick", "delegate", "`", "error/", ".c/"}) {
    if (text.find(jargon) != std::string::npos) return false;
  }
  return !text.empty() && text.size() < 240;
}

// The programs ImageMagick's delegates, and the SVG and raw readers behind them, would start.
const char* const kStandIns[] = {
    "inkscape",    "rsvg-convert", "dot",      "pcl6",    "gs",      "gsx",          "ufraw-batch",
    "dcraw",       "ffmpeg",       "xdg-open", "curl",    "wget",    "fig2dev",      "hp2xx",
    "ralcgm",      "mpeg2decode",  "html2ps",  "wmf2eps", "potrace", "uniconvertor", "soffice",
    "libreoffice", "enscript",     "mplayer",  "dwebp",   "cwebp",   "heif-convert", "exiftool",
    "povray",      "autotrace",    "xps",      "gxps"};

class DisguisedInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixtures come from the real command-line tools, before the stand-ins are on PATH.
    png_ = testing::makeImage("-size 20x10 xc:red", "png");
    jpeg_ = testing::makeImage("-size 20x10 xc:red", "jpeg");
    gif_ = testing::makeImage("-size 20x10 xc:red", "gif");
    webp_ = testing::makeImage("-size 20x10 xc:red", "webp");
    bmp_ = testing::makeImage("-size 20x10 xc:red", "bmp");
    tiff_ = testing::makeImage("-size 20x10 xc:red", "tiff");
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("tarnwick-standins-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "ran");
    for (const char* name : kStandIns) {
      const fs::path script = dir_ / "bin" / name;
      // The temporary stream closes at the end of this statement, so the script is complete on
      // disk before its mode changes. The marker's path is quoted for the shell.
      std::ofstream(script) << "#!/bin/sh\ntouch '" << (dir_ / "ran" / name).string() << "'\n";
      fs::permissions(script, fs::perms::owner_all);
    }
    // The value is copied because the pointer from getenv may not stay valid after the setenv
    // below. An unset PATH is kept, and later restored, as an empty one.
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    // With an error_code, a failed removal is ignored and does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::vector<std::string> markers() const {
    std::vector<std::string> ran;
    for (const auto& entry : fs::directory_iterator(dir_ / "ran")) {
      ran.push_back(entry.path().filename().string());
    }
    return ran;
  }

  // The same 20 x 10 red picture in six formats, made anew for each test and embedded in the SVG
  // cases.
  Bytes png_, jpeg_, gif_, webp_, bmp_, tiff_;
  fs::path dir_;
  std::string oldPath_;
};

// Each case goes through three entry points; the side effects are checked once, after the last
// case, so a marker names the program but not the file that started it.
TEST_F(DisguisedInput, NoProgramRunsAndEachFileConvertsOrFailsClearly) {
  const std::string rect = "<rect width=\"20\" height=\"10\" fill=\"red\"/>";
  const std::string svgOpen =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">";
  // Only a 24-byte header: the byte-order mark II, then the HEAPCCDR signature at offset 6. There
  // is enough to look like a camera raw but no picture to decode.
  const Bytes crwHeader = {'I', 'I', 0x1a, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C',
                           'D', 'R', 2,    0, 1, 0, 0,   0,   0,   0,   0,   0};
  struct Case {
    const char* name;
    Bytes bytes;
    bool converts;  // to a 20 x 10 PNG; else it must fail
  };
  // Used twice: as a document of its own, and inside another SVG, where the raw bytes sit two
  // data: URLs deep.
  const std::string nestedRaw = svgWithImage("image/x-canon-crw", crwHeader);
  // The 6000-character comments push the svg root far from the start, so recognising it by a short
  // prefix would fail these cases. By this table, a reference to /etc/passwd does not stop the
  // rest of the drawing from converting, while an embedded BMP, TIFF, raw, MVG or raw-bearing SVG
  // fails the whole file.
  const std::vector<Case> cases = {
      {"upper-case SVG root",
       bytesOf("<SVG xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" "
               "height=\"10\">" +
               rect + "</SVG>"),
       false},
      // Not well-formed XML, but what the engine's magic would take for SVG.
      {"upper-case prologue", bytesOf("<?XML version=\"1.0\"?>" + svgOpen + rect + "</svg>"),
       false},
      {"prologue, comments and doctype before a late root",
       bytesOf("<?xml version=\"1.0\"?>\n<!-- " + std::string(6000, 'c') +
               " -->\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
               "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n" +
               svgOpen + rect + "</svg>"),
       true},
      {"comment before the root, no prologue",
       bytesOf("<!-- " + std::string(6000, 'c') + " -->" + svgOpen + rect + "</svg>"), true},
      {"byte-order mark and blanks", bytesOf("\xEF\xBB\xBF \r\n\t" + svgOpen + rect + "</svg>"),
       true},
      {"data: PNG", bytesOf(svgWithImage("image/png", png_)), true},
      {"data: JPEG", bytesOf(svgWithImage("image/jpeg", jpeg_)), true},
      {"data: GIF", bytesOf(svgWithImage("image/gif", gif_)), true},
      {"data: WebP", bytesOf(svgWithImage("image/webp", webp_)), true},
      {"data: BMP", bytesOf(svgWithImage("image/bmp", bmp_)), false},
      {"data: TIFF", bytesOf(svgWithImage("image/tiff", tiff_)), false},
      {"data: camera raw", bytesOf(nestedRaw), false},
      {"data: camera raw without a type", bytesOf(svgWithImage("", crwHeader)), false},
      {"data: SVG holding a camera raw", bytesOf(svgWithImage("image/svg+xml", bytesOf(nestedRaw))),
       false},
      {"data: MVG",
       bytesOf(svgWithImage("image/x-mvg", bytesOf("viewbox 0 0 9 9\ncircle 1,1 5,5"))), false},
      {"a file reference",
       bytesOf(svgOpen + "<image width=\"20\" height=\"10\" href=\"/etc/passwd\"/>" + rect +
               "</svg>"),
       true},
      {"Graphviz", bytesOf("digraph G {a->b}\n"), false},
      {"PCL",
       bytesOf("\x1B"
               "E\x1B&l0O hello\x1B"
               "E"),
       false},
      {"MVG", bytesOf("viewbox 0 0 10 10\nfill red\nrectangle 0 0 9 9\n"), false},
      {"MSL", bytesOf("<?xml version=\"1.0\"?><image><read filename=\"/etc/passwd\"/></image>"),
       false},
      {"text: form", bytesOf("text:/etc/passwd"), false},
      {"label:@ form", bytesOf("label:@/etc/passwd"), false},
      {"MPC",
       bytesOf("id=MagickCache\nclass=DirectClass  colors=0  alpha-trait=Undefined\n"
               "columns=1  rows=1  depth=8\n\f\n:\x1a"),
       false},
      {"URL", bytesOf("https://example.com/a.png"), false},
      {"url: form", bytesOf("url:http://127.0.0.1:9/a.png"), false},
      {"MPEG", Bytes{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8, 0, 0, 1, 0xB3}, false},
      {"FIG", bytesOf("#FIG 3.2\nLandscape\nCenter\n"), false},
      {"HPGL", bytesOf("IN;SP1;PU0,0;PD100,100;"), false},
      {"CGM", bytesOf("BEGMF 'x';"), false},
      {"PostScript", bytesOf("%!PS-Adobe-3.0\n0 0 moveto\nshowpage\n"), false},
      {"PDF", bytesOf("%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"), false},
      {"HTML", bytesOf("<html><body><img src=\"x.png\"></body></html>"), false},
      {"bare CRW header", crwHeader, false},
      {"bare RAF header", bytesOf("FUJIFILMCCD-RAW 0201FF383501"), false},
      {"bare MRW header", Bytes{0, 'M', 'R', 'M', 0, 0, 0, 8, 0, 'P', 'R', 'D', 0, 0, 0, 0}, false},
      {"bare ORF header", Bytes{'I', 'I', 'R', 'O', 8, 0, 0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    // Three separate steps, so that a throw from convertImage does not keep decodePixels and
    // probeImage from being tried. The lambdas hold `c` by reference and run before the loop moves
    // on.
    const std::vector<std::function<void()>> steps = {
        [&] {
          const EncodedBlob out = convertImage(c.bytes, "png", 90);
          if (c.converts) {
            EXPECT_EQ(out.mediaType, "image/png");
            // Reading the result back shows that the PNG really decodes. An ImageError from this
            // read is caught below and counts against the case, since it was meant to convert.
            EXPECT_EQ(DecodedPixels(decodePixels(out.bytes)).width, 20) << c.name;
          } else {
            ADD_FAILURE() << c.name << " converted";
          }
        },
        [&] { decodePixels(c.bytes); },
        [&] { probeImage(c.bytes); },
    };
    for (const auto& step : steps) {
      try {
        step();
        // Returning normally is accepted even for a case that must not convert: only convertImage
        // has to refuse it, and its own step reports the failure.
        continue;
      } catch (const ImageError& e) {
        // The message is checked for whichever step threw. The second check makes a refusal by
        // decodePixels or probeImage a failure too when the file should convert.
        EXPECT_TRUE(isOneClearLine(e.what())) << c.name << ": " << e.what();
        EXPECT_FALSE(c.converts) << c.name << ": " << e.what();
      } catch (const std::exception& e) {
        // Reached when an engine exception escapes without being turned into an ImageError;
        // Magick::Exception derives from std::exception.
        ADD_FAILURE() << c.name << ": not an ImageError: " << e.what();
      }
    }
  }
  // The message part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(markers().empty()) << "a program ran: " << markers().front();
  // Nothing of the engine's is left in its temporary folder.
  std::size_t left = 0;
  for (const auto& entry : fs::directory_iterator(engineTemporaryFolder())) {
    if (entry.path().filename() != ".owner") ++left;
  }
  EXPECT_EQ(left, 0u);
}

// The coders the policy allows are those of the format tables, and nothing the tools do not
// offer; every engine format outside them is refused with the same clear sentence.
TEST_F(DisguisedInput, PolicyAllowsOnlyTheToolsFormats) {
  ensureEngine();
  const std::string policy = enginePolicyConfiguration();
  // Both checks match exact text: a change of spacing, or of the order of the coder list, fails
  // here even if the policy still means the same.
  EXPECT_NE(policy.find("<policy domain=\"delegate\" rights=\"none\" pattern=\"*\" />"),
            std::string::npos);
  EXPECT_NE(policy.find("pattern=\"{AVIF,BMP,GIF,HEIC,ICO,JPEG,PNG,PSD,TIFF,WEBP}\""),
            std::string::npos)
      << policy;
  // Every input format the tools accept still reads, from its content alone.
  for (const char* format :
       {"png", "jpeg", "gif", "bmp", "webp", "tiff", "psd", "ico", "heic", "avif"}) {
    // An empty sample stops the test here, because each of these formats must be proven readable;
    // the loop below skips such a format instead.
    const Bytes bytes = testing::makeImage("-size 20x10 xc:red", format);
    ASSERT_FALSE(bytes.empty()) << format;
    try {
      EXPECT_EQ(testing::identify(convertImage(bytes, "png", 90).bytes), "PNG 20 10") << format;
    } catch (const ImageError& e) {
      ADD_FAILURE() << format << ": " << e.what();
    }
  }
  for (const char* format : {"txt", "xbm", "xpm", "pnm", "tga", "pcx", "sgi", "miff", "xcf"}) {
    const Bytes bytes = testing::makeImage("-size 20x10 xc:red", format);
    // No sample means there is nothing to refuse, so the format is passed over without a failure.
    if (bytes.empty()) continue;
    try {
      convertImage(bytes, "png", 90);
      ADD_FAILURE() << format << " was read";
    } catch (const ImageError& e) {
      // The whole sentence is compared, so a refusal for another reason, such as a damaged file,
      // does not pass for a refused format.
      EXPECT_EQ(std::string(e.what()), "The file is not an image in a format that can be read")
          << format;
    }
  }
  EXPECT_TRUE(markers().empty());
}

}  // namespace
}  // namespace tarnwick::image
