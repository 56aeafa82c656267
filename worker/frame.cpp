/*
 * Writes, reads and decodes length-prefixed frames. writeFrame sets the header's "parts" from the
 * real sizes; readFrame and decodeFrame share parseHeader and partLengths, so a stream and a
 * buffer in memory meet the same header checks. Sizes are compared with their limits before the
 * bytes they cover are read. No state is kept between calls, and after an error in mid-frame the
 * stream's position is lost, so the next read would not start at a frame.
 */
#include "worker/frame.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tarnwick::worker {
namespace {

void writeAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE error here instead of a SIGPIPE, which by default
    // ends the process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    // send() works only on sockets; a pipe or plain file answers ENOTSOCK and is written with
    // write().
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FrameError(std::string("frame write failed: ") + std::strerror(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Returns the number of bytes read; less than size only at end of stream.
std::size_t readUpTo(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FrameError(std::string("frame read failed: ") + std::strerror(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Sends the first bytes of a frame with its descriptors attached, then the rest as usual.
void writeWithDescriptors(int fd, const std::uint8_t* data, std::size_t size,
                          const std::vector<FileDescriptor>& descriptors) {
  // The receiver's control buffer has room for this many, so a larger set would be cut off there.
  if (descriptors.size() > kMaxFrameDescriptors) throw FrameError("frame carries too many files");
  std::vector<char> control(CMSG_SPACE(sizeof(int) * descriptors.size()));
  iovec io{const_cast<std::uint8_t*>(data), size};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counts: for one descriptor on 64-bit
  // Linux, 20 bytes against 24.
  header->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
  int* slots = reinterpret_cast<int*>(CMSG_DATA(header));
  for (std::size_t i = 0; i < descriptors.size(); ++i) slots[i] = descriptors[i].get();
  ssize_t n;
  do {
    n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw FrameError(std::string("frame write failed: ") + std::strerror(errno));
  // The descriptors went with the first bytes sent. After a short send the rest must go without
  // them, or the receiver would get them twice.
  writeAll(fd, data + n, size - static_cast<std::size_t>(n));
}

// Reads up to size bytes, keeping the descriptors that arrive with them.
std::size_t readUpToWithDescriptors(int fd, std::uint8_t* data, std::size_t size,
                                    std::vector<FileDescriptor>& descriptors) {
  std::vector<char> control(CMSG_SPACE(sizeof(int) * kMaxFrameDescriptors));
  iovec io{data, size};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t n;
  do {
    // Close-on-exec is set as the descriptors arrive, so a process started by another thread at
    // that moment cannot inherit them.
    n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  // Something other than a socket cannot carry descriptors, so a plain read gives the whole
  // answer.
  if (n < 0 && errno == ENOTSOCK) return readUpTo(fd, data, size);
  if (n < 0) throw FrameError(std::string("frame read failed: ") + std::strerror(errno));
  for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h)) {
    if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
    // The length includes the control header: on 64-bit Linux 24 - 16 = 8 bytes, which is two
    // descriptors.
    const std::size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    const int* slots = reinterpret_cast<const int*>(CMSG_DATA(h));
    for (std::size_t i = 0; i < count; ++i) descriptors.emplace_back(slots[i]);
  }
  // Tested after the loop, when the descriptors that did arrive have owners and are closed as the
  // exception unwinds.
  if (message.msg_flags & MSG_CTRUNC) throw FrameError("frame carries too many files");
  const auto got = static_cast<std::size_t>(n);
  // Zero is end of stream and is returned as it is. A short read is topped up: with 1 of 4 bytes
  // here, readUpTo fetches the other 3.
  return n == 0 || got == size ? got : got + readUpTo(fd, data + got, size - got);
}

void readExactly(int fd, std::uint8_t* data, std::size_t size) {
  if (readUpTo(fd, data, size) != size) throw FrameError("frame truncated");
}

// A part of the declared size. Address space is reserved up front (up to 256 MiB, which
// commits no memory), but pages are filled only as bytes arrive, 4 MiB at a time: a header
// that declares more than the peer sends costs nothing.
std::vector<std::uint8_t> readPart(int fd, std::uint64_t size) {
  constexpr std::uint64_t kReserve = 256u << 20;
  constexpr std::size_t kChunk = 4u << 20;
  std::vector<std::uint8_t> part;
  part.reserve(static_cast<std::size_t>(std::min(size, kReserve)));
  while (part.size() < size) {
    const std::size_t have = part.size();
    // A 10 MiB part is filled up to 4, then 8, then 10 MiB.
    const auto next = static_cast<std::size_t>(std::min<std::uint64_t>(size, have + kChunk));
    // Reached only by parts over 256 MiB. Doubling keeps the copying down, and the cap avoids
    // reserving past the declared size: a 1 GiB part goes from 256 to 512 to 1024 MiB.
    if (next > part.capacity()) {
      part.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, part.capacity() * 2)));
    }
    part.resize(next);
    readExactly(fd, part.data() + have, next - have);
  }
  return part;
}

// The low byte comes first whatever the machine's own order: 2c 01 00 00 is 44 + 256 = 300.
std::uint32_t decodeLength(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Bracket depth outside strings, up to the first place it passes the limit.
bool nestedTooDeep(const std::uint8_t* data, std::size_t size) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t c = data[i];
    if (inString) {
      if (c == '\\') {
        // Steps over the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The 64th open bracket passes and the 65th is refused, before the parser has built
      // anything.
      if (++depth > kMaxHeaderDepth) return true;
    } else if (c == ']' || c == '}') {
      // Surplus closing brackets can take the depth below zero; the parser then refuses the text
      // as invalid JSON.
      --depth;
    }
  }
  return false;
}

nlohmann::json parseHeader(const std::uint8_t* data, std::size_t size) {
  if (nestedTooDeep(data, size)) throw FrameError("frame header is nested too deeply");
  // With exceptions turned off, broken JSON comes back as a discarded value and so leaves here as
  // a FrameError.
  nlohmann::json header = nlohmann::json::parse(data, data + size, nullptr, false);
  if (header.is_discarded() || !header.is_object())
    throw FrameError("frame header is not a JSON object");
  return header;
}

// The part lengths the header declares, checked against the overall limit.
std::vector<std::uint64_t> partLengths(const nlohmann::json& header) {
  std::vector<std::uint64_t> lengths;
  auto it = header.find("parts");
  if (it == header.end()) return lengths;
  if (!it->is_array()) throw FrameError("frame parts is not an array");
  std::uint64_t total = 0;
  for (const auto& v : *it) {
    // The parser stores negative numbers and fractions as other types, so both are refused here.
    if (!v.is_number_unsigned()) throw FrameError("frame part length is not a count");
    std::uint64_t n = v.get<std::uint64_t>();
    // n is tested alone first because a value near 2^64 would make total + n wrap round to a small
    // sum.
    if (n > kMaxPartsBytes || total + n > kMaxPartsBytes) throw FrameError("frame parts too large");
    total += n;
    lengths.push_back(n);
  }
  return lengths;
}

}  // namespace

// Owns the frame, so its descriptors are closed on this side when the call ends; the receiver's
// copies stay open.
void writeFrame(int fd, Frame frame) {
  auto parts = nlohmann::json::array();
  for (const auto& p : frame.parts) parts.push_back(p.size());
  frame.header["parts"] = std::move(parts);
  // Invalid UTF-8 in a string is replaced; the default handler would throw a JSON error that is
  // not a FrameError.
  std::string text = frame.header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Nothing has been sent yet, so a refusal here leaves the stream usable.
  if (text.size() > kMaxHeaderBytes) throw FrameError("frame header too large");
  // Length and header in one write: small frames (progress) cost one system call.
  const std::uint32_t n = static_cast<std::uint32_t>(text.size());
  text.insert(
      0, {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char((n >> 24) & 0xff)});
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (frame.descriptors.empty()) {
    writeAll(fd, bytes, text.size());
  } else {
    writeWithDescriptors(fd, bytes, text.size(), frame.descriptors);
  }
  for (const auto& p : frame.parts) writeAll(fd, p.data(), p.size());
}

std::optional<Frame> readFrame(int fd, Descriptors descriptors) {
  std::uint8_t prefix[4];
  std::vector<FileDescriptor> received;
  std::size_t got = descriptors == Descriptors::accept
                        ? readUpToWithDescriptors(fd, prefix, 4, received)
                        : readUpTo(fd, prefix, 4);
  // No bytes at all means that the peer closed between frames; one to three bytes mean that it
  // stopped inside a prefix.
  if (got == 0) return std::nullopt;
  if (got != 4) throw FrameError("frame truncated");
  std::uint32_t headerSize = decodeLength(prefix);
  if (headerSize > kMaxHeaderBytes) throw FrameError("frame header too large");
  std::vector<std::uint8_t> headerBytes(headerSize);
  readExactly(fd, headerBytes.data(), headerSize);
  Frame frame;
  frame.descriptors = std::move(received);
  frame.header = parseHeader(headerBytes.data(), headerBytes.size());
  for (std::uint64_t n : partLengths(frame.header)) frame.parts.push_back(readPart(fd, n));
  return frame;
}

Frame decodeFrame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) throw FrameError("frame truncated");
  std::uint32_t headerSize = decodeLength(bytes.data());
  // The subtraction cannot wrap, as input under four bytes has already been refused.
  if (headerSize > kMaxHeaderBytes || headerSize > bytes.size() - 4)
    throw FrameError("frame truncated");
  Frame frame;
  frame.header = parseHeader(bytes.data() + 4, headerSize);
  std::size_t offset = 4 + std::size_t(headerSize);
  for (std::uint64_t n : partLengths(frame.header)) {
    if (n > bytes.size() - offset) throw FrameError("frame truncated");
    frame.parts.emplace_back(bytes.begin() + offset, bytes.begin() + offset + n);
    offset += n;
  }
  // readFrame leaves later bytes for the next call, but a buffer must hold exactly one frame.
  if (offset != bytes.size()) throw FrameError("frame has trailing bytes");
  return frame;
}

}  // namespace tarnwick::worker
