// The image commands of tarnwick-worker; worker/commands.json declares their files and
// arguments. The engine commands turn each image upright by its EXIF orientation before
// anything else. The raster commands work on the first file and name their output by
// sameFormatTarget with the tool's suffix; see core/raster. Commands over several files
// report progress {"done": k, "total": n} after each file.
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/image/compress_image.h"
#include "core/image/convert_image.h"
#include "core/image/frame_layout.h"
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

const InputFile& firstFile(const CommandCall& call) { return call.files.front(); }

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
  const std::string format = text(call.args, "format");
  const int quality = integer(call.args, "quality");
  const bool strip = flag(call.args, "stripMetadata");
  return eachFile(call, format, "convert", [&](const auto& bytes) {
    return image::convertImage(bytes, format, quality, strip);
  });
}

CommandResult compress(CommandCall& call) {
  const std::string format = text(call.args, "format");
  const int quality = integer(call.args, "quality");
  const bool strip = flag(call.args, "stripMetadata");
  return eachFile(call, format, "compress", [&](const auto& bytes) {
    return image::compressImage(bytes, quality, format, strip);
  });
}

CommandResult resize(CommandCall& call) {
  const std::string format = text(call.args, "format");
  image::ResizeRequest request;
  request.width = optionalNumber(call.args, "width");
  request.height = optionalNumber(call.args, "height");
  if (hasArgument(call.args, "maintainAspectRatio"))
    request.maintainAspectRatio = flag(call.args, "maintainAspectRatio");
  image::ResizeEncoding encoding;
  encoding.quality = integer(call.args, "quality");
  encoding.stripMetadata = flag(call.args, "stripMetadata");
  const std::string naming = text(call.args, "naming");
  return eachFile(call, format, naming == "editor" ? "resized" : "resize", [&](const auto& bytes) {
    return image::resizeImage(bytes, request, format, encoding);
  });
}

CommandResult probe(CommandCall& call) {
  const auto& bytes = firstFile(call).bytes;
  const image::ImageSize size = image::probeImage(bytes);
  CommandResult result;
  result.result = {
      {"width", size.width}, {"height", size.height}, {"frames", image::frameLayout(bytes).frames}};
  return result;
}

CommandResult preview(CommandCall& call) {
  const InputFile& file = firstFile(call);
  const int maxWidth = integer(call.args, "maxWidth");
  const int maxHeight = integer(call.args, "maxHeight");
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
  settings.rotation = integer(call.args, "rotation");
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
    rect = raster::Rect{number(call.args, "x"), number(call.args, "y"), number(call.args, "width"),
                        number(call.args, "height")};
  }
  CommandResult result;
  result.outputs.push_back(outputOf(raster::cropImage(file.bytes, file.name, rect)));
  return result;
}

CommandResult filter(CommandCall& call) {
  const InputFile& file = firstFile(call);
  raster::FilterSettings s;
  s.brightness = number(call.args, "brightness");
  s.contrast = number(call.args, "contrast");
  s.saturation = number(call.args, "saturation");
  s.hueRotate = number(call.args, "hueRotate");
  CommandResult result;
  result.outputs.push_back(outputOf(raster::filterImage(file.bytes, file.name, s)));
  return result;
}

CommandResult watermark(CommandCall& call) {
  const InputFile& file = firstFile(call);
  raster::WatermarkSettings s;
  s.text = text(call.args, "text");
  s.fontSize = number(call.args, "fontSize");
  s.opacity = number(call.args, "opacity");
  s.color = text(call.args, "color");
  s.position = text(call.args, "position");
  CommandResult result;
  result.outputs.push_back(outputOf(raster::watermarkImage(file.bytes, file.name, s)));
  return result;
}

CommandResult collage(CommandCall& call) {
  raster::CollageSettings s;
  s.layout = text(call.args, "layout");
  s.gap = number(call.args, "gap");
  s.background = text(call.args, "background");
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
