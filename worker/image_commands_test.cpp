// The image command table: its names, argument checks, outputs and progress.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/test_fixtures.h"
#include "worker/command_table.h"

namespace tarnwick::worker {
namespace {

using nlohmann::json;

// The table is filled once, on first use, and shared by all tests. It is handed out as const, so
// no test can change what another one finds.
const CommandTable& table() {
  static const CommandTable t = [] {
    CommandTable table;
    registerImageCommands(table);
    return table;
  }();
  return t;
}

// The second and fourth members stay empty, so a command has only the name and the bytes to go on.
// The name counts too: most outputs below are named after it.
InputFile file(std::string name, std::vector<std::uint8_t> bytes) {
  return InputFile{std::move(name), "", std::move(bytes), {}};
}

// Runs the handler in this process, with no frame in between. The progress callback appends to the
// caller's vector without a lock, so it relies on the handler reporting one file at a time, even
// when files run on several threads. An unregistered name throws as well, and errorOf would return
// that text like any refusal.
CommandResult call(const std::string& name, json args, std::vector<InputFile> files,
                   std::vector<json>* progress = nullptr) {
  const CommandHandler* handler = table().find(name);
  if (!handler) throw std::runtime_error(name + " not registered");
  CommandCall c;
  c.args = std::move(args);
  c.files = std::move(files);
  if (progress) c.progress = [progress](const json& p) { progress->push_back(p); };
  return (*handler)(c);
}

// Returns the text of the exception, or "(no error)" when the command went through, so a missing
// refusal shows up as a readable mismatch in the tests that compare messages.
std::string errorOf(const std::string& name, json args, std::vector<InputFile> files) {
  try {
    call(name, std::move(args), std::move(files));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ImageCommands, EngineCommandsNameTheirOutputs) {
  const auto png = testing::makeImage("-size 400x300 xc:orange", "png");
  std::vector<json> progress;
  CommandResult converted =
      call("plugin:imaging|convert", {{"format", "webp"}, {"quality", 80}},
           {file("holiday.png", png), file("My Photo (1).png", png)}, &progress);
  // ASSERT and not EXPECT: the next lines index both outputs, so the test has to stop here if one
  // is absent.
  ASSERT_EQ(converted.outputs.size(), 2u);
  EXPECT_EQ(converted.outputs[0].name, "holiday-convert.webp");
  // The space, "(" and ")" each become one underscore, which is why two stand together before the
  // 1.
  EXPECT_EQ(converted.outputs[1].name, "My_Photo__1_-convert.webp");
  EXPECT_EQ(converted.outputs[0].mediaType, "image/webp");
  // One report comes for each finished file, and "done" counts from 1, so the last report has
  // "done" equal to "total".
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0]["done"], 1);
  EXPECT_EQ(progress[1]["done"], 2);
  EXPECT_EQ(progress[1]["total"], 2);

  // Without "naming" the suffix is "-resized"; the "batch" naming further down gives "-resize".
  // With maintainAspectRatio off, the 4:3 source is stretched to exactly 200 by 200.
  CommandResult editor =
      call("plugin:imaging|resize",
           {{"format", "jpeg"}, {"width", 200}, {"height", 200}, {"maintainAspectRatio", false}},
           {file("holiday.png", png)});
  EXPECT_EQ(editor.outputs.at(0).name, "holiday-resized.jpeg");
  EXPECT_EQ(testing::identify(editor.outputs[0].bytes), "JPEG 200 200");
  // With neither width nor height the image keeps its 400 by 300, so resize can be used just to
  // re-encode at another quality.
  CommandResult tuned =
      call("plugin:imaging|resize", {{"format", "jpeg"}, {"quality", 70}, {"stripMetadata", true}},
           {file("holiday.png", png)});
  EXPECT_EQ(testing::identify(tuned.outputs.at(0).bytes, "%w %h %Q"), "400 300 70");
  // A height of 0 is not an error: it is derived from the width, 200 * 300 / 400 = 150.
  CommandResult batch =
      call("plugin:imaging|resize",
           {{"format", "png"}, {"width", 200}, {"height", 0}, {"naming", "batch"}},
           {file("holiday.png", png)});
  EXPECT_EQ(batch.outputs.at(0).name, "holiday-resize.png");
  EXPECT_EQ(testing::identify(batch.outputs[0].bytes), "PNG 200 150");
  // Quality 3 is accepted but raised to 10, the lowest that compress writes here. Only the last
  // extension is cut from the name, so "a.b.png" leaves "a.b", and the new one is spelled as the
  // caller gave it, "jpg" and not "jpeg".
  CommandResult compressed =
      call("plugin:imaging|compress", {{"format", "jpg"}, {"quality", 3}}, {file("a.b.png", png)});
  EXPECT_EQ(compressed.outputs.at(0).name, "a.b-compress.jpg");
  EXPECT_EQ(testing::identify(compressed.outputs[0].bytes, "%Q"), "10");

