// The image commands of tarnwick-worker; worker/commands.json declares their files and
// arguments. The engine commands turn each image upright by its EXIF orientation before
// anything else. The raster commands work on the first file and name their output by
// sameFormatTarget with the tool's suffix; see core/raster. Commands over several files
// report progress {"done": k, "total": n, "file": i} as each file ends.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/image/compress_image.h"
#include "core/image/decoded_cost.h"
#include "core/image/convert_image.h"
#include "core/image/frame_layout.h"
#include "core/image/parallel_files.h"
#include "core/image/preview_image.h"
#include "core/image/probe_image.h"
#include "core/image/resize_image.h"
#include "core/output/naming.h"
#include "core/png/usable_cores.h"
#include "core/pdf/spool_file.h"
#include "core/raster/collage.h"
#include "core/raster/crop_image.h"
#include "core/raster/decode.h"
#include "core/raster/filter_image.h"
#include "core/raster/rotate_flip.h"
#include "core/raster/surface.h"
#include "core/raster/watermark_image.h"
#include "worker/command_args.h"
#include "worker/command_table.h"
#include "worker/heap_return.h"
#include "worker/memory_budget.h"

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

// Outputs of a many-file call held in memory beyond this go to spool files instead, so that
// a folder of large outputs does not take the worker's memory.
std::uint64_t heldOutputLimit() {
  const std::uint64_t budget = memoryBudget();
  return budget ? budget / 8 : std::uint64_t(512) << 20;
}

// How much the files worked on at once may take: well inside the worker's budget, which also
// holds the inputs that came in the frame and the outputs.
std::uint64_t parallelMemory() {
  const std::uint64_t budget = memoryBudget();
  return budget ? budget / 2 : std::uint64_t(2) << 30;
}

// Each file's thread has a stack and a heap of its own, both counted in the worker's budget:
// a small budget runs fewer files at once.
std::size_t fileThreads() {
  constexpr std::uint64_t kPerThread = std::uint64_t(64) << 20;
  const std::uint64_t threads = parallelMemory() / kPerThread;
  return std::size_t(std::clamp<std::uint64_t>(threads, 1, std::uint64_t(usableCores())));
}

OutputFile spooled(OutputFile out) {
  const auto dot = out.name.rfind('.');
  const std::string suffix = dot == std::string::npos ? std::string() : out.name.substr(dot);
  pdf::SpoolFile spool(std::filesystem::temp_directory_path(), suffix.c_str());
  spool.stream().write(reinterpret_cast<const char*>(out.bytes.data()),
                       std::streamsize(out.bytes.size()));
  out.spoolPath = spool.release();
  out.bytes = {};
  return out;
}

// The drawing operations hold the input and the result as surfaces in memory, then write the
// input's own format back. A picture past the largest surface is refused by its header, with
// the surface's own sentence, before its decoder has filled a gigabyte.
void refuseDrawingBeyondBudget(image::ImageBytes bytes) {
  std::optional<image::ImageSize> size;
  try {
    size = image::probeImage(bytes);
  } catch (const std::exception&) {
    // unreadable: the decode says why
  }
  if (size && (size->width > std::size_t(raster::kMaxSurfaceSide) ||
               size->height > std::size_t(raster::kMaxSurfaceSide) ||
               size->width * size->height > std::uint64_t(raster::kMaxSurfacePixels))) {
    try {
      raster::Surface refused(int(size->width), int(size->height));  // throws, allocating nothing
    } catch (const raster::SurfaceTooLargeError& e) {
      throw raster::DecodeError(std::string("Failed to load image: ") + e.what());
    }
  }
  refuseBeyondBudget(
      image::heldMemoryCost(bytes, image::keptFormat(bytes), image::PixelStore::DrawingSurfaces),
      false);
}

std::string failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return memoryLimitSentence();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "The image could not be processed";
  }
}

