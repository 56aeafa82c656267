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
#include "worker/command_handlers.h"
#include "worker/heap_return.h"
#include "worker/memory_budget.h"

namespace tarnwick::worker {
namespace {

using nlohmann::json;

// Needs at least one file, because front() on an empty vector is undefined. The check for a
// missing file has to come before a handler runs.
const InputFile& firstFile(const CommandCall& call) { return call.files.front(); }

// The blob is taken by value so its bytes can be moved on without a copy. The last field, which
// the PDF commands fill with a spool path, stays empty because the image is held in memory.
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

// One drawing operation on the call's file: refused first when it cannot fit, then its one
// output.
template <typename Operation>
CommandResult drawn(CommandCall& call, Operation operation) {
  const InputFile& file = firstFile(call);
  refuseDrawingBeyondBudget(file.bytes);
  CommandResult result;
  result.outputs.push_back(outputOf(operation(file.bytes, file.name)));
  return result;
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

// The image commands, one method each (worker/command_handlers.h, from the table).
class ImageHandlers final : public ImageCommandHandlers {
 public:
  CommandResult convertImages(const ConvertImagesArgs& args, CommandCall& call) override {
    return eachFile(call, args.format, "convert", [&](const auto& bytes) {
      return image::convertImage(bytes, args.format, args.quality, args.stripMetadata);
    });
  }

  CommandResult compressImages(const CompressImagesArgs& args, CommandCall& call) override {
    return eachFile(call, args.format, "compress", [&](const auto& bytes) {
      return image::compressImage(bytes, args.quality, args.format, args.stripMetadata);
    });
  }

  CommandResult resizeImages(const ResizeImagesArgs& args, CommandCall& call) override {
    image::ResizeRequest request;
    request.width = args.width;
    request.height = args.height;
    if (args.maintainAspectRatio) request.maintainAspectRatio = *args.maintainAspectRatio;
    image::ResizeEncoding encoding;
    encoding.quality = args.quality;
    encoding.stripMetadata = args.stripMetadata;
    // Both sides given: the output is at most that large (an enlargement included).
    const std::uint64_t outputPixels =
        request.width && request.height && *request.width > 0 && *request.height > 0
            ? std::uint64_t(std::ceil(*request.width)) * std::uint64_t(std::ceil(*request.height))
            : 0;
    return eachFile(
        call, args.format, args.naming == "editor" ? "resized" : "resize",
        [&](const auto& bytes) {
          return image::resizeImage(bytes, request, args.format, encoding);
        },
        outputPixels);
  }

  CommandResult probeImage(const ProbeImageArgs&, CommandCall& call) override {
    const auto& bytes = firstFile(call).bytes;
    const image::ImageSize size = image::probeImage(bytes);
    CommandResult result;
    result.result = {{"width", size.width},
                     {"height", size.height},
                     {"frames", image::frameLayout(bytes).frames}};
    return result;
  }

  CommandResult previewImage(const PreviewImageArgs& args, CommandCall& call) override {
    const InputFile& file = firstFile(call);
    const image::ImageSize size = image::probeImage(file.bytes);
    image::EncodedBlob blob =
        image::previewImage(file.bytes, std::size_t(args.maxWidth), std::size_t(args.maxHeight));
    std::string name =
        output::baseName(file.name) + "-preview." + (blob.mediaType == "image/png" ? "png" : "jpg");
    CommandResult result;
    result.result = {{"width", size.width}, {"height", size.height}};
    result.outputs.push_back(outputOf(std::move(blob), std::move(name)));
    return result;
  }

  CommandResult rotateImage(const RotateImageArgs& args, CommandCall& call) override {
    raster::RotateFlipSettings settings;
    settings.rotation = args.rotation;
    settings.flipHorizontal = args.flipHorizontal;
    settings.flipVertical = args.flipVertical;
    return drawn(call, [&](const auto& bytes, const std::string& name) {
      return raster::rotateFlipImage(bytes, name, settings);
    });
  }

  CommandResult cropImage(const CropImageArgs& args, CommandCall& call) override {
    std::optional<raster::Rect> rect;
    const int given = int(args.x.has_value()) + int(args.y.has_value()) +
                      int(args.width.has_value()) + int(args.height.has_value());
    if (given != 0 && given != 4) {
      throw std::invalid_argument(
          "The crop rectangle needs \"x\", \"y\", \"width\" and \"height\"");
    }
    if (given == 4) rect = raster::Rect{*args.x, *args.y, *args.width, *args.height};
    return drawn(call, [&](const auto& bytes, const std::string& name) {
      return raster::cropImage(bytes, name, rect);
    });
  }

  CommandResult filterImage(const FilterImageArgs& args, CommandCall& call) override {
    raster::FilterSettings s;
    s.brightness = args.brightness;
    s.contrast = args.contrast;
    s.saturation = args.saturation;
    s.hueRotate = args.hueRotate;
    return drawn(call, [&](const auto& bytes, const std::string& name) {
      return raster::filterImage(bytes, name, s);
    });
  }

  CommandResult watermarkImage(const WatermarkImageArgs& args, CommandCall& call) override {
    raster::WatermarkSettings s;
    s.text = args.text;
    s.fontSize = args.fontSize;
    s.opacity = args.opacity;
    s.color = args.color;
    s.position = args.position;
    return drawn(call, [&](const auto& bytes, const std::string& name) {
      return raster::watermarkImage(bytes, name, s);
    });
  }

  CommandResult makeCollage(const MakeCollageArgs& args, CommandCall& call) override {
    raster::CollageSettings s;
    s.layout = args.layout;
    s.gap = args.gap;
    s.background = args.background;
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
};

}  // namespace

void registerImageCommands(CommandTable& table) {
  static ImageHandlers handlers;
  addImageCommands(table, handlers);
}

}  // namespace tarnwick::worker
