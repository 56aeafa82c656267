// The image commands of tarnwick-worker. Every command takes its input files as call parts
// (name and media type in the header's "files") and returns its outputs with their
// suggested names and media types. Failures are thrown with the text the page shows.
//
// "plugin:imaging|convert"  {"format": value of editorFormats, "quality"?: 0..100 (90)}
//     one output per file, named outputFileName(name, format, "convert")
// "plugin:imaging|compress" {"format": value, "quality"?: 0..100 (90), clamped to 10..100}
//     one output per file, outputFileName(name, format, "compress")
// "plugin:imaging|resize"   {"format": value, "width"?: number, "height"?: number,
//                            "maintainAspectRatio"?: bool, "naming"?: "editor" | "batch",
//                            "quality"?: 0..100 (90), "stripMetadata"?: bool (false)}
//     one output per file; "editor" (the default) names it
//     outputFileName(name, format, "resized"), "batch" outputFileName(name, format, "resize")
// "plugin:imaging|probe"    {}   first file; result {"width", "height"} (orientation applied),
//     no outputs
// "plugin:imaging|preview"  {"maxWidth"?: integer (1024), "maxHeight"?: integer (1024)}
//     (1..32767) first file; one PNG or JPEG output named baseName + "-preview.png" / ".jpg";
//     result {"width", "height"} of the preview's source as displayed
// "plugin:raster|rotate"    {"rotation": 0 | 90 | 180 | 270, "flipHorizontal"?: bool,
//                            "flipVertical"?: bool}
// "plugin:raster|crop"      {"x", "y", "width", "height"}: numbers, all or none (none: the
//                            centred 80 %)
// "plugin:raster|filter"    {"brightness"?: 100, "contrast"?: 100, "saturation"?: 100,
//                            "hueRotate"?: 0}
// "plugin:raster|watermark" {"text"?: "Watermark", "fontSize"?: 48, "opacity"?: 0.5,
//                            "color"?: "#ffffff", "position"?: "bottom-right"}
// "plugin:raster|collage"   {"layout"?: "2x2", "gap"?: 10, "background"?: "#ffffff"}
//     files fill the cells in order (none: placeholders only); output "collage-2x2.jpg"
// The engine commands turn each image upright by its EXIF orientation before anything else.
// The raster commands work on the first file and name their output by sameFormatTarget
// with the tool's suffix; see core/raster.
//
// Commands over several files report progress {"done": k, "total": n} after each file.
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/image/compress_image.h"
#include "core/image/convert_image.h"
#include "core/image/preview_image.h"
#include "core/image/probe_image.h"
#include "core/image/resize_image.h"
#include "core/output/naming.h"
#include "core/raster/collage.h"
#include "core/raster/crop_image.h"
#include "core/raster/filter_image.h"
#include "core/raster/rotate_flip.h"
#include "core/raster/watermark_image.h"
#include "worker/command_args.h"
#include "worker/command_table.h"