// Runs an engine operation over every file, naming each output by outputFileName. One file
// fails the call with its own error. Several run on the cores at once (image::runFilesInParallel);
// their outputs keep the input order, and a file that fails is listed in the result's
// "failures" ({file, name, error}, file counting from 0) while the others go on. A file that
// failed beside others is tried again alone: short of memory, the engine says only that it
// could not read or write, so a file that fails only beside others cannot be told apart.
template <typename Operation>
CommandResult eachFile(CommandCall& call, std::string_view format, std::string_view suffix,
                       Operation operation, std::uint64_t outputPixels = 0) {
  const std::size_t total = call.files.size();
  auto outputFor = [&](std::size_t i) {
    InputFile& file = call.files[i];
    refuseBeyondBudget(
        image::heldMemoryCost(file.bytes, format, image::PixelStore::EngineCache, outputPixels),
        true);
    OutputFile out =
        outputOf(operation(file.bytes), output::outputFileName(file.name, format, suffix));
    file.bytes = {};  // done with it
    return out;
  };
  CommandResult result;
  if (total == 1) {
    result.outputs.push_back(outputFor(0));
    return result;
  }
  std::vector<std::optional<OutputFile>> outputs(total);
  std::vector<std::exception_ptr> failures(total);
  std::atomic<std::uint64_t> held{0};
  const std::uint64_t heldLimit = heldOutputLimit();
  auto runOne = [&](std::size_t i) {
    OutputFile out = outputFor(i);
    if (held.fetch_add(out.bytes.size()) + out.bytes.size() > heldLimit) {
      held -= out.bytes.size();
      out = spooled(std::move(out));
    }
    outputs[i] = std::move(out);
  };
  std::size_t done = 0;
  image::ParallelFiles files;
  files.count = total;
  // The AV1 and HEVC encoders hold about half as much again as the pixels (measured peak of a
  // 17.9 MP photo: 562 MB to AVIF, 374 MB to WebP).
  const bool heavyEncoder = format == "avif" || format == "heic";
  files.cost = [&](std::size_t i) {
    const std::uint64_t cost = image::decodedCost(call.files[i].bytes);
    return heavyEncoder ? cost + cost / 2 : cost;
  };
  files.run = runOne;
  const bool sideBySide = usableCores() > 1;
  files.finished = [&](std::size_t i, std::exception_ptr failure) {
    failures[i] = failure;
    if (failure && sideBySide) return;  // told once its retry has ended
    call.progress({{"done", ++done}, {"total", total}, {"file", i}});
  };
  {
    KeptHeapTops kept;
    image::runFilesInParallel(files, {fileThreads(), parallelMemory()});
  }
  // A file tried again alone gets the memory the others held: what the threads freed goes
  // back, and outputs that take a noticeable share of the budget go to spool files.
  if (sideBySide &&
      std::any_of(failures.begin(), failures.end(), [](const auto& f) { return !!f; })) {
    if (held > heldLimit / 4) {
      for (auto& out : outputs) {
        if (out && out->spoolPath.empty()) out = spooled(std::move(*out));
      }
      held = 0;
    }
    returnFreeHeapPages();
  }
  for (std::size_t i = 0; i < total; ++i) {
    if (!failures[i] || !sideBySide) continue;
    try {
      runOne(i);
      failures[i] = nullptr;
    } catch (...) {
      failures[i] = std::current_exception();
    }
    call.progress({{"done", ++done}, {"total", total}, {"file", i}});
  }
  json failed = json::array();
  for (std::size_t i = 0; i < total; ++i) {
    if (failures[i]) {
      failed.push_back(
          {{"file", i}, {"name", call.files[i].name}, {"error", failureText(failures[i])}});
    } else {
      result.outputs.push_back(std::move(*outputs[i]));
    }
    call.files[i].bytes = {};
  }
  if (!failed.empty()) result.result["failures"] = std::move(failed);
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
  // Both sides given: the output is at most that large (an enlargement included).
  const std::uint64_t outputPixels =
      request.width && request.height && *request.width > 0 && *request.height > 0
          ? std::uint64_t(std::ceil(*request.width)) * std::uint64_t(std::ceil(*request.height))
          : 0;
  return eachFile(
      call, format, naming == "editor" ? "resized" : "resize",
      [&](const auto& bytes) { return image::resizeImage(bytes, request, format, encoding); },
      outputPixels);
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
  refuseDrawingBeyondBudget(file.bytes);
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
  refuseDrawingBeyondBudget(file.bytes);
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
  refuseDrawingBeyondBudget(file.bytes);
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
  refuseDrawingBeyondBudget(file.bytes);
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
  std::vector<std::size_t> skipped;
  raster::RasterOutput collage;
  try {
    collage = raster::makeCollage(images, s, &skipped);
  } catch (const raster::DecodeError&) {
    // Not one of them could be read: say which they are.
    std::string names;
    for (const auto& file : call.files) {
      if (file.bytes.empty()) continue;
      names += (names.empty() ? "" : ", ") + file.name;
    }
    throw std::runtime_error("None of the chosen images could be read: " + names);
  }
  CommandResult result;
  result.outputs.push_back(outputOf(std::move(collage)));
  auto left = nlohmann::json::array();
  for (const std::size_t k : skipped) left.push_back(call.files[k].name);
  result.result = {{"skipped", std::move(left)}};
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
