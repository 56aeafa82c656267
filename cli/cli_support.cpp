/*
 * Carries a subcommand from its argument strings to written files. Parsing yields options, inputs
 * and a target; the inputs are opened or read, packed with the JSON arguments into one frame and
 * sent to a child process, whose reply becomes the outputs written to the target. One object,
 * created on first use, owns the child and its spool folder, while the session holds the settings
 * and results these steps share. Parsing has to come before the first call, because the child
 * takes its time limit from the session when it is started.
 */
#include "cli/cli_support.h"

#include "worker/file_error_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "cli/cli_session.h"
#include "cli/interruption.h"
#include "cli/private_folders.h"
#include "cli/progress_bar.h"
#include "cli/standard_input.h"
#include "core/image/formats.h"
#include "worker/failure_kind.h"
#include "worker/frame.h"
#include "worker/input_descriptor.h"
#include "worker/structure_commands.h"
#include "worker/worker_process.h"

namespace tarnwick::cli {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The whole text must be a number: "12px" stops strtod early and gives nothing. errno is cleared
// first because strtod leaves an old value alone on success; 1e999 is refused through it, and the
// finite check catches "inf" and "nan", which strtod accepts.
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
    // The sweep runs before this run's own folder exists, so it cannot meet one of ours that is
    // not held yet.
    removeStalePrivateFolders(base);
    std::string pattern = base + "/" + std::string(kPrivateFolderPrefix) + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      throw std::runtime_error("cannot create a private folder: " + worker::fileErrorText(errno));
    }
    spool_ = pattern;
    interruptionRemovesFolder(spool_);
    lock_ = holdPrivateFolder(spool_);
    // The terminal gets the command's own lines only, not the worker's notes.
    ::setenv("TARNWICK_WORKER_QUIET", "1", 0);
  }
  // The child goes first, so that it is not still using the spool when the folder is deleted. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  ~CliWorker() {
    stopWorker();
    std::error_code ec;
    std::filesystem::remove_all(spool_, ec);
  }
  const std::filesystem::path& spool() const { return spool_; }
  worker::Frame call(worker::Frame request, const ProgressSink& onProgress) {
    // A structure command needs neither the image engine nor cairo: its worker starts in
    // half the time. One worker runs at a time; a call for the other kind replaces it.
    const bool structure =
        worker::isStructureCommand(request.header.value("command", std::string()));
    if (worker_ && structure != structureWorker_) stopWorker();
    // The time limit is read from the session here and stays with the child for the calls that
    // reuse it; a later change of the session's timeout would count from the next start.
    if (!worker_) {
      // No silence limit (a long page may say nothing for a while); the call's deadline is
      // --timeout's.
      worker_ = std::make_unique<worker::WorkerProcess>(
          structure ? worker::structureWorkerExecutable() : worker::workerExecutable(), spool_,
          worker::WorkerLimits{{}, session().timeout});
      structureWorker_ = structure;
      interruptionStopsWorker(worker_->pid());
    }
    try {
      return worker_->call(std::move(request), onProgress);
    } catch (const worker::WorkerFailure&) {
      // A child that failed this way is not used again: dropping it makes the next call start a
      // new one. Exceptions of other types leave it in place.
      stopWorker();
      throw;
    }
  }

 private:
  void stopWorker() {
    // The pid is withdrawn before the process object goes, so that an interruption in between does
    // not act on a number the system may already have given to another process.
    interruptionStopsWorker(-1);
    worker_.reset();
  }
  std::filesystem::path spool_;
  worker::FileDescriptor lock_;
  std::unique_ptr<worker::WorkerProcess> worker_;
  bool structureWorker_ = false;
};

CliWorker& cliWorker() {
  static CliWorker instance;
  return instance;
}

// An output comes either as a path or as bytes in the reply's parts, and part advances just for
// those without a path: with a (path), b and c, b takes parts[0] and c takes parts[1]. The bytes
// are moved out, so the reply is spent afterwards. A missing media type is tolerated, a missing
// name is not.
worker::CommandResult resultFromReply(worker::Frame& reply) {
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

}  // namespace

