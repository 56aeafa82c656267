#include "worker/command_table.h"

namespace tarnwick::worker {
namespace {

// Must equal the names registerImageCommands adds (worker/image_commands_test.cpp checks).
constexpr std::string_view kNames[] = {
    "plugin:imaging|compress", "plugin:imaging|convert", "plugin:imaging|preview",
    "plugin:imaging|probe",    "plugin:imaging|resize",  "plugin:raster|collage",
    "plugin:raster|crop",      "plugin:raster|filter",   "plugin:raster|rotate",
    "plugin:raster|watermark",
};

}  // namespace

std::span<const std::string_view> imageCommandNames() { return kNames; }

}  // namespace tarnwick::worker
