/*
 * Runs the page's processing commands in worker processes and keeps their outputs in the host
 * until they are saved or released. forward picks the quick or the main slot, sends the request
 * with its files, and turns the reply's outputs into store entries whose ids the page can pass to
 * save, read and release. A slot's mutex is held for the whole call, so calls in one slot run one
 * after another while the other slot stays free. Workers start when first needed and are replaced
 * after a WorkerFailure; stopWorker reaches them through the slot's pid without that mutex.
 */
#include "host/processing/processing_service.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <optional>

#include "worker/command_declarations.h"
#include "worker/failure_kind.h"
#include "worker/sealed_memory_file.h"
#include "worker/spooled_file.h"
#include "worker/worker_process.h"

namespace tarnwick::host {
namespace {

// find gives end() for a value that is not an object, so null or array arguments end in the same
// error as a missing id.
std::string requireId(const nlohmann::json& args) {
  auto it = args.find("id");
  if (it == args.end() || !it->is_string()) throw IpcError("missing output id");
  return it->get<std::string>();
}

// Unset, empty, non-numeric, zero and negative values all give the fallback. strtol stops at the
// first character that is not part of the number, so "1500ms" counts as 1500 and "abc" as 0.
std::chrono::milliseconds millisecondsSetting(const char* name,
                                              std::chrono::milliseconds fallback) {
  if (const char* ms = std::getenv(name); ms && *ms) {
    long value = std::strtol(ms, nullptr, 10);
    if (value > 0) return std::chrono::milliseconds(value);
  }
  return fallback;
}

// Everything in the folder goes: kept outputs have already been moved out of it.
void emptyFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // A folder that cannot be opened gives an empty loop, and a failed removal does not keep the
  // remaining entries from being tried.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace

std::chrono::milliseconds workerSilenceLimit() {
  return millisecondsSetting("TARNWICK_WORKER_TIMEOUT_MS", std::chrono::seconds(120));
}

std::chrono::milliseconds callDeadline() {
  return millisecondsSetting("TARNWICK_CALL_DEADLINE_MS", std::chrono::minutes(10));
}

// A command without a declaration is not quick, so forward sends it to the main slot.
bool isQuickCommand(std::string_view command) {
  const worker::CommandDeclaration* declaration = worker::findDeclaration(command);
  return declaration && declaration->lane == worker::Lane::Quick;
}

ProcessingService::Slot::Slot(std::string slotName) : name(std::move(slotName)) {}
ProcessingService::Slot::~Slot() = default;

ProcessingService::ProcessingService(ProcessingSettings settings, DownloadNames& names)
    : settings_(std::move(settings)), names_(names) {}

ProcessingService::~ProcessingService() {
  // Taking the mutex waits for a call still running in the slot, so its worker is not destroyed
  // under it.
  for (Slot* slot : {&main_, &quick_}) {
    std::lock_guard lock(slot->mutex);
    slot->worker.reset();
  }
}

// The subfolder carries the slot's name, which lets replaceWorker empty it without touching the
// spool of a slot with another name. An existing folder is no error.
std::filesystem::path ProcessingService::spoolOf(const Slot& slot) {
  auto dir = outputs_.spoolFolder() / slot.name;
  std::error_code ec;
  std::filesystem::create_directory(dir, ec);
  ::chmod(dir.c_str(), 0700);
  return dir;
}

// The caller must hold the slot's mutex, and the reference is good only until replaceWorker or the
// destructor resets the worker.
worker::WorkerProcess& ProcessingService::ensureWorker(Slot& slot) {
  if (!slot.worker) {
    slot.worker = std::make_unique<worker::WorkerProcess>(
        settings_.workerExecutable, spoolOf(slot),
        worker::WorkerLimits{settings_.silence, settings_.deadline});
    // Copied out of the worker so that stopWorker can read it without the mutex that guards
    // slot.worker.
    slot.pid = slot.worker->pid();
  }
  return *slot.worker;
}

// Needs the slot's mutex. Outputs of the failed call never reached the store, so nothing refers to
// the files left in the spool folder.
void ProcessingService::replaceWorker(Slot& slot) {
  slot.worker.reset();  // the next call starts a fresh worker
  slot.pid = -1;
  emptyFolder(spoolOf(slot));
}

int ProcessingService::pidOf(Slot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.worker ? slot.worker->pid() : -1;
}

int ProcessingService::workerPid() { return pidOf(main_); }
int ProcessingService::quickWorkerPid() { return pidOf(quick_); }

void ProcessingService::stopWorker() {
  for (Slot* slot : {&main_, &quick_}) {
    // The mutex is not taken, because forward holds it until the very call to be stopped has
    // ended. The exchange keeps a second stopWorker from signalling the same pid again, and the
    // test keeps -1 from kill, where it would address every process the host may signal.
    const int pid = slot->pid.exchange(-1);
    if (pid > 0) ::kill(pid, SIGKILL);  // the call in progress sees the end of the stream
  }
}

// Starts the main worker ahead of the first call; the quick one still waits for its first command.
void ProcessingService::prepare() {
  std::lock_guard lock(main_.mutex);
  ensureWorker(main_);
}

nlohmann::json ProcessingService::forward(const IpcRequest& request, CommandContext& context) {
  std::shared_ptr<Channel> progress;
  if (auto it = request.args.find("onProgress"); it != request.args.end()) {
    progress = context.channel(*it);
  }
  // "save": true is the host's own: the outputs go straight into Downloads and are let go.
  nlohmann::json args = request.args;
  bool saveOutputs = false;
  if (args.is_object()) {
    if (auto it = args.find("save"); it != args.end()) {
      // Checked before the worker is involved, so a wrong type fails without any processing.
      if (!it->is_boolean()) throw IpcError("\"save\" must be true or false");
      saveOutputs = it->get<bool>();
      args.erase(it);
    }
  }
  worker::Frame call;
  call.header["command"] = request.command;
  call.header["args"] = std::move(args);
  auto files = nlohmann::json::array();
  for (const auto& file : request.files) {
    nlohmann::json meta = {{"name", file.name}, {"mediaType", file.mediaType}};
    // Large files go as descriptors while the frame has room for them, the others as inline parts.
    // The index is taken before the push, so large, small, large gives descriptor 0, no
    // descriptor, descriptor 1, with the small file as the only part.
    if (file.bytes.size() >= worker::kSealedFileMinimumBytes &&
        call.descriptors.size() < worker::kMaxFrameDescriptors) {
      meta["descriptor"] = call.descriptors.size();
      call.descriptors.push_back(worker::sealedMemoryFile(file.bytes));
    } else {
      call.parts.push_back(file.bytes);
    }
    files.push_back(std::move(meta));
  }
  call.header["files"] = std::move(files);

  Slot& slot = isQuickCommand(request.command) ? quick_ : main_;
  // Held until forward returns, which covers ensureWorker, replaceWorker and the collecting of
  // spooled outputs; a following call in this slot cannot reach the folder before that.
  std::lock_guard lock(slot.mutex);
  worker::Frame reply;
  try {
    reply = ensureWorker(slot).call(std::move(call), [&](const nlohmann::json& payload) {
      if (progress) progress->send(payload);
    });
  } catch (const worker::WorkerFailure& e) {
    // Here the worker itself is given up. In the next branch it has answered with an error, so it
    // stays for the following call.
    replaceWorker(slot);
    throw KindedFailure(
        std::string(worker::failureKindName(e.overran() ? worker::FailureKind::Deadline
                                                        : worker::FailureKind::Internal)),
        e.what());
  } catch (const worker::WorkerReportedError& e) {
    // The worker's own kind, when it names one this build knows.
    const auto kind = worker::failureKindNamed(e.kind());
    // A kind this build does not know is reported as Input.
    throw KindedFailure(
        std::string(worker::failureKindName(kind.value_or(worker::FailureKind::Input))), e.what(),
        e.file());
  }

  const auto spool = spoolOf(slot);
  auto metas = reply.header.value("outputs", nlohmann::json::array());
  if (!metas.is_array()) metas = nlohmann::json::array();
  // Inline outputs carry no index: each one without a path takes the next part. For path, inline,
  // inline the last two get parts 0 and 1.
  std::size_t part = 0;
  auto outputs = nlohmann::json::array();
  std::vector<std::string> kept;
  try {
    for (const auto& meta : metas) {
      if (!meta.is_object()) throw IpcError("the processing worker sent a malformed result");
      const std::string name = meta.value("name", "output");
      const std::string mediaType = meta.value("mediaType", "application/octet-stream");
      std::string id;
      if (meta.contains("path")) {
        const auto& path = meta["path"];
        if (!path.is_string()) throw IpcError("the processing worker sent a malformed result");
        std::optional<worker::SpooledFile> file;
        try {
          file.emplace(spool, path.get<std::string>());
        } catch (const std::runtime_error& e) {
          throw IpcError(e.what());
        }
        id = outputs_.addFile(name, mediaType, *file);
      } else {
        if (part >= reply.parts.size())
          throw IpcError("the processing worker sent a malformed result");
        id = outputs_.addBytes(name, mediaType, std::move(reply.parts[part++]));
      }
      // Noted at once, so that a malformed later entry releases this one too; the page would never
      // learn its id.
      kept.push_back(id);
      auto stored = outputs_.get(id);
      // The size is the store's own figure, not one claimed in the worker's reply.
      outputs.push_back(
          {{"id", id}, {"name", name}, {"mediaType", mediaType}, {"size", stored->size}});
    }
  } catch (...) {
    outputs_.release(kept);
    throw;
  }
  if (saveOutputs) {
    // Each under its own name (made free in Downloads); the reply names what was written.
    try {
      // If the second of three saves fails, the first file stays in the download folder, yet all
      // three ids are released and the page gets the error.
      for (std::size_t i = 0; i < kept.size(); ++i) {
        outputs[i]["name"] = saveKept(kept[i], outputs[i]["name"].get<std::string>());
        outputs[i]["saved"] = true;
        // The ids are released right after the loop, so the reply must not offer them.
        outputs[i].erase("id");
      }
    } catch (...) {
      outputs_.release(kept);
      throw;
    }
    outputs_.release(kept);
  }
  return {{"result", reply.header.value("result", nlohmann::json::object())}, {"outputs", outputs}};
}

nlohmann::json ProcessingService::save(const nlohmann::json& args) {
  const std::string id = requireId(args);
  std::string name;
  // A missing, empty or non-string name stays empty here, and saveKept then uses the stored one.
  if (auto it = args.find("name");
      it != args.end() && it->is_string() && !it->get<std::string>().empty()) {
    name = it->get<std::string>();
  }
  bool release = false;
  if (auto it = args.find("release"); it != args.end() && it->is_boolean()) release = *it;
  std::string written;
  try {
    written = saveKept(id, name);
  } catch (...) {
    // A requested release also happens when the save fails, so the page cannot try again with this
    // id.
    if (release) outputs_.release({id});
    throw;
  }
  // Saved for good: the page need not send a release of its own.
  if (release) outputs_.release({id});
  return {{"name", written}};
}

std::string ProcessingService::saveKept(const std::string& id, std::string name) {
  // The shared pointer keeps the entry alive through the write, even if the page releases the id
  // meanwhile.
  auto output = outputs_.get(id);
  if (!output) throw IpcError("no result with id " + id);
  if (name.empty()) name = output->name;
  return names_.saveNew(settings_.downloadFolder(), name, [&](int fd) {
    if (output->file.empty()) {
      writeAllBytes(fd, output->bytes);
      return;
    }
    int in = ::open(output->file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("the result file is missing");
    // Copying in pieces of at most 1 MiB (1 << 20 bytes) avoids loading a large spooled result
    // whole.
    std::vector<std::uint8_t> buf(1 << 20);
    for (;;) {
      ssize_t n = ::read(in, buf.data(), buf.size());
      // A read interrupted by a signal before it got data is repeated, not treated as a failure.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(in);
        throw std::runtime_error("cannot read the result file");
      }
      if (n == 0) break;
      writeAllBytes(fd, {buf.data(), static_cast<std::size_t>(n)});
    }
    ::close(in);
  });
}

// Leaves the output in the store, so the page can read it again until it is released.
std::vector<std::uint8_t> ProcessingService::read(const nlohmann::json& args) {
  const std::string id = requireId(args);
  auto output = outputs_.get(id);
  if (!output) throw IpcError("no result with id " + id);
  return OutputStore::readAll(*output);
}

void ProcessingService::release(const nlohmann::json& args) {
  auto it = args.find("ids");
  if (it == args.end() || !it->is_array()) throw IpcError("missing ids");
  std::vector<std::string> ids;
  for (const auto& id : *it) {
    // Entries that are not strings are skipped, and the remaining ids are still released.
    if (id.is_string()) ids.push_back(id.get<std::string>());
  }
  outputs_.release(ids);
}

void ProcessingService::registerCommands(CommandRegistry& registry,
                                         const std::vector<std::string>& workerCommands) {
  for (const auto& name : workerCommands) {
    // All worker commands share forward, which tells them apart by request.command. It may block
    // on the slot and the worker for the length of a call, hence the background thread.
    registry.add(name, HandlerThread::Background,
                 [this](const IpcRequest& req, CommandContext& ctx) { return forward(req, ctx); });
  }
  registry.add("plugin:processing|save", HandlerThread::Background,
               [this](const IpcRequest& req, CommandContext&) { return save(req.args); });
  registry.addBytes("plugin:processing|read", HandlerThread::Background,
                    [this](const IpcRequest& req, CommandContext&) { return read(req.args); });
  registry.add("plugin:processing|release", HandlerThread::Background,
               [this](const IpcRequest& req, CommandContext&) -> nlohmann::json {
                 release(req.args);
                 // With the declared return type this becomes a JSON null, as release has no
                 // result of its own.
                 return nullptr;
               });
  registry.add("plugin:processing|prepare", HandlerThread::Background,
               [this](const IpcRequest&, CommandContext&) -> nlohmann::json {
                 prepare();
                 return nullptr;
               });
}

}  // namespace tarnwick::host