int exitStatusOf(const std::exception& failure) {
  if (dynamic_cast<const UsageError*>(&failure)) return kExitUsage;
  if (dynamic_cast<const PasswordError*>(&failure)) return kExitPassword;
  if (dynamic_cast<const NothingWritten*>(&failure)) return kExitNotSmaller;
  if (const auto* reported = dynamic_cast<const worker::WorkerReportedError*>(&failure)) {
    const auto kind = worker::failureKindNamed(reported->kind());
    if (kind == worker::FailureKind::Password) return kExitPassword;
    if (kind == worker::FailureKind::Usage) return kExitUsage;
  }
  return kExitFailed;
}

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

// Goes through double, so "1e3" is accepted as 1000 and "2.5" is refused. The bound of 1e15 lies
// below 2^53 (about 9e15), where a double still holds whole numbers exactly, and it keeps the cast
// from overflowing.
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
  std::string output;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty string and a lone dash count as inputs. After "--" everything does, so a file whose
    // name begins with a dash can be given there.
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
    // Just the long form is split, at the first equals sign: "--name=a=b" gives the value "a=b",
    // while "-o=dir" stays whole and ends as an unknown option.
    if (auto eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    auto takeValue = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      // Advancing i keeps the loop from reading the value again as an argument. The value is taken
      // whatever it looks like, so an option followed by -90 gets "-90".
      return args[++i];
    };
    if (name == "-o" || name == "--output") {
      output = takeValue();
      // An empty text is how the checks after the loop recognize that no output was given, so
      // "--output=" has to be refused here.
      if (output.empty()) throw UsageError(name + " needs a folder, a file name or -");
    } else if (name == "--quiet" || name == "--json") {
      if (inlineValue) throw UsageError(name + " takes no value");
      (name == "--quiet" ? session().quiet : session().json) = true;
    } else if (name == "--timeout") {
      setTimeout(takeValue());
    } else if (contains(spec.valueOptions, name)) {
      // A repeated option overwrites its earlier value: the last one counts.
      out.values[name] = takeValue();
    } else if (contains(spec.flagOptions, name)) {
      if (inlineValue) throw UsageError(name + " takes no value");
      out.flags.insert(name);
    } else {
      throw UsageError("unknown option " + name);
    }
  }
  if (spec.needsOutput && output.empty())
    throw UsageError("-o is required (a folder, a file name or - for standard output)");
  if (!spec.needsOutput && !output.empty()) throw UsageError("this command writes no file: no -o");
  out.output = outputTarget(output);
  if (out.output.kind == OutputTarget::Kind::StandardOutput) {
    if (session().json) throw UsageError("-o - and --json both need standard output");
    session().stdoutIsOutput = true;
  }
  if (std::count(out.inputs.begin(), out.inputs.end(), "-") > 1)
    throw UsageError("standard input (-) can be read only once");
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

