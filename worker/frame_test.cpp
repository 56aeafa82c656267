/*
 * Exercises the frame code by passing frames through a socket pair and by decoding hand-built
 * bytes, and checks the reading of input descriptors alongside. The stream tests write everything
 * before they read, on one thread, so what they send has to fit in the socket's buffer. Tests that
 * need an end of stream close the write end first. rawFrame supplies the frames that writeFrame
 * would not produce.
 */
#include "worker/frame.h"

#include <fcntl.h>

#include <filesystem>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "worker/input_descriptor.h"
#include "worker/sealed_memory_file.h"

namespace tarnwick::worker {
namespace {

struct SocketPair {
  int fds[2];
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    ::close(fds[0]);
    // A test that closes the write end early sets it to -1; closing the same number again could
    // hit a descriptor opened since.
    if (fds[1] >= 0) ::close(fds[1]);
  }
};

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Frame, RoundTripsHeaderAndPartsThenSeesEndOfStream) {
  SocketPair sp;
  Frame out;
  out.header = {{"type", "call"}, {"id", 7}, {"command", "plugin:imaging|probe"}};
  out.parts = {bytesOf("first"), {}, bytesOf("third part")};
  writeFrame(sp.fds[1], std::move(out));
  ::close(sp.fds[1]);
  sp.fds[1] = -1;

  auto in = readFrame(sp.fds[0]);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->header["command"], "plugin:imaging|probe");
  // The lengths of "first", the empty part and "third part". The literals are signed and the
  // parsed values unsigned, but the JSON library compares integers by value.
  EXPECT_EQ(in->header["parts"], nlohmann::json::array({5, 0, 10}));
  ASSERT_EQ(in->parts.size(), 3u);
  EXPECT_EQ(in->parts[2], bytesOf("third part"));
  // End of stream between frames is an empty result and not an exception.
  EXPECT_FALSE(readFrame(sp.fds[0]));
}

// An open file with the given content, unlinked at once.
FileDescriptor openFileWith(std::string_view content) {
  // mkstemp writes the final name over the X's, so this has to be a writable array.
  char name[] = "/tmp/frame-test-XXXXXX";
  FileDescriptor fd(::mkstemp(name));
  ::unlink(name);
  // The write leaves the offset at the end of the file, so a reader that started from the offset
  // would find nothing.
  EXPECT_EQ(::write(fd.get(), content.data(), content.size()), ssize_t(content.size()));
  return fd;
}

TEST(Frame, DescriptorsTravelWithTheFrameOnlyToAReaderThatAcceptsThem) {
  for (const Descriptors mode : {Descriptors::accept, Descriptors::refuse}) {
    SocketPair sp;
    Frame out;
    out.header = {{"type", "call"}, {"id", 1}};
    out.parts = {bytesOf("after the descriptors")};
    out.descriptors.push_back(openFileWith("first file"));
    out.descriptors.push_back(openFileWith("second file"));
    writeFrame(sp.fds[1], std::move(out));
    // A second frame without descriptors shows that neither bytes nor descriptors of the first run
    // over into it, in either mode.
    Frame next;
    next.header = {{"type", "call"}, {"id", 2}};
    writeFrame(sp.fds[1], std::move(next));

    auto in = readFrame(sp.fds[0], mode);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->parts.at(0), bytesOf("after the descriptors"));
    if (mode == Descriptors::accept) {
      ASSERT_EQ(in->descriptors.size(), 2u);
      for (int twice = 0; twice < 2; ++twice) {  // from the start, whatever the offset says
        const InputBytes file = readInputDescriptor(in->descriptors[1].get(), "b");
        EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.end()), bytesOf("second file"));
      }
      // mkstemp does not set this flag, so it must come from the receiving side.
      EXPECT_NE(::fcntl(in->descriptors[0].get(), F_GETFD) & FD_CLOEXEC, 0);
    } else {
      EXPECT_TRUE(in->descriptors.empty());
    }
    auto second = readFrame(sp.fds[0], mode);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->header["id"], 2);
    EXPECT_TRUE(second->descriptors.empty());
  }
}

// The listing's own descriptor is counted too, but equally in each call, so differences between
// two counts are right.
std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

TEST(Frame, AReaderThatRefusesDescriptorsGetsNoneInstalled) {
  for (const Descriptors mode : {Descriptors::refuse, Descriptors::accept}) {
    SocketPair sp;
    FileDescriptor file = openFileWith("x");
    // Counted once the sockets and the file are open, so only a descriptor that stays open after
    // the exchange can change the number.
    const std::size_t before = openDescriptors();
    Frame out;
    out.header = {{"type", "call"}};
    // The duplicate belongs to the frame and is closed when writeFrame is done, so the sender adds
    // nothing to the later count.
    out.descriptors.emplace_back(::dup(file.get()));
    writeFrame(sp.fds[1], std::move(out));
    auto in = readFrame(sp.fds[0], mode);
    ASSERT_TRUE(in);
    EXPECT_EQ(openDescriptors(), before + (mode == Descriptors::accept ? 1 : 0));
  }
}

