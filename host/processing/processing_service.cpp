#include "host/processing/processing_service.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "host/processing/worker_process.h"

namespace tarnwick::host {
namespace {

std::string requireId(const nlohmann::json& args) {
  auto it = args.find("id");
  if (it == args.end() || !it->is_string()) throw IpcError("missing output id");
  return it->get<std::string>();
}

// A spooled output must be a plain file the worker made in its spool folder; anything else
// (a path elsewhere, a link) is refused so a compromised worker cannot make the host move or
// read arbitrary files.
bool isSpoolFile(const std::filesystem::path& folder, const std::string& path) {
  std::filesystem::path p(path);
  if (!p.is_absolute() || p.lexically_normal().parent_path() != folder.lexically_normal()) {
    return false;
  }
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

}  // namespace

std::chrono::milliseconds workerSilenceLimit() {
  if (const char* ms = std::getenv("TARNWICK_WORKER_TIMEOUT_MS"); ms && *ms) {
    long value = std::strtol(ms, nullptr, 10);
    if (value > 0) return std::chrono::milliseconds(value);
  }
  return std::chrono::seconds(120);
}

ProcessingService::ProcessingService(ProcessingSettings settings, DownloadNames& names)
    : settings_(std::move(settings)), names_(names) {}

ProcessingService::~ProcessingService() {
  std::lock_guard lock(callMutex_);
  worker_.reset();
}

WorkerProcess& ProcessingService::ensureWorker() {
  if (!worker_) {
    worker_ = std::make_unique<WorkerProcess>(settings_.workerExecutable, outputs_.spoolFolder(),
                                              settings_.silence);
    workerPid_ = worker_->pid();
  }
  return *worker_;
}

int ProcessingService::workerPid() {
  std::lock_guard lock(callMutex_);
  return worker_ ? worker_->pid() : -1;
}

void ProcessingService::stopWorker() {
  const int pid = workerPid_.exchange(-1);
  if (pid > 0) ::kill(pid, SIGKILL);  // the call in progress sees the end of the stream
}

void ProcessingService::prepare() {
  std::lock_guard lock(callMutex_);
  ensureWorker();
}

nlohmann::json ProcessingService::forward(const IpcRequest& request, CommandContext& context) {
  std::shared_ptr<Channel> progress;
  if (auto it = request.args.find("onProgress"); it != request.args.end()) {
    progress = context.channel(*it);
  }
  worker::Frame call;
  call.header["command"] = request.command;
  call.header["args"] = request.args;
  auto files = nlohmann::json::array();
  for (const auto& file : request.files) {
    files.push_back({{"name", file.name}, {"mediaType", file.mediaType}});
    call.parts.push_back(file.bytes);
  }
  call.header["files"] = std::move(files);

  worker::Frame reply;
  {
    std::lock_guard lock(callMutex_);
    try {
      reply = ensureWorker().call(std::move(call), [&](const nlohmann::json& payload) {
        if (progress) progress->send(payload);
      });
    } catch (const WorkerFailure&) {
      worker_.reset();  // the next call starts a fresh worker
      workerPid_ = -1;
      throw;
    }
  }

  const auto spool = outputs_.spoolFolder();
  auto metas = reply.header.value("outputs", nlohmann::json::array());
  if (!metas.is_array()) metas = nlohmann::json::array();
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
        if (!path.is_string() || !isSpoolFile(spool, path.get<std::string>())) {
          throw IpcError("the processing worker sent a result outside its spool folder");
        }
        id = outputs_.addFile(name, mediaType, path.get<std::string>());
      } else {
        if (part >= reply.parts.size())
          throw IpcError("the processing worker sent a malformed result");
        id = outputs_.addBytes(name, mediaType, std::move(reply.parts[part++]));
      }
      kept.push_back(id);
      auto stored = outputs_.get(id);
      outputs.push_back(
          {{"id", id}, {"name", name}, {"mediaType", mediaType}, {"size", stored->size}});
    }
  } catch (...) {
    outputs_.release(kept);
    throw;
  }
  return {{"result", reply.header.value("result", nlohmann::json::object())}, {"outputs", outputs}};
}

nlohmann::json ProcessingService::save(const nlohmann::json& args) {
  const std::string id = requireId(args);
  auto output = outputs_.get(id);
  if (!output) throw IpcError("no result with id " + id);
  std::string name = output->name;
  if (auto it = args.find("name");
      it != args.end() && it->is_string() && !it->get<std::string>().empty()) {
    name = it->get<std::string>();
  }
  const std::string written = names_.saveNew(settings_.downloadFolder(), name, [&](int fd) {
    if (output->file.empty()) {
      writeAllBytes(fd, output->bytes);
      return;
    }
    int in = ::open(output->file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("the result file is missing");
    std::vector<std::uint8_t> buf(1 << 20);
    for (;;) {
      ssize_t n = ::read(in, buf.data(), buf.size());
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
  return {{"name", written}};
}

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
    if (id.is_string()) ids.push_back(id.get<std::string>());
  }
  outputs_.release(ids);
}

void ProcessingService::registerCommands(CommandRegistry& registry,
                                         const std::vector<std::string>& workerCommands) {
  for (const auto& name : workerCommands) {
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
                 return nullptr;
               });
  registry.add("plugin:processing|prepare", HandlerThread::Background,
               [this](const IpcRequest&, CommandContext&) -> nlohmann::json {
                 prepare();
                 return nullptr;
               });
}

}  // namespace tarnwick::host
