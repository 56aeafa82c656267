/*
 * Lists the nine PDF command names in a constant array and hands them out as a read-only span, so
 * they can be read without building a command table.
 */
#include <array>

#include "worker/command_table.h"

namespace tarnwick::worker {
namespace {

// Kept equal to the names worker/pdf_commands.cpp registers (core/pdf/pdf_commands_test.cpp).
constexpr std::array<std::string_view, 9> kPdfCommandNames{
    "plugin:pdf|analyze",        "plugin:pdf|check_protection",
    "plugin:pdf|combine_images", "plugin:pdf|compress",
    "plugin:pdf|merge",          "plugin:pdf|page_count",
    "plugin:pdf|split",          "plugin:pdf|to_images",
    "plugin:pdf|unlock",
};

}  // namespace

// The array is static, so the span stays valid throughout the program.
std::span<const std::string_view> pdfCommandNames() { return kPdfCommandNames; }

}  // namespace tarnwick::worker