  // A probe answers through the result object alone; the exact comparison also fails if a key is
  // added to it.
  CommandResult probe = call("plugin:imaging|probe", json::object(), {file("x.png", png)});
  EXPECT_EQ(probe.result, (json{{"width", 400}, {"height", 300}, {"frames", 1}}));
  EXPECT_TRUE(probe.outputs.empty());

  // The image is fitted inside the box: the smaller of 100/400 and 100/300 is 1/4, so 400x300
  // becomes 100x75. The TIFF comes back as a JPEG without a format being asked for.
  CommandResult preview =
      call("plugin:imaging|preview", {{"maxWidth", 100}, {"maxHeight", 100}},
           {file("scan.tiff", testing::makeImage("-size 400x300 xc:red", "tiff"))});
  EXPECT_EQ(preview.outputs.at(0).name, "scan-preview.jpg");
  EXPECT_EQ(testing::identify(preview.outputs[0].bytes), "JPEG 100 75");
}

// Many files run on several threads at once; what comes back must not show it.
TEST(ImageCommands, ManyFilesGiveTheOneAtATimeOutputsInOrder) {
  std::vector<InputFile> inputs;
  for (int i = 0; i < 12; ++i) {
    // Sizes that differ, so the files end in another order than they were given.
    const int side = 40 + (i * 97) % 600;
    // Each input is made once and its bytes serve both the joint run and the single runs, so the
    // random picture content cannot cause a difference between them.
    inputs.push_back(file(
        "photo" + std::to_string(i) + ".png",
        testing::makeImage("-size " + std::to_string(side) + "x" + std::to_string(side * 2 / 3) +
                               " plasma:fractal -seed " + std::to_string(i),
                           "png")));
  }
  struct Case {
    const char* command;
    json args;
  };
  const Case cases[] = {
      {"plugin:imaging|convert", {{"format", "webp"}, {"quality", 80}}},
      // The AV1 encoder's output depends on its thread count.
      {"plugin:imaging|convert", {{"format", "avif"}, {"quality", 60}}},
      {"plugin:imaging|compress", {{"format", "jpeg"}, {"quality", 60}, {"stripMetadata", true}}},
      // Stripped: a PNG keeps the second it was written in (tIME, date:create).
      {"plugin:imaging|resize",
       {{"format", "png"},
        {"width", 100},
        {"height", 100},
        {"naming", "batch"},
        {"stripMetadata", true}}},
  };
  for (const auto& c : cases) {
    std::vector<json> progress;
    CommandResult all = call(c.command, c.args, inputs, &progress);
    ASSERT_EQ(all.outputs.size(), inputs.size()) << c.command;
    EXPECT_FALSE(all.result.contains("failures")) << c.command;
    // Reports may name the files in any order, but "done" has to rise by one each time. As many
    // reports as files and every slot set together prove that each file was reported exactly once;
    // a duplicate would leave some slot false. An index past the end throws from at().
    std::vector<bool> reported(inputs.size(), false);
    for (std::size_t k = 0; k < progress.size(); ++k) {
      EXPECT_EQ(progress[k]["done"], k + 1) << c.command;
      EXPECT_EQ(progress[k]["total"], inputs.size()) << c.command;
      reported.at(progress[k]["file"].get<std::size_t>()) = true;
    }
    EXPECT_EQ(progress.size(), inputs.size()) << c.command;
    EXPECT_EQ(std::count(reported.begin(), reported.end(), true), std::ptrdiff_t(inputs.size()));
    // The reference is the same command run on one file alone. Bytes are compared inside
    // EXPECT_TRUE, so a mismatch prints the command and the file index instead of two whole
    // images.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      CommandResult one = call(c.command, c.args, {inputs[i]});
      EXPECT_EQ(all.outputs[i].name, one.outputs.at(0).name) << c.command;
      EXPECT_TRUE(all.outputs[i].bytes == one.outputs[0].bytes) << c.command << " file " << i;
    }
  }
}

