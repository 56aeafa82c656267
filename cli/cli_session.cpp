/*
 * Keeps the state of one run in a single static object: parsing fills in its settings, and the
 * functions that report a path, an answer or a note consult them to decide what to print. Paths
 * and results are stored whether printed or not, so the closing JSON report can be built from
 * them.
 */
#include "cli/cli_session.h"

#include <iostream>

#include "cli/exit_status.h"

namespace tarnwick::cli {

CliSession& session() {
  static CliSession instance;
  return instance;
}

void setTimeout(const std::string& seconds) {
  std::size_t used = 0;
  // Stays -1 when stoll throws, so an empty text fails the range check although used equals its
  // size. "10s" gives 10 with used 2 of 3 and is refused too.
  long long value = -1;
  try {
    value = std::stoll(seconds, &used);
  } catch (const std::exception&) {
  }
  if (used != seconds.size() || value < 0 || value > 24 * 3600) {
    throw UsageError("--timeout needs a whole number of seconds from 0 to 86400, not \"" + seconds +
                     "\"");
  }
  session().timeout = std::chrono::seconds(value);
}

void reportWritten(const std::filesystem::path& path) {
  CliSession& s = session();
  s.written.push_back(path.string());
  if (!s.quiet && !s.json && !s.stdoutIsOutput) std::cout << path.string() << "\n" << std::flush;
}

void reportAnswer(const nlohmann::json& result, const std::string& plain) {
  CliSession& s = session();
  s.results.push_back(result);
  if (!s.json) std::cout << plain << "\n" << std::flush;
}

void reportNote(const std::string& line) {
  if (!session().quiet) std::cerr << line << "\n";
}

nlohmann::json jsonReport(int status, const std::string& error) {
  const CliSession& s = session();
  nlohmann::json report = {{"schema", kJsonReportSchema},
                           {"status", status},
                           {"outputs", s.written},
                           {"results", s.results}};
  if (!error.empty()) report["error"] = error;
  return report;
}

}  // namespace tarnwick::cli
