#include "cli/cli_support.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "core/image/formats.h"
#include "core/output/unique_name.h"
#include "worker/spooled_file.h"
#include "worker/worker_process.h"

namespace tarnwick::cli {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::optional<double> parseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// The worker child and its private spool folder, for the life of the program.
class CliWorker {
 public:
  CliWorker() {
    std::error_code ec;
    std::string base = std::filesystem::temp_directory_path(ec).string();
    if (ec || base.empty()) base = "/tmp";
    std::string pattern = base + "/tarnwick-cli-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      throw std::runtime_error("cannot create a private folder: " +
                               std::string(std::strerror(errno)));
    }
    spool_ = pattern;
    // The terminal gets the command's own lines only, not the worker's notes.
    ::setenv("TARNWICK_WORKER_QUIET", "1", 0);
  }
  ~CliWorker() {
    worker_.reset();
    std::error_code ec;
    std::filesystem::remove_all(spool_, ec);
  }
  const std::filesystem::path& spool() const { return spool_; }
  worker::Frame call(worker::Frame request) {
    if (!worker_) {
      // No silence or time limit: a terminal user stops a long job with Ctrl-C.
      worker_ = std::make_unique<worker::WorkerProcess>(worker::workerExecutable(), spool_,
                                                        worker::WorkerLimits{});
    }
    try {
      return worker_->call(std::move(request), nullptr);
    } catch (const worker::WorkerFailure&) {
      worker_.reset();
      throw;
    }
  }

 private:
  std::filesystem::path spool_;
  std::unique_ptr<worker::WorkerProcess> worker_;
};

CliWorker& cliWorker() {
  static CliWorker instance;
  return instance;
}

// The mode a newly created file gets: 0666 less the umask. Linux reports the umask without
// changing it; elsewhere it is set and put back at once.
mode_t newFileMode() {
  mode_t mask = 022;
  bool known = false;
  std::ifstream status("/proc/self/status");
  for (std::string line; !known && std::getline(status, line);) {
    if (line.starts_with("Umask:")) {
      char* end = nullptr;
      const unsigned long value = std::strtoul(line.c_str() + 6, &end, 8);
      if (end != line.c_str() + 6) {
        mask = mode_t(value);
        known = true;
      }
    }
  }
  if (!known) {
    mask = ::umask(077);
    ::umask(mask);
  }
  return 0666 & ~mask;
}

}  // namespace

bool Arguments::has(std::string_view option) const {
  return flags.count(option) > 0 || values.count(option) > 0;
}

std::optional<std::string> Arguments::value(std::string_view option) const {
  auto it = values.find(option);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::string Arguments::valueOr(std::string_view option, std::string_view fallback) const {
  auto v = value(option);
  return v ? *v : std::string(fallback);
}

double Arguments::number(std::string_view option, double fallback) const {
  auto v = value(option);
  if (!v) return fallback;
  auto n = parseNumber(*v);
  if (!n) throw UsageError(std::string(option) + " needs a number, not \"" + *v + "\"");
  return *n;
}

long long Arguments::integer(std::string_view option, long long fallback) const {
  auto v = value(option);
  if (!v) return fallback;
  auto n = parseNumber(*v);
  if (!n || std::trunc(*n) != *n || std::abs(*n) > 1e15) {
    throw UsageError(std::string(option) + " needs a whole number, not \"" + *v + "\"");
  }
  return static_cast<long long>(*n);
}

double Arguments::requiredNumber(std::string_view option) const {
  if (!value(option)) throw UsageError(std::string(option) + " is required");
  return number(option, 0);
}

std::string Arguments::required(std::string_view option) const {
  auto v = value(option);
  if (!v) throw UsageError(std::string(option) + " is required");
  return *v;
}

Arguments parseArguments(const std::vector<std::string>& args, const OptionSpec& spec) {
  Arguments out;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      out.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (auto eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    auto takeValue = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      return args[++i];
    };
    if (name == "-o" || name == "--output") {
      out.outputDir = takeValue();
    } else if (contains(spec.valueOptions, name)) {
      out.values[name] = takeValue();
    } else if (contains(spec.flagOptions, name)) {
      if (inlineValue) throw UsageError(name + " takes no value");
      out.flags.insert(name);
    } else {
      throw UsageError("unknown option " + name);
    }
  }
  if (spec.needsOutputDir && out.outputDir.empty()) throw UsageError("-o DIR is required");
  if (out.inputs.size() < spec.minInputs) {
    throw UsageError(spec.minInputs == 1 ? "an input file is required"
                                         : "at least " + std::to_string(spec.minInputs) +
                                               " input files are required");
  }
  if (out.inputs.size() > spec.maxInputs) {
    throw UsageError(spec.maxInputs == 1 ? "only one input file is accepted"
                                         : "at most " + std::to_string(spec.maxInputs) +
                                               " input files are accepted");
  }
  return out;
}

