#pragma once
// How long PDF operations report progress and their log lines. Every call comes from the
// thread that called the operation, in the order the lines are meant to be read.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::pdf {

enum class LogLevel { Info, Warn, Error };

struct PdfProgress {
  std::function<void(LogLevel, const std::string&)> log = [](LogLevel, const std::string&) {};
  // A page finished (1-based) out of total.
  std::function<void(int page, int total)> page = [](int, int) {};

  void info(const std::string& m) const { log(LogLevel::Info, m); }
  void warn(const std::string& m) const { log(LogLevel::Warn, m); }
  void error(const std::string& m) const { log(LogLevel::Error, m); }
};

// One output of an operation: in memory, or spooled to a private file the receiver owns.
struct PdfOutput {
  std::string name;
  std::string mediaType;
  std::vector<std::uint8_t> bytes;
  std::filesystem::path spoolPath;
  int pageCount = 0;  // pages (or page images) the output holds
};

}  // namespace tarnwick::pdf