TEST(ImageCommands, AFailingFileAmongManyIsNamedAndTheOthersGoOn) {
  const auto png = testing::makeImage("-size 300x200 xc:orange", "png");
  std::vector<InputFile> inputs = {file("first.png", png), file("second.png", png),
                                   file("broken.png", {'n', 'o', 'p', 'e'}),
                                   file("fourth.png", png), file("truncated.png", {})};
  // The first 40 bytes hold the PNG signature and the IHDR chunk (8 + 25 = 33 bytes) but no
  // complete image, so this file looks valid at its start and fails later than "broken.png" does.
  inputs.back().bytes = std::vector<std::uint8_t>(png.begin(), png.begin() + 40);
  std::vector<json> progress;
  CommandResult r = call("plugin:imaging|convert", {{"format", "jpeg"}}, inputs, &progress);
  // Failed files leave no gap in the outputs: output 2 comes from input 3. A caller can therefore
  // match outputs to inputs by position only after taking the failures into account.
  ASSERT_EQ(r.outputs.size(), 3u);
  EXPECT_EQ(r.outputs[0].name, "first-convert.jpeg");
  EXPECT_EQ(r.outputs[1].name, "second-convert.jpeg");
  EXPECT_EQ(r.outputs[2].name, "fourth-convert.jpeg");
  EXPECT_EQ(testing::identify(r.outputs[2].bytes), "JPEG 300 200");
  const json failures = r.result.at("failures");
  ASSERT_EQ(failures.size(), 2u);
  // "file" is the position in the inputs, counted from 0, and not a position among the failures.
  EXPECT_EQ(failures[0]["file"], 2);
  EXPECT_EQ(failures[0]["name"], "broken.png");
  // A file that fails alone makes the whole command throw, while among others it becomes an entry
  // in "failures". Both ways must give the same sentence.
  EXPECT_EQ(failures[0]["error"], errorOf("plugin:imaging|convert", {{"format", "jpeg"}},
                                          {file("broken.png", {'n', 'o', 'p', 'e'})}));
  EXPECT_EQ(failures[1]["file"], 4);
  EXPECT_EQ(failures[1]["name"], "truncated.png");
  EXPECT_FALSE(failures[1]["error"].get<std::string>().empty());
  // Failed files count as progress too: five inputs give five reports, though only three outputs
  // exist.
  EXPECT_EQ(progress.size(), inputs.size());
}

TEST(ImageCommands, EngineCommandsStripMetadataOnlyWhenAsked) {
  // The comment stands in for any metadata. Source and output are both JPEG, a format that can
  // hold a comment, so losing it can only come from the command.
  const auto tagged = testing::makeImage("-size 40x30 xc:orange -set comment 51.5N-0.12W", "jpg");
  for (const char* command :
       {"plugin:imaging|convert", "plugin:imaging|compress", "plugin:imaging|resize"}) {
    for (const bool strip : {false, true}) {
      CommandResult r =
          call(command, {{"format", "jpeg"}, {"stripMetadata", strip}}, {file("gps.jpg", tagged)});
      EXPECT_EQ(testing::identify(r.outputs.at(0).bytes, "%c"), strip ? "" : "51.5N-0.12W")
          << command << " strip " << strip;
    }
  }
}