worker::InputFile readInputFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw std::runtime_error("cannot read " + path.string() + ": it is a folder");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string() + ": " + std::strerror(errno));
  worker::InputFile file;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0) throw std::runtime_error("cannot read " + path.string());
  file.bytes.resize(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(file.bytes.data()), size);
  if (in.gcount() != size) throw std::runtime_error("cannot read " + path.string());
  file.name = path.filename().string();
  file.mediaType = std::string(image::mediaTypeFromFileName(file.name));
  return file;
}

std::vector<worker::InputFile> readInputFiles(const Arguments& arguments) {
  std::vector<worker::InputFile> files;
  for (const auto& path : arguments.inputs) files.push_back(readInputFile(path));
  return files;
}

std::filesystem::path writeOutput(const std::filesystem::path& folder, worker::OutputFile file,
                                  const std::filesystem::path& spoolFolder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw std::runtime_error("cannot create " + folder.string() + ": " + ec.message());
  const std::filesystem::path path = output::uniquePath(folder, output::bareFileName(file.name));
  if (!file.spoolPath.empty()) {
    // The spool file was private to the worker; the result gets the mode of any new file.
    worker::SpooledFile(spoolFolder, file.spoolPath.string()).moveTo(path, newFileMode());
  } else {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.bytes.data()),
              static_cast<std::streamsize>(file.bytes.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(path, ec);
      throw std::runtime_error("cannot write " + path.string());
    }
  }
  std::cout << path.string() << "\n" << std::flush;
  return path;
}

worker::CommandResult callCommand(std::string_view command, nlohmann::json args,
                                  std::vector<worker::InputFile> files) {
  worker::Frame request;
  request.header["command"] = std::string(command);
  request.header["args"] = std::move(args);
  auto metas = nlohmann::json::array();
  for (auto& file : files) {
    metas.push_back({{"name", file.name}, {"mediaType", file.mediaType}});
    request.parts.push_back(std::move(file.bytes));
  }
  request.header["files"] = std::move(metas);
  request.header["progress"] = false;  // a round trip per page for nothing
  worker::Frame reply = cliWorker().call(std::move(request));

  worker::CommandResult result;
  result.result = reply.header.value("result", nlohmann::json::object());
  const auto outputs = reply.header.value("outputs", nlohmann::json::array());
  std::size_t part = 0;
  for (const auto& meta : outputs) {
    const auto name = meta.find("name");
    const auto mediaType = meta.find("mediaType");
    const auto path = meta.find("path");
    if (!meta.is_object() || name == meta.end() || !name->is_string()) {
      throw std::runtime_error("the processing worker sent a malformed result");
    }
    worker::OutputFile out;
    out.name = name->get<std::string>();
    if (mediaType != meta.end() && mediaType->is_string()) out.mediaType = *mediaType;
    if (path != meta.end()) {
      if (!path->is_string())
        throw std::runtime_error("the processing worker sent a malformed result");
      out.spoolPath = path->get<std::string>();
    } else {
      if (part >= reply.parts.size())
        throw std::runtime_error("the processing worker sent a malformed result");
      out.bytes = std::move(reply.parts[part++]);
    }
    result.outputs.push_back(std::move(out));
  }
  return result;
}

nlohmann::json runCommand(std::string_view command, nlohmann::json args,
                          std::vector<worker::InputFile> files,
                          const std::filesystem::path& outputDir) {
  worker::CommandResult result = callCommand(command, std::move(args), std::move(files));
  writeOutputs(outputDir, std::move(result.outputs));
  return result.result;
}

void writeOutputs(const std::filesystem::path& outputDir, std::vector<worker::OutputFile> outputs) {
  for (auto& out : outputs) writeOutput(outputDir, std::move(out), cliWorker().spool());
}

}  // namespace tarnwick::cli
