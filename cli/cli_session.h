#pragma once
// What one run of tarnwick-cli was asked to show and what it produced: --quiet and --json,
// the written paths and the commands' results, printed as one JSON object with --json.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::cli {

struct CliSession {
  std::string command;          // the subcommand, for the progress bar's label
  bool quiet = false;           // --quiet: nothing but errors on stderr, no paths on stdout
  bool json = false;            // --json: one JSON object on stdout at the end
  bool stdoutIsOutput = false;  // "-o -": standard output carries the file, nothing else
  // --timeout: how long one call may run before the worker is stopped; zero: no limit.
  std::chrono::milliseconds timeout = std::chrono::minutes(10);
  std::vector<std::string> written;
  nlohmann::json results = nlohmann::json::array();
};

CliSession& session();

// --timeout SECONDS (0: no limit). Throws UsageError for anything but a whole number of
// seconds from 0 to a day.
void setTimeout(const std::string& seconds);

// A written file: its path is printed on its own line (not with --quiet or --json) and kept
// for the JSON report.
void reportWritten(const std::filesystem::path& path);

// A command's answer (probe's size, pdf-info's counts): printed as plain (not with --json)
// and kept for the JSON report. Answers are printed with --quiet too: they are the result.
void reportAnswer(const nlohmann::json& result, const std::string& plain);

// A note on stderr that is not an error ("nothing written: ..."); silent with --quiet.
void reportNote(const std::string& line);

// The --json report: {"schema": 1, "status": N, "outputs": [paths], "results": [...]} plus
// "error" when the run failed. The schema number grows when a field changes meaning.
inline constexpr int kJsonReportSchema = 1;
nlohmann::json jsonReport(int status, const std::string& error);

}  // namespace tarnwick::cli
