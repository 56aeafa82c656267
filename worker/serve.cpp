#include "worker/serve.h"

#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/pdf/file_failure.h"
#include "core/pdf/pdf_encrypted_error.h"
#include "worker/failure_kind.h"
#include "worker/frame.h"
#include "worker/heap_return.h"
#include "worker/input_descriptor.h"
#include "worker/input_fault.h"
#include "worker/memory_budget.h"

namespace tarnwick::worker {
namespace {

CommandCall callFromFrame(Frame& frame) {
  CommandCall call;
  if (auto it = frame.header.find("args"); it != frame.header.end() && it->is_object()) {
    call.args = *it;
  }
  const auto files = frame.header.value("files", nlohmann::json::array());
  if (!files.is_array()) throw FrameError("call frame lists no files");
  std::size_t part = 0;
  for (const auto& meta : files) {
    InputFile file;
    const nlohmann::json* descriptor = nullptr;
    if (meta.is_object()) {
      file.name = meta.value("name", "");
      file.mediaType = meta.value("mediaType", "");
      if (auto it = meta.find("descriptor"); it != meta.end()) descriptor = &*it;
    }
    if (descriptor) {
      if (!descriptor->is_number_unsigned() ||
          descriptor->get<std::uint64_t>() >= frame.descriptors.size()) {
        throw FrameError("call frame names a file it does not carry");
      }
      file.bytes =
          readInputDescriptor(frame.descriptors[descriptor->get<std::size_t>()].get(), file.name);
    } else {
      if (part >= frame.parts.size()) throw FrameError("call frame lists more files than parts");
      file.bytes = std::move(frame.parts[part++]);
    }
    call.files.push_back(std::move(file));
  }
  if (part != frame.parts.size()) throw FrameError("call frame lists fewer files than parts");
  frame.descriptors.clear();
  return call;
}

// An output with a spool path sends the path and no part. Of outputs a (bytes), b (spooled) and c
// (bytes), the parts are a and c, so a reader takes the next part only for entries without "path".
Frame replyFrame(std::uint64_t id, CommandResult result) {
  Frame reply;
  reply.header["type"] = "reply";
  reply.header["id"] = id;
  reply.header["result"] = std::move(result.result);
  auto outputs = nlohmann::json::array();
  for (auto& out : result.outputs) {
    nlohmann::json meta = {{"name", out.name}, {"mediaType", out.mediaType}};
    if (!out.spoolPath.empty()) {
      meta["path"] = out.spoolPath.string();
    } else {
      reply.parts.push_back(std::move(out.bytes));
    }
    outputs.push_back(std::move(meta));
  }
  reply.header["outputs"] = std::move(outputs);
  return reply;
}

Frame errorFrame(std::uint64_t id, std::string message, FailureKind kind) {
  Frame frame;
  frame.header = {{"type", "error"},
                  {"id", id},
                  {"message", std::move(message)},
                  {"kind", failureKindName(kind)}};
  return frame;
}

// What kind of failure a caller may act on without reading the text: a password is needed
// or was wrong, or the arguments were refused; anything else a handler throws is about the
// file.
FailureKind failureKind(const std::exception& e) {
  if (dynamic_cast<const pdf::PdfEncryptedError*>(&e)) return FailureKind::Password;
  if (dynamic_cast<const std::invalid_argument*>(&e)) return FailureKind::Usage;
  return FailureKind::Input;
}

// A header field of the expected type, or the fallback: a hostile header must not throw
// outside the per-call error handling.
std::uint64_t callId(const nlohmann::json& header) {
  // A missing, negative or non-integer id becomes 0.
  auto it = header.find("id");
  return it != header.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

std::string commandName(const nlohmann::json& header) {
  auto it = header.find("command");
  return it != header.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The call being answered, for reportFatalError.
int currentFd = -1;
// Set only while a call is being answered. currentFd keeps its value between calls, so this is
// what tells whether there is anything to answer.
std::optional<std::uint64_t> currentCall;

}  // namespace

void reportFatalError(const std::string& message) {
  if (currentFd < 0 || !currentCall) return;
  try {
    writeFrame(currentFd, errorFrame(*currentCall, message, FailureKind::Internal));
  } catch (...) {
  }
  currentCall.reset();
}

int serve(int fd, const CommandTable& table) {
  for (;;) {
    std::optional<Frame> frame;
    try {
      frame = readFrame(fd, Descriptors::accept);
    } catch (const FrameError&) {
      return 2;
    }
    if (!frame) return 0;
    const std::uint64_t id = callId(frame->header);
    const std::string command = commandName(frame->header);
    currentFd = fd;
    currentCall = id;
    setCallInProgress(id);
    Frame answer;
    try {
      const CommandHandler* handler = table.find(command);
      if (!handler) throw std::invalid_argument(command + " not found");
      CommandCall call = callFromFrame(*frame);
      const auto wanted = frame->header.find("progress");
      if (wanted == frame->header.end() || *wanted != false)
        call.progress = [fd, id](const nlohmann::json& payload) {
          Frame progress;
          progress.header = {{"type", "progress"}, {"id", id}, {"payload", payload}};
          writeFrame(fd, std::move(progress));
        };
      answer = replyFrame(id, (*handler)(call));
    } catch (const FrameError&) {
      return 2;
    } catch (const std::bad_alloc&) {
      answer = errorFrame(id, memoryLimitSentence(), FailureKind::Limit);
    } catch (const nlohmann::json::exception&) {
      // A field of the wrong type in the call: the JSON library's own words mean nothing to
      // the caller's user.
      answer = errorFrame(id, "The processing call was malformed", FailureKind::Usage);
    } catch (const std::exception& e) {
      answer = errorFrame(id, e.what(), failureKind(e));
      // Which of the call's files the failure is about, when it says.
      if (const auto* about = dynamic_cast<const pdf::AboutFile*>(&e))
        answer.header["file"] = about->file();
    } catch (...) {
      answer = errorFrame(id, command + " failed", FailureKind::Internal);
    }
    currentCall.reset();
    clearCallInProgress();
    try {
      writeFrame(fd, std::move(answer));
    } catch (const FrameError&) {
      return 2;
    }
    // Once the answer is out: what the call freed goes back before the worker waits.
    frame.reset();
    returnFreeHeapPages();
  }
}

}  // namespace tarnwick::worker