namespace tarnwick::worker {
namespace {

using nlohmann::json;

// The engine refuses images beyond 32767 pixels a side; no size argument needs more.
constexpr double kMaxSide = 32767;
constexpr Range kQuality{0, 100};
constexpr Range kTargetSide{0, kMaxSide};
constexpr Range kPreviewSide{1, kMaxSide};
constexpr Range kCoordinate{0, kMaxSide};
constexpr Range kExtent{0, kMaxSide, true};
constexpr Range kPercent{0, 200};
constexpr Range kDegrees{0, 360};
constexpr Range kFontSize{1, 1000};
constexpr Range kOpacity{0, 1};
constexpr Range kGap{0, 50};

const InputFile& firstFile(const CommandCall& call) {
  if (call.files.empty()) throw std::invalid_argument("No image file was given");
  return call.files.front();
}

OutputFile outputOf(image::EncodedBlob blob, std::string name) {
  return OutputFile{std::move(name), std::move(blob.mediaType), std::move(blob.bytes), {}};
}

OutputFile outputOf(raster::RasterOutput out) {
  return OutputFile{std::move(out.name), std::move(out.mediaType), std::move(out.bytes), {}};
}

// Runs an engine operation over every file, naming each output by outputFileName.
template <typename Operation>
CommandResult eachFile(CommandCall& call, std::string_view format, std::string_view suffix,
                       Operation operation) {
  if (call.files.empty()) throw std::invalid_argument("No image file was given");
  CommandResult result;
  const std::size_t total = call.files.size();
  for (std::size_t i = 0; i < total; ++i) {
    InputFile& file = call.files[i];
    try {
      result.outputs.push_back(
          outputOf(operation(file.bytes), output::outputFileName(file.name, format, suffix)));
    } catch (const std::exception& e) {
      if (total == 1) throw;
      throw std::runtime_error(file.name + ": " + e.what());
    }
    file.bytes = {};  // done with it: keep the peak memory to one input
    if (total > 1) call.progress({{"done", i + 1}, {"total", total}});
  }
  return result;
}

CommandResult convert(CommandCall& call) {
  const std::string format = requiredText(call.args, "format");
  const int quality = integerIn(call.args, "quality", 90, kQuality);
  return eachFile(call, format, "convert",
                  [&](const auto& bytes) { return image::convertImage(bytes, format, quality); });
}

CommandResult compress(CommandCall& call) {
  const std::string format = requiredText(call.args, "format");
  const int quality = integerIn(call.args, "quality", 90, kQuality);
  return eachFile(call, format, "compress",
                  [&](const auto& bytes) { return image::compressImage(bytes, quality, format); });
}

CommandResult resize(CommandCall& call) {
  const std::string format = requiredText(call.args, "format");
  image::ResizeRequest request;
  request.width = optionalNumberIn(call.args, "width", kTargetSide);
  request.height = optionalNumberIn(call.args, "height", kTargetSide);
  if (hasArgument(call.args, "maintainAspectRatio"))
    request.maintainAspectRatio = flag(call.args, "maintainAspectRatio");
  image::ResizeEncoding encoding;
  encoding.quality = integerIn(call.args, "quality", 90, kQuality);
  encoding.stripMetadata = flag(call.args, "stripMetadata");
  const std::string naming = text(call.args, "naming", "editor");
  if (naming != "editor" && naming != "batch") {
    throw std::invalid_argument("\"naming\" must be \"editor\" or \"batch\"");
  }
  return eachFile(call, format, naming == "editor" ? "resized" : "resize", [&](const auto& bytes) {
    return image::resizeImage(bytes, request, format, encoding);
  });
}

CommandResult probe(CommandCall& call) {
  const image::ImageSize size = image::probeImage(firstFile(call).bytes);
  CommandResult result;
  result.result = {{"width", size.width}, {"height", size.height}};
  return result;
}

CommandResult preview(CommandCall& call) {
  const InputFile& file = firstFile(call);
  const int maxWidth = integerIn(call.args, "maxWidth", 1024, kPreviewSide);
  const int maxHeight = integerIn(call.args, "maxHeight", 1024, kPreviewSide);
  const image::ImageSize size = image::probeImage(file.bytes);
  image::EncodedBlob blob =
      image::previewImage(file.bytes, std::size_t(maxWidth), std::size_t(maxHeight));
  std::string name =
      output::baseName(file.name) + "-preview." + (blob.mediaType == "image/png" ? "png" : "jpg");
  CommandResult result;
  result.result = {{"width", size.width}, {"height", size.height}};
  result.outputs.push_back(outputOf(std::move(blob), std::move(name)));
  return result;
}

CommandResult rotate(CommandCall& call) {
  const InputFile& file = firstFile(call);
  raster::RotateFlipSettings settings;
  settings.rotation = integer(call.args, "rotation", 0);
  settings.flipHorizontal = flag(call.args, "flipHorizontal");
  settings.flipVertical = flag(call.args, "flipVertical");
  CommandResult result;
  result.outputs.push_back(outputOf(raster::rotateFlipImage(file.bytes, file.name, settings)));
  return result;
}

CommandResult crop(CommandCall& call) {
  const InputFile& file = firstFile(call);
  std::optional<raster::Rect> rect;
  const char* keys[] = {"x", "y", "width", "height"};
  int given = 0;
  for (const char* key : keys) given += hasArgument(call.args, key) ? 1 : 0;
  if (given != 0 && given != 4) {
    throw std::invalid_argument("The crop rectangle needs \"x\", \"y\", \"width\" and \"height\"");
  }
  if (given == 4) {
    rect = raster::Rect{*optionalNumberIn(call.args, "x", kCoordinate),
                        *optionalNumberIn(call.args, "y", kCoordinate),
                        *optionalNumberIn(call.args, "width", kExtent),
                        *optionalNumberIn(call.args, "height", kExtent)};
  }
  CommandResult result;
  result.outputs.push_back(outputOf(raster::cropImage(file.bytes, file.name, rect)));
  return result;
}

CommandResult filter(CommandCall& call) {
  const InputFile& file = firstFile(call);
  raster::FilterSettings s;
  s.brightness = numberIn(call.args, "brightness", 100, kPercent);
  s.contrast = numberIn(call.args, "contrast", 100, kPercent);
  s.saturation = numberIn(call.args, "saturation", 100, kPercent);
  s.hueRotate = numberIn(call.args, "hueRotate", 0, kDegrees);
  CommandResult result;
  result.outputs.push_back(outputOf(raster::filterImage(file.bytes, file.name, s)));
  return result;
}

CommandResult watermark(CommandCall& call) {
  const InputFile& file = firstFile(call);
  raster::WatermarkSettings s;
  s.text = text(call.args, "text", s.text);
  s.fontSize = numberIn(call.args, "fontSize", s.fontSize, kFontSize);
  s.opacity = numberIn(call.args, "opacity", s.opacity, kOpacity);
  s.color = text(call.args, "color", s.color);
  s.position = text(call.args, "position", s.position);
  CommandResult result;
  result.outputs.push_back(outputOf(raster::watermarkImage(file.bytes, file.name, s)));
  return result;
}

CommandResult collage(CommandCall& call) {
  raster::CollageSettings s;
  s.layout = text(call.args, "layout", s.layout);
  s.gap = numberIn(call.args, "gap", s.gap, kGap);
  s.background = text(call.args, "background", s.background);
  std::vector<raster::InputBytes> images;
  for (const auto& file : call.files) images.emplace_back(file.bytes);
  CommandResult result;
  result.outputs.push_back(outputOf(raster::makeCollage(images, s)));
  return result;
}

}  // namespace

void registerImageCommands(CommandTable& table) {
  table.add("plugin:imaging|convert", convert);
  table.add("plugin:imaging|compress", compress);
  table.add("plugin:imaging|resize", resize);
  table.add("plugin:imaging|probe", probe);
  table.add("plugin:imaging|preview", preview);
  table.add("plugin:raster|rotate", rotate);
  table.add("plugin:raster|crop", crop);
  table.add("plugin:raster|filter", filter);
  table.add("plugin:raster|watermark", watermark);
  table.add("plugin:raster|collage", collage);
}

}  // namespace tarnwick::worker