worker::InputFile readInputFile(const std::string& name) {
  if (name == "-") return readStandardInput();
  const std::filesystem::path path = name;
  // A device could be read forever (/dev/zero) or block on opening: refused before either.
  // Pipes and standard input are read, within the 2 GiB a file may have.
  if (struct stat named{};
      ::stat(path.c_str(), &named) == 0 &&
      (S_ISCHR(named.st_mode) || S_ISBLK(named.st_mode) || S_ISSOCK(named.st_mode))) {
    throw std::runtime_error("cannot read " + path.string() +
                             ": it is a device, not a file (use - to read standard input)");
  }
  // A name that stat could not resolve gets here too, and the errno of open supplies the message.
  // O_CLOEXEC closes the descriptor in programs this process executes; the worker receives it
  // through the frame instead.
  auto opened = std::make_shared<const worker::FileDescriptor>(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (opened->get() < 0) {
    throw std::runtime_error("cannot read " + path.string() + ": " + worker::fileErrorText(errno));
  }
  struct stat st {};
  if (::fstat(opened->get(), &st) != 0) {
    throw std::runtime_error("cannot read " + path.string() + ": " + worker::fileErrorText(errno));
  }
  // Opening a folder for reading succeeds, so it has to be told apart here, before anything tries
  // to read it.
  if (S_ISDIR(st.st_mode))
    throw std::runtime_error("cannot read " + path.string() + ": it is a folder");

  worker::InputFile file;
  file.name = path.filename().string();
  file.mediaType = std::string(image::mediaTypeFromFileName(file.name));
  // A plain file goes to the worker open, which reads it itself: no copy through this
  // process. A pipe is read here, as standard input is.
  if (S_ISREG(st.st_mode)) {
    file.descriptor = std::move(opened);
  } else {
    file.bytes = worker::readAll(opened->get(), path.string());
  }
  return file;
}

std::vector<worker::InputFile> readInputFiles(const Arguments& arguments) {
  std::vector<worker::InputFile> files;
  // Counts the inputs that hold a descriptor; those already read into bytes are passed over by the
  // short circuit and do not use up the limit.
  std::size_t open = 0;
  for (const auto& path : arguments.inputs) {
    worker::InputFile file = readInputFile(path);
    // One call sends at most a frame's descriptors; the files past them go as bytes anyway,
    // so they are read now and closed: thousands of inputs stay within the descriptor limit.
    if (file.descriptor && ++open > worker::kMaxFrameDescriptors) {
      file.bytes = worker::readAll(file.descriptor->get(), path);
      file.descriptor.reset();
    }
    files.push_back(std::move(file));
  }
  return files;
}

worker::CommandResult callCommand(std::string_view command, nlohmann::json args,
                                  std::vector<worker::InputFile> files,
                                  const ProgressSink& onProgress) {
  worker::Frame request;
  request.header["command"] = std::string(command);
  request.header["args"] = std::move(args);
  auto metas = nlohmann::json::array();
  for (auto& file : files) {
    nlohmann::json meta = {{"name", file.name}, {"mediaType", file.mediaType}};
    // The number stored is the index the descriptor is about to get. For a plain file, a pipe and
    // another plain file, the metas hold descriptor 0, none and descriptor 1, and the pipe's bytes
    // are parts[0]. Files without an index must therefore stay in the order of their parts.
    if (file.descriptor && request.descriptors.size() < worker::kMaxFrameDescriptors) {
      meta["descriptor"] = request.descriptors.size();
      // The frame gets a duplicate of its own, because the InputFile's descriptor is shared and
      // const and cannot be given away. A failed fcntl stores -1, which the next check turns into
      // an error.
      request.descriptors.emplace_back(::fcntl(file.descriptor->get(), F_DUPFD_CLOEXEC, 0));
      if (request.descriptors.back().get() < 0) {
        throw std::runtime_error("cannot read " + file.name + ": " + worker::fileErrorText(errno));
      }
    } else {
      request.parts.push_back(file.descriptor ? worker::readAll(file.descriptor->get(), file.name)
                                              : file.bytes.release());
    }
    metas.push_back(std::move(meta));
  }
  request.header["files"] = std::move(metas);
  std::unique_ptr<ProgressBar> bar;
  if (!session().quiet && ::isatty(STDERR_FILENO)) {
    bar = std::make_unique<ProgressBar>(session().command);
  }
  ProgressSink sink;
  if (bar || onProgress) {
    sink = [&](const nlohmann::json& payload) {
      if (onProgress) onProgress(payload);
      if (bar) bar->update(payload);
    };
  } else {
    request.header["progress"] = false;  // a round trip per page for nothing
  }
  worker::Frame reply = cliWorker().call(std::move(request), sink);
  return resultFromReply(reply);
}

void writeResult(const OutputTarget& target, worker::CommandResult result) {
  // Writing comes first: if it throws, the result is not recorded for the JSON report.
  writeOutputs(target, std::move(result.outputs), cliWorker().spool());
  session().results.push_back(std::move(result.result));
}

nlohmann::json runCommand(std::string_view command, nlohmann::json args,
                          std::vector<worker::InputFile> files, const OutputTarget& target) {
  worker::CommandResult result = callCommand(command, std::move(args), std::move(files));
  // Copied, because the call below moves the result into the session.
  const nlohmann::json answer = result.result;
  writeResult(target, std::move(result));
  return answer;
}

}  // namespace tarnwick::cli
