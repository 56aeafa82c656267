// Image subcommands of tarnwick-cli: the worker's image commands over files on disk.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_session.h"
#include "core/image/formats.h"
#include "cli/cli_support.h"
#include "worker/frame.h"

namespace tarnwick::cli {
namespace {

using nlohmann::json;

// Each call sends its files open (one descriptor each), which one frame limits.
constexpr std::size_t kFilesPerCall = worker::kMaxFrameDescriptors;

// Engine commands over several files run as one call per batch of files, on the worker's
// cores; a file that cannot be read or processed gets its own error line, the others are
// written, and the status is 1 when any failed.
int eachInput(const Arguments& a, const std::string& command, const json& args) {
  // Runs before any input is read or any call is made, so an output that does not suit the number
  // of inputs costs no work.
  requireOutputCount(a.output, a.inputs.size());
  // A single input skips the per-file handling below: an exception from reading or processing it
  // goes up to main, which prints the one error line and takes the status from exitStatusOf
  // instead of a fixed 1.
  if (a.inputs.size() == 1) {
    runCommand(command, args, readInputFiles(a), a.output);
    return 0;
  }
  // Kept across batches, so a failure in the first batch still gives status 1 when all later ones
  // succeed.
  bool failed = false;
  auto reportFailure = [&](const std::string& line) {
    std::cerr << "error: " << line << "\n";
    failed = true;
  };
  // If the limit were 4, ten inputs would go out as 0-3, 4-7 and 8-9: first steps by the full
  // limit and min cuts the last batch short. Batches run one after another, so outputs and error
  // lines come batch by batch.
  for (std::size_t first = 0; first < a.inputs.size(); first += kFilesPerCall) {
    const std::size_t end = std::min(a.inputs.size(), first + kFilesPerCall);
    std::vector<worker::InputFile> files;
    for (std::size_t i = first; i < end; ++i) {
      // Only std::runtime_error and types derived from it count as the failure of one file. Any
      // other exception leaves the loop and ends the whole command, later batches included.
      try {
        files.push_back(readInputFile(a.inputs[i]));
      } catch (const std::runtime_error& e) {
        reportFailure(e.what());
      }
    }
    // When no file of a batch could be read there is nothing to send. Their error lines are
    // already printed, and the next batch still gets its turn.
    if (files.empty()) continue;
    // An exception from here is not tied to one file: it ends the command, though the results of
    // earlier batches have already gone to writeResult.
    worker::CommandResult result = callCommand(command, args, std::move(files));
    // Taken out before the result is moved into writeResult, as it may not be read after that. An
    // answer without "failures" gives an empty array and so no error lines.
    const json failures = result.result.value("failures", json::array());
    writeResult(a.output, std::move(result));
    // Reported after the batch's good outputs are written. The defaults keep an entry that lacks a
    // name or an error text from throwing.
    for (const auto& failure : failures) {
      reportFailure(failure.value("name", std::string()) + ": " +
                    failure.value("error", std::string()));
    }
  }
  return failed ? kExitFailed : kExitDone;
}

// The one command here that writes no image: its answer goes to reportAnswer both as JSON and as
// the text dumped from it.
int probe(const std::vector<std::string>& args) {
  Arguments a = parseArguments(args, {{}, {}, false, 1, 1});
  std::vector<worker::InputFile> files = readInputFiles(a);
  worker::CommandResult r = callCommand("plugin:imaging|probe", json::object(), std::move(files));
  reportAnswer(r.result, r.result.dump());
  return 0;
}

// --format, which must name a format outputs can be written in: a wrong one is a usage error
// found before any file is read.
std::string outputFormat(const Arguments& a) {
  // The user need not have typed --format: with -o named.WEBP the extension supplies it, so an
  // error for a missing format comes up only when neither names one.
  const std::string value = a.required("--format");
  if (!image::isWritableFormat(value)) {
    throw UsageError("--format " + value + ": " + std::string(image::notWritableReason(value)));
  }
  return value;
}

int convert(const std::vector<std::string>& args) {
  Arguments a = parseArguments(args, {{"--format", "--quality"}, {}});
  // Building the arguments also checks them: outputFormat and integer throw here, before eachInput
  // opens a file. --quality must be a whole number, so 50.5 is refused, and 90 stands in when it
  // is absent.
  json j = {{"format", outputFormat(a)}, {"quality", a.integer("--quality", 90)}};
  return eachInput(a, "plugin:imaging|convert", j);
}

int compress(const std::vector<std::string>& args) {
  Arguments a = parseArguments(args, {{"--format", "--quality"}, {}});
  json j = {{"format", outputFormat(a)}, {"quality", a.integer("--quality", 90)}};
  // Here the quality has no default: the 90 above only lets the object be built and is never sent.
  // As the format is looked at first, a command lacking both options is told about --format.
  if (!a.value("--quality")) throw UsageError("--quality is required");
  return eachInput(a, "plugin:imaging|compress", j);
}

int resize(const std::vector<std::string>& args) {
  Arguments a = parseArguments(
      args, {{"--width", "--height", "--format", "--quality"}, {"--no-link", "--strip"}});
  // The number of inputs picks between two sets of rules, which differ in the output name, in
  // whether fractional sides are accepted and in how the proportions flag is sent.
  const bool single = a.inputs.size() == 1;
  // A side that is not given becomes 0, which keeps the image's own. With several inputs the width
  // and height set here are replaced below.
  json j = {{"format", outputFormat(a)},
            {"width", a.number("--width", 0)},
            {"height", a.number("--height", 0)},
            {"naming", single ? "editor" : "batch"},
            {"quality", a.integer("--quality", 90)},
            {"stripMetadata", a.has("--strip")}};
  if (single) {
    // With one input the flag is sent either way, true unless --no-link is given.
    j["maintainAspectRatio"] = !a.has("--no-link");
  } else {
    // The batch tool sends whole numbers and keeps the proportions unless told otherwise.
    j["width"] = a.integer("--width", 0);
    // integer() refuses a fractional side that number() let through above, so 100.5 can pass for
    // one input but not for two.
    j["height"] = a.integer("--height", 0);
    // Without --no-link the key is left out altogether, which leaves the choice to the command's
    // own default.
    if (a.has("--no-link")) j["maintainAspectRatio"] = false;
  }
  return eachInput(a, "plugin:imaging|resize", j);
}

int preview(const std::vector<std::string>& args) {
  Arguments a = parseArguments(args, {{"--max-width", "--max-height"}, {}, true, 1, 1});
  // Each side has its own default, so --max-width 300 alone asks for a fit inside 300 x 1024.
  json j = {{"maxWidth", a.integer("--max-width", 1024)},
            {"maxHeight", a.integer("--max-height", 1024)}};
  runCommand("plugin:imaging|preview", j, readInputFiles(a), a.output);
  return 0;
}

int rotate(const std::vector<std::string>& args) {
  Arguments a = parseArguments(args, {{"--rotation"}, {"--flip-h", "--flip-v"}, true, 1, 1});
  // Any whole number is passed on from here. The rule that only 0, 90, 180 and 270 are valid is
  // applied further on, and 45 still ends as a usage error with status 2.
  json j = {{"rotation", a.integer("--rotation", 0)},
            {"flipHorizontal", a.has("--flip-h")},
            {"flipVertical", a.has("--flip-v")}};
  runCommand("plugin:raster|rotate", j, readInputFiles(a), a.output);
  return 0;
}

int crop(const std::vector<std::string>& args) {
  Arguments a = parseArguments(args, {{"--rect"}, {}, true, 1, 1});
  // An explicit empty object, since a default-constructed json would be null. Without --rect it is
  // sent as it is, and the crop falls back to the centred 80 %.
  json j = json::object();
  if (auto rect = a.value("--rect")) {
    std::vector<double> v;
    // Splits at the commas: "10,10,100.7,50" becomes 10, 10, 100.7 and 50. A comma at the very end
    // adds no part.
    std::stringstream in(*rect);
    std::string part;
    while (std::getline(in, part, ',')) {
      // A throwaway Arguments holding a single part lets number() parse it by the same rules as
      // other options and name --rect in its error. The key is always set, so the fallback 0 is
      // not used.
      Arguments one;
      one.values["--rect"] = part;
      v.push_back(one.number("--rect", 0));
    }
    // Counted after the parts are parsed, so a part that is no number is reported before a wrong
    // count. "1,2,3" gives three values and stops here.
    if (v.size() != 4) throw UsageError("--rect needs X,Y,W,H");
    // Only the count is checked in this function; a width such as 1e10 is refused further on.
    j = {{"x", v[0]}, {"y", v[1]}, {"width", v[2]}, {"height", v[3]}};
  }
  runCommand("plugin:raster|crop", j, readInputFiles(a), a.output);
  return 0;
}

int filter(const std::vector<std::string>& args) {
  Arguments a = parseArguments(
      args, {{"--brightness", "--contrast", "--saturation", "--hue"}, {}, true, 1, 1});
  // All four values are sent even when not given: --hue 180 alone sends 100, 100, 100 and 180.
  json j = {{"brightness", a.number("--brightness", 100)},
            {"contrast", a.number("--contrast", 100)},
            {"saturation", a.number("--saturation", 100)},
            {"hueRotate", a.number("--hue", 0)}};
  runCommand("plugin:raster|filter", j, readInputFiles(a), a.output);
  return 0;
}

int watermark(const std::vector<std::string>& args) {
  Arguments a = parseArguments(
      args, {{"--text", "--font-size", "--opacity", "--color", "--position"}, {}, true, 1, 1});
  // Text, colour and position go on as typed, without a check in this function. --text Hello alone
  // sends 48, 0.5, #ffffff and bottom-right along with it.
  json j = {{"text", a.valueOr("--text", "Watermark")},
            {"fontSize", a.number("--font-size", 48)},
            {"opacity", a.number("--opacity", 0.5)},
            {"color", a.valueOr("--color", "#ffffff")},
            {"position", a.valueOr("--position", "bottom-right")}};
  runCommand("plugin:raster|watermark", j, readInputFiles(a), a.output);
  return 0;
}

int collage(const std::vector<std::string>& args) {
  // Nine is the number of cells in the largest layout, 3x3.
  Arguments a = parseArguments(args, {{"--layout", "--gap", "--background"}, {}, true, 0, 9});
  json j = {{"layout", a.valueOr("--layout", "2x2")},
            {"gap", a.number("--gap", 10)},
            {"background", a.valueOr("--background", "#ffffff")}};
  // The answer is kept, unlike in the other raster commands, because it lists the images that were
  // left out.
  const json answer = runCommand("plugin:raster|collage", j, readInputFiles(a), a.output);
  for (const auto& name : answer.value("skipped", json::array())) {
    // get<std::string>() throws on any other JSON type, which would turn a collage already made
    // into a failure. An image left out gives a note only, and the status stays 0.
    if (name.is_string())
      reportNote("left out " + name.get<std::string>() + ": it could not be read");
  }
  return 0;
}

// Shared by the help of the three commands that take --format, so the list is kept in one place.
const char kFormats[] =
    "Formats: jpeg jpg png gif bmp webp avif heic tiff tif ico psd svg (camera-raw formats\n"
    "such as cr2 can be read but not written).\n";

}  // namespace

// Each entry holds the name, the one-line summary, the full help text and the function to run. An
// option changed in a function above must be changed in its help text here as well.
void addImageCliCommands(std::vector<CliCommand>& commands) {
  commands.push_back({"probe", "print an image's pixel size as JSON",
                      "usage: tarnwick-cli probe IN\n\n"
                      "Prints {\"width\":W,\"height\":H}, the size as displayed (EXIF orientation "
                      "applied).\n",
                      probe});
  // The std::string around the first part is needed: two character arrays cannot be joined with +.
  commands.push_back(
      {"convert", "convert images to another format",
       std::string("usage: tarnwick-cli convert --format F [--quality Q] IN... -o OUT\n\n"
                   "Writes IN's base name + \"-convert.\" + F into OUT (quality "
                   "1-100, default 90).\n") +
           kFormats,
       convert});
  commands.push_back(
      {"compress", "re-encode images at a quality",
       std::string("usage: tarnwick-cli compress --format F --quality Q IN... -o OUT\n\n"
                   "The quality is held to 10-100. Writes base name + "
                   "\"-compress.\" + F.\n") +
           kFormats,
       compress});
  commands.push_back({"resize", "resize images",
                      std::string("usage: tarnwick-cli resize --width W --height H [--no-link] "
                                  "--format F [--quality Q] [--strip] IN... -o OUT\n\n"
                                  "Fits the image inside W x H keeping its proportions (--no-link: "
                                  "exactly W x H). A side of 0 keeps the image's own. One input is "
                                  "named base + \"-resized.\" + F, several base + \"-resize.\" + "
                                  "F. Quality 1-100 (default 90); "
                                  "--strip drops EXIF, XMP and other metadata.\n") +
                          kFormats,
                      resize});
  commands.push_back({"preview", "make a display rendition (PNG or JPEG)",
                      "usage: tarnwick-cli preview [--max-width W] [--max-height H] IN -o OUT\n\n"
                      "Reduces the image to fit W x H (default 1024 x 1024).\n",
                      preview});
  // \xC2\xB0 is the degree sign in UTF-8. A hex escape runs on over following hex digits, so the
  // character after it must not be one; here it is a hyphen.
  commands.push_back(
      {"rotate", "turn and mirror an image",
       "usage: tarnwick-cli rotate --rotation 0|90|180|270 [--flip-h] [--flip-v] IN -o OUT\n\n"
       "Mirrors first, then turns clockwise. Keeps the input's format; named "
       "e.g. photo-90\xC2\xB0-flipH.png.\n",
       rotate});
  commands.push_back({"crop", "crop an image",
                      "usage: tarnwick-cli crop [--rect X,Y,W,H] IN -o OUT\n\n"
                      "Default: the centred 80 %. Fractional sizes are truncated. Named "
                      "base + \"-cropped\".\n",
                      crop});
  commands.push_back({"filter", "adjust brightness, contrast, saturation and hue",
                      "usage: tarnwick-cli filter [--brightness B] [--contrast C] [--saturation S] "
                      "[--hue H] IN -o OUT\n\n"
                      "B, C, S in percent (0-200, default 100), H in degrees (0-360, default 0). "
                      "Named base + \"-filtered\".\n",
                      filter});
  commands.push_back({"watermark", "write a line of text onto an image",
                      "usage: tarnwick-cli watermark [--text T] [--font-size N] [--opacity O] "
                      "[--color C] [--position P] IN -o OUT\n\n"
                      "Defaults: \"Watermark\", 48 px, 0.5, #ffffff, bottom-right. Positions: "
                      "top-left, center, top-right, bottom-left, bottom-right. Named base + "
                      "\"-watermarked\".\n",
                      watermark});
  commands.push_back(
      {"collage", "lay images out on a grid of 400 px cells (JPEG)",
       "usage: tarnwick-cli collage [--layout L] [--gap G] [--background C] IN... -o OUT\n\n"
       "Layouts 2x2 (default), 2x3, 3x2, 3x3 (columns x rows); gap 0-50 (default "
       "10); cells without an image are placeholders; an image that cannot be read is\n"
       "left out with a note, and none that can be read is an error. Named collage-L.jpg.\n",
       collage});
}

}  // namespace tarnwick::cli