TEST(ImageCommands, RasterCommandsNameTheirOutputs) {
  const auto png = testing::makeImage("-size 400x300 xc:orange", "png");
  struct Case {
    const char* command;
    json args;
    const char* name;
    const char* identified;
  };
  // The identified sizes show the rules: a 90 degree turn swaps 400x300 to 300x400, and a crop
  // without arguments keeps 80 percent of each side, 320x240. A crop width of 799.6 is cut to 799,
  // not rounded, and may exceed the 400 pixels of the source. The bytes C2 B0 are the degree sign
  // in UTF-8.
  const Case cases[] = {
      {"plugin:raster|rotate",
       {{"rotation", 90}, {"flipHorizontal", true}},
       "photo-90\xC2\xB0-flipH.png",
       "PNG 300 400"},
      {"plugin:raster|crop", json::object(), "photo-cropped.png", "PNG 320 240"},
      {"plugin:raster|crop",
       {{"x", 0}, {"y", 0}, {"width", 799.6}, {"height", 10}},
       "photo-cropped.png",
       "PNG 799 10"},
      {"plugin:raster|filter", {{"brightness", 50}}, "photo-filtered.png", "PNG 400 300"},
      {"plugin:raster|watermark",
       {{"text", "Hi"}, {"position", "top-left"}},
       "photo-watermarked.png",
       "PNG 400 300"},
      {"plugin:raster|collage",
       {{"layout", "3x2"}, {"gap", 0}},
       "collage-3x2.jpg",
       "JPEG 1200 800"},
  };
  for (const auto& c : cases) {
    // Each command gets a single photo, so the 3x2 collage also shows that a layout may have more
    // cells than there are files.
    CommandResult r = call(c.command, c.args, {file("photo.png", png)});
    ASSERT_EQ(r.outputs.size(), 1u) << c.command;
    EXPECT_EQ(r.outputs[0].name, c.name) << c.command;
    EXPECT_EQ(testing::identify(r.outputs[0].bytes), c.identified) << c.command << " " << c.args;
  }
  // A collage accepts no files at all and falls back to the 2x2 layout, unlike rotate, which
  // refuses an empty list.
  EXPECT_EQ(call("plugin:raster|collage", json::object(), {}).outputs.at(0).name,
            "collage-2x2.jpg");
}

TEST(ImageCommands, BadArgumentsAreRefusedWithTheirCause) {
  const auto png = testing::makeImage("-size 40x30 xc:orange", "png");
  struct Case {
    const char* command;
    json args;
    const char* cause;
  };
  // Each cause is only a part of the message, so the wording around it may change freely. The crop
  // case gives "x" alone: the four numbers go together, though leaving out all of them is allowed.
  const Case cases[] = {
      {"plugin:imaging|convert", json::object(), "\"format\" is required"},
      {"plugin:imaging|convert",
       {{"format", "png"}, {"quality", "high"}},
       "\"quality\" must be a number"},
      {"plugin:imaging|convert", {{"format", "bogus"}}, "Unsupported output format \"bogus\""},
      {"plugin:imaging|convert", {{"format", "nef"}}, "Camera RAW formats"},
      {"plugin:imaging|resize", {{"format", "png"}, {"width", -3}}, "\"width\" must be between 0"},
      {"plugin:imaging|resize", {{"format", "png"}, {"naming", "other"}}, "\"naming\""},
      {"plugin:raster|rotate", {{"rotation", 45}}, "0, 90, 180 or 270"},
      {"plugin:raster|rotate", {{"flipVertical", "yes"}}, "true or false"},
      {"plugin:raster|crop", {{"x", 1}}, "\"x\", \"y\", \"width\" and \"height\""},
      {"plugin:raster|watermark", {{"text", ""}}, "empty"},
      {"plugin:raster|watermark",
       {{"position", "middle"}},
       "\"position\" must be top-left, top-right, center, bottom-left or bottom-right"},
      {"plugin:raster|collage", {{"layout", "4x4"}}, "Unknown collage layout"},
  };
  for (const auto& c : cases) {
    // The file itself is a valid PNG, so a refusal can only come from the arguments.
    const std::string error = errorOf(c.command, c.args, {file("a.png", png)});
    EXPECT_NE(error.find(c.cause), std::string::npos)
        << c.command << " " << c.args << ": " << error;
  }
  EXPECT_NE(errorOf("plugin:raster|rotate", json::object(), {}).find("No image file"),
            std::string::npos);
  const std::string text = "plain text";
  // A .jpg name does not help: the content decides whether the file loads.
  EXPECT_NE(
      errorOf("plugin:raster|rotate", json::object(), {file("a.jpg", {text.begin(), text.end()})})
          .find("Failed to load image"),
      std::string::npos);
}

