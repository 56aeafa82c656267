// Animations and TIFF pages through the engine commands: every frame kept where the output
// can hold them, with delays, loop count and the frames' own pixels; the frame budget refused
// before anything is decoded. Fixtures are made with the engine's API.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/compress_image.h"
#include "core/image/convert_image.h"
#include "core/image/animated_webp.h"
#include "core/image/engine.h"
#include "core/image/frame_layout.h"
#include "core/image/magick_io.h"
#include "core/image/preview_image.h"
#include "core/image/probe_image.h"
#include "core/image/resize_image.h"

namespace tarnwick::image {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;
const Rgba kColours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};

// The engine's own solid-colour coder is not among those the policy allows.
Magick::Image solid(std::size_t w, std::size_t h, Rgba colour) {
  std::vector<std::uint8_t> rgba;
  for (std::size_t i = 0; i < w * h; ++i) rgba.insert(rgba.end(), colour.begin(), colour.end());
  Magick::Image image;
  image.read(w, h, "RGBA", Magick::CharPixel, rgba.data());
  return image;
}

Bytes written(std::vector<Magick::Image>& frames, const std::string& magick) {
  // The engine's WebP writer shifts the delays; the program's own writer does not.
  if (magick == "WEBP") return detail::encodeAnimatedWebp(frames, 90);
  for (auto& frame : frames) frame.magick(magick);
  Magick::Blob blob;
  Magick::writeImages(frames.begin(), frames.end(), &blob, true);
  const auto* data = static_cast<const std::uint8_t*>(blob.data());
  return {data, data + blob.length()};
}

// Four 40 x 30 frames of one colour each, 0.2 s apart, looping three times.
Bytes animation(const std::string& magick, std::size_t count = 4) {
  ensureEngine();
  std::vector<Magick::Image> frames;
  for (std::size_t i = 0; i < count; ++i) {
    frames.push_back(solid(40, 30, kColours[i % 4]));
    frames.back().animationDelay(20 + i);
    frames.back().animationIterations(3);
  }
  return written(frames, magick);
}

Bytes pages() {
  ensureEngine();
  std::vector<Magick::Image> frames;
  for (int i = 0; i < 3; ++i) frames.push_back(solid(30, 20, kColours[i]));
  return written(frames, "TIFF");
}

std::vector<Magick::Image> readBack(const EncodedBlob& out) {
  std::vector<Magick::Image> frames;
  Magick::readImages(&frames, Magick::Blob(out.bytes.data(), out.bytes.size()));
  return frames;
}

// The colour each frame shows, as a viewer composes it.
std::vector<std::string> shownColours(const EncodedBlob& out) {
  auto frames = readBack(out);
  std::vector<Magick::Image> shown;
  Magick::coalesceImages(&shown, frames.begin(), frames.end());
  std::vector<std::string> colours;
  for (auto& frame : shown) {
    const Magick::ColorRGB c = frame.pixelColor(frame.columns() / 2, frame.rows() / 2);
    colours.push_back(std::string(c.red() > 0.5 ? "r" : "") + (c.green() > 0.5 ? "g" : "") +
                      (c.blue() > 0.5 ? "b" : ""));
  }
  return colours;
}

TEST(FrameLayout, CountsFramesAndPagesFromTheStructure) {
  EXPECT_EQ(frameLayout(animation("GIF")).frames, 4u);
  EXPECT_EQ(frameLayout(animation("GIF")).kind, FrameKind::Animation);
  EXPECT_EQ(frameLayout(animation("GIF")).pixels, 4u * 40 * 30);
  EXPECT_EQ(frameLayout(animation("WEBP")).frames, 4u);
  EXPECT_EQ(frameLayout(pages()).frames, 3u);
  EXPECT_EQ(frameLayout(pages()).kind, FrameKind::Pages);
  EXPECT_EQ(frameLayout(pages()).pixels, 3u * 30 * 20);
  EXPECT_EQ(frameLayout(animation("GIF", 1)).kind, FrameKind::Single);
  Bytes cut = animation("GIF");
  cut.resize(cut.size() / 2);
  EXPECT_GE(frameLayout(cut).frames, 1u);
  EXPECT_LT(frameLayout(cut).frames, 4u);
  EXPECT_EQ(frameLayout(Bytes{'G', 'I', 'F'}).frames, 1u);
}

