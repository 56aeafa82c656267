#pragma once
// What the PDF handlers share: the first input, progress frames for the core's logging and
// page counts, and outputs in the worker's form.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/pdf/pdf_progress.h"
#include "worker/command_table.h"

namespace tarnwick::worker {

inline const InputFile& firstFile(const CommandCall& call) { return call.files.front(); }

inline pdf::PdfProgress progressOf(const CommandCall& call) {
  pdf::PdfProgress p;
  auto send = call.progress;
  p.log = [send](pdf::LogLevel level, const std::string& message) {
    const char* name = level == pdf::LogLevel::Warn    ? "warn"
                       : level == pdf::LogLevel::Error ? "error"
                                                       : "info";
    send(nlohmann::json{{"level", name}, {"message", message}});
  };
  p.page = [send](int page, int total) { send(nlohmann::json{{"page", page}, {"total", total}}); };
  return p;
}

inline OutputFile outputOf(pdf::PdfOutput out) {
  return OutputFile{std::move(out.name), std::move(out.mediaType), std::move(out.bytes),
                    std::move(out.spoolPath)};
}

inline OutputFile pdfOutput(std::string name, std::vector<std::uint8_t> bytes) {
  return OutputFile{std::move(name), "application/pdf", std::move(bytes), {}};
}

}  // namespace tarnwick::worker