TEST(Frame, ASealedMemoryFileReadsBackAndCannotChange) {
  std::vector<std::uint8_t> bytes(300000);
  // The pattern starts with 0, which the last check compares after the attempt to write "x" there.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7);
  const FileDescriptor file = sealedMemoryFile(bytes);
  const InputBytes read = readInputDescriptor(file.get(), "sealed");
  EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.end()), bytes);
  EXPECT_NE(::ftruncate(file.get(), 10), 0);
  EXPECT_NE(::pwrite(file.get(), "x", 1, 0), 1);
  EXPECT_EQ(read.data()[0], 0);
}

TEST(Frame, OnlyPlainFilesAreReadAsInputs) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The pipe is empty and its write end open, so a plain read() would block here; the refusal has
  // to come without waiting for data.
  EXPECT_THROW(readInputDescriptor(pipeFds[0], "pipe"), std::runtime_error);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  const FileDescriptor folder(::open("/tmp", O_RDONLY | O_CLOEXEC));
  EXPECT_THROW(readInputDescriptor(folder.get(), "folder"), std::runtime_error);
}

// The prefix matches the header, but the body is appended as it is, so the declared part lengths
// can disagree with it.
std::vector<std::uint8_t> rawFrame(std::string_view header, std::string_view body = {}) {
  std::uint32_t n = header.size();
  std::vector<std::uint8_t> out = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16),
                                   std::uint8_t(n >> 24)};
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(Frame, RejectsMalformedInput) {
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},                                        // nothing
      {1, 0},                                    // short prefix
      {0xff, 0xff, 0xff, 0xff},                  // header length beyond the limit
      rawFrame("[1,2]"),                         // header not an object
      rawFrame("{\"parts\":"),                   // broken JSON
      rawFrame("{\"parts\":[4]}", "abc"),        // part shorter than declared
      rawFrame("{\"parts\":[-1]}"),              // negative length
      rawFrame("{\"parts\":[99999999999999]}"),  // part beyond the limit
      rawFrame("{\"parts\":\"x\"}"),             // parts not an array
      rawFrame("{}", "trailing"),                // bytes after the frame
  };
  for (const auto& bytes : cases) {
    EXPECT_THROW(decodeFrame(bytes), FrameError) << std::string(bytes.begin(), bytes.end());
  }
  // A matching frame built the same way decodes, so the refusals above do not come from rawFrame
  // itself.
  EXPECT_EQ(decodeFrame(rawFrame("{\"parts\":[3]}", "abc")).parts.at(0), bytesOf("abc"));
}

TEST(Frame, TruncatedStreamIsAnError) {
  SocketPair sp;
  // Ten bytes are declared and five follow. With the write end still open, the reader would wait
  // for the others instead of failing.
  auto bytes = rawFrame("{\"parts\":[10]}", "short");
  ASSERT_EQ(::write(sp.fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(sp.fds[1]);
  sp.fds[1] = -1;
  EXPECT_THROW(readFrame(sp.fds[0]), FrameError);
}

// Linux gives this peak in KiB. It never falls, so a difference shows only growth beyond the
// earlier peak.
long peakKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(Frame, DeclaredSizeIsNotAllocatedBeforeTheBytesArrive) {
  // Just under the limit: the reader must not commit 2 GiB for the 5 bytes that follow.
  const std::string header = "{\"parts\":[" + std::to_string(kMaxPartsBytes - 1) + "]}";
  SocketPair sp;
  auto bytes = rawFrame(header, "short");
  ASSERT_EQ(::write(sp.fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(sp.fds[1]);
  sp.fds[1] = -1;
  const long before = peakKiB();
  EXPECT_THROW(readFrame(sp.fds[0]), FrameError);
  // 64 MiB leaves ample room for the reader's 4 MiB step and is far below the 2 GiB declared.
  EXPECT_LT(peakKiB() - before, 64 * 1024);

  // Beyond what the host may send, refused from the header alone.
  EXPECT_THROW(decodeFrame(rawFrame("{\"parts\":[8589934592]}")), FrameError);
  // The first two lengths add up to exactly the 2 GiB limit, which is allowed; the last one
  // exceeds it by a single byte.
  EXPECT_THROW(decodeFrame(rawFrame("{\"parts\":[1073741824,1073741824,1]}")), FrameError);
}

TEST(Frame, DeeplyNestedHeaderIsRefusedCleanly) {
  // The 20,000 brackets stay far below the header size limit, so it is the depth that gets this
  // refused.
  const std::string deep = "{\"args\":" + std::string(10000, '[') + std::string(10000, ']') + "}";
  EXPECT_THROW(decodeFrame(rawFrame(deep)), FrameError);
  SocketPair sp;
  auto bytes = rawFrame(deep);
  ASSERT_EQ(::write(sp.fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  // The write end is still open, so the refusal must follow from the header alone, without waiting
  // for an end of stream.
  EXPECT_THROW(readFrame(sp.fds[0]), FrameError);

  // Brackets inside strings do not count, and ordinary nesting passes.
  const std::string quoted =
      "{\"text\":\"" + std::string(500, '[') + "\\\"{\"," + "\"args\":{\"a\":[[{\"b\":[1]}]]}}";
  // The escaped quote is followed by a brace that still belongs to the string. Outside strings the
  // depth reaches only 6.
  Frame frame = decodeFrame(rawFrame(quoted));
  EXPECT_EQ(frame.header["text"], std::string(500, '[') + "\"{");
  EXPECT_EQ(frame.header["args"]["a"][0][0]["b"][0], 1);
}

}  // namespace
}  // namespace tarnwick::worker