TEST(EveryFrame, EngineCommandsKeepFramesDelaysAndLoops) {
  struct Case {
    const char* name;
    Bytes input;
    const char* format;
    std::size_t frames;
    std::size_t width;
  };
  const Case cases[] = {
      {"GIF to GIF", animation("GIF"), "gif", 4, 40},
      {"GIF to WebP", animation("GIF"), "webp", 4, 40},
      {"WebP to GIF", animation("WEBP"), "gif", 4, 40},
      {"WebP to WebP", animation("WEBP"), "webp", 4, 40},
      {"TIFF pages", pages(), "tiff", 3, 30},
      {"GIF to a still format", animation("GIF"), "png", 1, 40},
      {"TIFF to an animation", pages(), "gif", 1, 30},
  };
  for (const auto& c : cases) {
    for (int command = 0; command < 3; ++command) {
      const EncodedBlob out =
          command == 0   ? convertImage(c.input, c.format, 90)
          : command == 1 ? compressImage(c.input, 90, c.format)
                         : resizeImage(c.input, {double(c.width / 2), 0, true}, c.format, {});
      auto frames = readBack(out);
      ASSERT_EQ(frames.size(), c.frames) << c.name << " command " << command;
      const std::size_t width = command == 2 ? c.width / 2 : c.width;
      EXPECT_EQ(frames[0].columns(), width) << c.name;
      if (c.frames == 4) {
        EXPECT_EQ(shownColours(out), (std::vector<std::string>{"r", "g", "b", "rg"})) << c.name;
        EXPECT_EQ(frames[0].animationIterations(), 3u) << c.name;
        EXPECT_EQ(frames[1].animationDelay(), 21u) << c.name;
      }
    }
  }
}

TEST(EveryFrame, TransparentFramesStayAsShownWhenResized) {
  // Frame 2 clears the canvas (background disposal) and draws a small square: resized, it
  // must still show the square on transparency, not over frame 1.
  ensureEngine();
  std::vector<Magick::Image> frames;
  frames.push_back(solid(40, 40, kColours[0]));
  frames.back().gifDisposeMethod(MagickCore::BackgroundDispose);
  frames.push_back(solid(10, 10, kColours[2]));
  frames.back().page(Magick::Geometry(40, 40, 30, 30));
  const Bytes gif = written(frames, "GIF");
  const EncodedBlob out = resizeImage(gif, {20, 20, true}, "gif", {});
  auto back = readBack(out);
  std::vector<Magick::Image> shown;
  Magick::coalesceImages(&shown, back.begin(), back.end());
  ASSERT_EQ(shown.size(), 2u);
  // Magick++ 6 counts alpha as transparency: 1 is fully transparent.
  EXPECT_GT(Magick::ColorRGB(shown[1].pixelColor(2, 2)).alpha(), 0.9);  // cleared, not red
  EXPECT_GT(Magick::ColorRGB(shown[1].pixelColor(17, 17)).blue(), 0.9);
}

// A GIF of `count` 1 x 1 frames, written byte by byte: the engine refuses to write more frames
// than its limit.
Bytes tinyFrames(int count) {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  for (int i = 0; i < count; ++i) {
    const std::uint8_t frame[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
    gif.insert(gif.end(), std::begin(frame), std::end(frame));
  }
  gif.push_back(0x3B);
  return gif;
}

TEST(EveryFrame, TooManyFramesAreRefusedWithASentence) {
  const Bytes many = tinyFrames(300);
  EXPECT_EQ(frameLayout(many).frames, 300u);
  try {
    convertImage(many, "gif", 90);
    FAIL() << "300 frames kept";
  } catch (const ImageError& e) {
    EXPECT_STREQ(e.what(), "The animation has 300 frames, more than the 256 that can be kept");
  }
  // A still output takes the first frame, as before.
  EXPECT_EQ(readBack(convertImage(many, "png", 90)).size(), 1u);
}

// A little-endian TIFF of `count` directories, each a 1 x 1 grey page sharing one pixel,
// written byte by byte: the engine would walk every one of them.
Bytes tiffDirectories(std::uint32_t count) {
  constexpr std::uint16_t kTags[] = {256, 257, 262, 273, 279};
  constexpr std::uint32_t kDirectory = 2 + 12 * 5 + 4;
  Bytes tiff = {'I', 'I', 42, 0};
  const auto put = [&](std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i) tiff.push_back(std::uint8_t(v >> (8 * i)));
  };
  put(8, 4);
  const std::uint32_t pixel = 8 + count * kDirectory;
  for (std::uint32_t n = 0; n < count; ++n) {
    put(5, 2);
    for (const std::uint16_t tag : kTags) {
      put(tag, 2), put(4, 2), put(1, 4);
      put(tag == 273 ? pixel : 1, 4);
    }
    put(n + 1 < count ? 8 + (n + 1) * kDirectory : 0, 4);
  }
  tiff.push_back(0x80);
  return tiff;
}

TEST(EveryFrame, ATiffBeyondThePageLimitIsRefusedBeforeTheEngineReadsIt) {
  const std::string refused = "The TIFF file has more than 256 pages: it cannot be opened";
  struct Case {
    std::uint32_t pages;
    bool opens;
  } cases[] = {{256, true}, {257, false}, {100'000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    const Bytes tiff = tiffDirectories(c.pages);
    const std::function<void()> commands[] = {
        [&] { probeImage(tiff); },
        [&] { previewImage(tiff, 64, 64); },
        [&] { convertImage(tiff, "png", 90); },
        [&] {
          resizeImage(tiff, {8, 8, true}, "webp");
        },
        [&] { compressImage(tiff, 40, "jpeg"); },
    };
    for (const auto& command : commands) {
      if (c.opens) {
        EXPECT_NO_THROW(command());
        continue;
      }
      try {
        command();
        ADD_FAILURE() << "opened";
      } catch (const ImageError& e) {
        EXPECT_EQ(e.what(), refused);
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick::image