TEST(ImageCommands, NumbersOutOfRangeAreRefusedNamingTheArgument) {
  const auto png = testing::makeImage("-size 60x40 xc:orange", "png");
  // Every comparison with NaN is false, so a check written as "below the minimum or above the
  // maximum" would let it through. The fontSize case holds the check to refusing it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Here the whole message must match, limits included. The lower limit depends on the command: a
  // width of 0 is refused by crop, but resize takes it as "derive this side".
  struct Case {
    const char* command;
    json args;
    const char* message;
  } cases[] = {
      {"plugin:raster|crop",
       {{"x", 0}, {"y", 0}, {"width", 1e10}, {"height", 1e10}},
       "\"width\" must be more than 0 and at most 32767"},
      {"plugin:raster|crop",
       {{"x", -5}, {"y", 0}, {"width", 10}, {"height", 10}},
       "\"x\" must be between 0 and 32767"},
      {"plugin:raster|crop",
       {{"x", 0}, {"y", 0}, {"width", 0}, {"height", 10}},
       "\"width\" must be more than 0 and at most 32767"},
      {"plugin:raster|watermark", {{"fontSize", 1e9}}, "\"fontSize\" must be between 1 and 1000"},
      {"plugin:raster|watermark", {{"fontSize", nan}}, "\"fontSize\" must be between 1 and 1000"},
      {"plugin:raster|watermark", {{"opacity", 1.5}}, "\"opacity\" must be between 0 and 1"},
      {"plugin:raster|filter", {{"brightness", -1}}, "\"brightness\" must be between 0 and 200"},
      {"plugin:raster|filter", {{"hueRotate", 1e300}}, "\"hueRotate\" must be between 0 and 360"},
      {"plugin:raster|collage", {{"gap", 51}}, "\"gap\" must be between 0 and 50"},
      {"plugin:imaging|convert",
       {{"format", "png"}, {"quality", 1e12}},
       "\"quality\" must be between 0 and 100"},
      {"plugin:imaging|resize",
       {{"format", "png"}, {"width", -20}},
       "\"width\" must be between 0 and 32767"},
      {"plugin:imaging|resize",
       {{"format", "png"}, {"height", 1e6}},
       "\"height\" must be between 0 and 32767"},
      {"plugin:imaging|preview", {{"maxWidth", 0}}, "\"maxWidth\" must be between 1 and 32767"},
      {"plugin:raster|rotate", {{"rotation", 1e10}}, "\"rotation\" is out of range"},
  };
  for (const auto& c : cases) {
    // The arguments are dumped for the failure text; JSON has no NaN, so that case prints its
    // value as null.
    EXPECT_EQ(errorOf(c.command, c.args, {file("a.png", png)}), c.message) << c.args.dump();
  }
  // The edges of each range are accepted.
  EXPECT_NO_THROW(
      call("plugin:raster|watermark", {{"fontSize", 1000}, {"opacity", 0}}, {file("a.png", png)}));
  EXPECT_NO_THROW(call("plugin:raster|filter",
                       {{"brightness", 200}, {"contrast", 0}, {"hueRotate", 360}},
                       {file("a.png", png)}));
}

}  // namespace
}  // namespace tarnwick::worker
