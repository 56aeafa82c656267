/*
 * Gives the updater tests real surroundings: scratch folders, certificates, a local HTTPS server,
 * signing keys, archives, app bundles and an in-process command router. spawnWithPipe starts the
 * external programs; run waits for one to finish and throws if it fails, while HttpsServer keeps
 * its child until destroyed. Certificates and the test program's bytes are obtained once per
 * process and shared. TestRouter runs handlers on a thread of their own, and what they send
 * gathers in TestChannel objects that a test can look up by id.
 */
#include "host/updater/test_support.h"

#include <elf.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "host/updater/runnable_bundle.h"

extern char** environ;

namespace tarnwick::updater::testing {
namespace {

// Starts argv with stdout and stderr on a pipe; returns the read end.
pid_t spawnWithPipe(const std::vector<std::string>& argv, int& readFd, bool mergeStderr) {
  int fds[2];
  // With O_CLOEXEC the child loses both original descriptors at exec and keeps only the copies on
  // 1 and 2, as dup2 clears the flag. Other children started meanwhile do not hold the write end
  // open either.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // Without merging, the child's error output goes to the caller's own stderr and stays out of the
  // pipe.
  if (mergeStderr) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // posix_spawnp takes pointers to writable strings, so argv is copied. The pointers stay valid
  // because args is not changed after they are collected.
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
  // The parent then gives up its write end; while it held one, a reader would never see end of
  // file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  readFd = fds[0];
  return pid;
}

std::string joined(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) out += (out.empty() ? "" : " ") + a;
  return out;
}

// The folder is shared by all calls and lasts until the process exits, so the returned paths hold
// until then. The tag keeps the files of different calls apart.
TestCertificates makeCertificates(const std::string& tag) {
  static ScratchDir dir("certs");
  TestCertificates c{dir / (tag + "-ca.pem"), dir / (tag + "-server.pem"),
                     dir / (tag + "-server.key")};
  const fs::path caKey = dir / (tag + "-ca.key"), csr = dir / (tag + "-server.csr"),
                 ext = dir / (tag + "-server.ext");
  run({"openssl",
       "req",
       "-x509",
       "-newkey",
       "ec",
       "-pkeyopt",
       "ec_paramgen_curve:prime256v1",
       "-nodes",
       "-keyout",
       caKey.string(),
       "-out",
       c.caCert.string(),
       "-days",
       "2",
       "-subj",
       "/CN=Tarnwick Updater Test CA " + tag,
       "-addext",
       "basicConstraints=critical,CA:TRUE",
       "-addext",
       "keyUsage=critical,keyCertSign,cRLSign"});
  run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", c.serverKey.string(), "-out", csr.string(), "-subj", "/CN=127.0.0.1"});
  writeFile(ext,
            "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
            "extendedKeyUsage=serverAuth\nkeyUsage=digitalSignature\n");
  run({"openssl", "x509", "-req", "-in", csr.string(), "-CA", c.caCert.string(), "-CAkey",
       caKey.string(), "-CAcreateserial", "-out", c.serverCert.string(), "-days", "2", "-extfile",
       ext.string()});
  return c;
}

}  // namespace

ScratchDir::ScratchDir(const std::string& tag) {
  std::random_device random;
  path_ = fs::path(::testing::TempDir()) /
          ("updater-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

// Errors go into ec, so cleanup does not throw. Each folder gets its permissions before the
// iterator descends into it, and symbolic links are skipped, since changing one would alter the
// target, perhaps outside the scratch folder.
ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Folders a test made read-only must become writable again to be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string run(const std::vector<std::string>& argv) {
  int fd;
  const pid_t pid = spawnWithPipe(argv, fd, true);
  std::string out;
  char buf[4096];
  ssize_t n;
  // The output is drained before waitpid: a child that filled the pipe would otherwise block on
  // writing while this side waited for it to end. An interrupted read is tried again.
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("`" + joined(argv) + "` failed: " + out);
  return out;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string base64(const std::string& bytes) {
  // The length includes the terminating zero: three bytes need 5 characters, and the resize below
  // cuts the string to the 4 that are text.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

const TestCertificates& testCertificates() {
  static const TestCertificates certs = makeCertificates("main");
  return certs;
}

const TestCertificates& otherCertificates() {
  static const TestCertificates certs = makeCertificates("other");
  return certs;
}

// The script's first output line is taken as its port. The constructor blocks until that line is
// complete or the child closes its output, so the port is known once the object exists.
HttpsServer::HttpsServer(const TestCertificates& certs, const fs::path& root) : root_(root) {
  int fd;
  pid_ = spawnWithPipe({"python3", TARNWICK_UPDATER_TESTDATA "/https_server.py",
                        certs.serverCert.string(), certs.serverKey.string(), root.string()},
                       fd, false);
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  ::close(fd);
  port_ = std::atoi(line.c_str());
  // A child that ends without printing leaves the line empty, and atoi gives 0. The child is
  // stopped and reaped here because the destructor does not run for an object whose constructor
  // throws.
  if (port_ <= 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the test HTTPS server did not start");
  }
}

HttpsServer::~HttpsServer() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Reads the log afresh at each call, one JSON value a line. Without a log file the result is
// empty; a line that is not JSON throws.
std::vector<nlohmann::json> HttpsServer::requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(root_ / "requests.log");
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the kernel picks a free one and getsockname tells which. The socket never
  // listens, and it is closed before the number is returned.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

MinisignKeyPair::MinisignKeyPair(const fs::path& dir)
    : publicKey_(dir / "minisign.pub"), secretKey_(dir / "minisign.key") {
  fs::create_directories(dir);
  // -W makes a key without a password, as no one could type one with stdin on /dev/null; -f
  // replaces keys already in the folder.
  run({"minisign", "-G", "-W", "-f", "-p", publicKey_.string(), "-s", secretKey_.string()});
}

// The two suffixes let both kinds of signature for one file exist side by side. The version goes
// into the trusted comment in the form versionInTrustedComment reads: app.tar.gz with 2.1.0 yields
// "file:app.tar.gz version:2.1.0" after the timestamp.
std::string MinisignKeyPair::sign(const fs::path& file, bool legacy,
                                  const std::string& version) const {
  const fs::path sig = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> argv = {
      "minisign", "-S",
      "-s",       secretKey_.string(),
      "-m",       file.string(),
      "-x",       sig.string(),
      "-t",       "timestamp:1766050200 file:" + file.filename().string() + " version:" + version};
  if (legacy) argv.push_back("-l");
  run(argv);
  return readFile(sig);
}

std::string makeTarGz(const std::vector<ArchiveEntry>& entries) {
  // Must be declared before the archive handle, so that it is destroyed after it: freeing the
  // handle on an exception may still write through the callback into this string.
  std::string out;
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                            archive_write_free);
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  archive_write_open(
      a.get(), &out, nullptr,
      [](archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
        // Returning the full count tells libarchive that the whole block was taken.
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (e.kind) {
      case ArchiveEntry::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        // The tar header comes before the data and states its size, so the size must be set before
        // archive_write_header.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Dir:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case ArchiveEntry::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.content.c_str());
        break;
      // For both kinds of link, content holds the target, and no data follows the header.
      case ArchiveEntry::Hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.content.c_str());
        break;
      case ArchiveEntry::Fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
      case ArchiveEntry::CharDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_rdevmajor(entry.get(), 1);
        archive_entry_set_rdevminor(entry.get(), 3);
        break;
    }
    // Warnings are not ARCHIVE_OK either, so an entry that libarchive would write only with
    // changes stops the test.
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
      throw std::runtime_error(archive_error_string(a.get()));
    if (e.kind == ArchiveEntry::File && !e.content.empty())
      archive_write_data(a.get(), e.content.data(), e.content.size());
  }
  // Closing writes the end of the archive and flushes the compressor into out; before this the
  // bytes are incomplete.
  archive_write_close(a.get());
  return out;
}

// Turns a tree into comparable text, so equal maps mean the same paths, kinds, permissions,
// contents and link targets. Modes are printed in decimal: a file of mode 0644 holding "hi"
// becomes "file 420 hi". Links are recorded, not followed.
std::map<std::string, std::string> snapshotTree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = entry.path().lexically_relative(root).string();
    const auto status = entry.symlink_status();
    const std::string mode = std::to_string(static_cast<int>(status.permissions()));
    if (fs::is_symlink(status))
      out[rel] = "link " + fs::read_symlink(entry.path()).string();
    else if (fs::is_directory(status))
      out[rel] = "dir " + mode;
    else
      out[rel] = "file " + mode + " " + readFile(entry.path());
  }
  return out;
}

const std::string& testAppBytes() {
  static const std::string bytes = readFile(TARNWICK_UPDATER_TEST_APP);
  return bytes;
}

// Changes only e_machine, in the file's own byte order, so the result is still an ELF executable
// and differs from the running identity in the machine alone. On little-endian x86-64, 3e 00
// becomes b7 00.
std::string elfForAnotherMachine() {
  std::string bytes = testAppBytes();
  const std::uint16_t other = runningElfIdentity().machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
  const bool little = bytes[EI_DATA] == ELFDATA2LSB;
  const std::size_t at = offsetof(Elf64_Ehdr, e_machine);
  bytes[at] = static_cast<char>(little ? other & 0xff : other >> 8);
  bytes[at + 1] = static_cast<char>(little ? other >> 8 : other & 0xff);
  return bytes;
}

// Builds a bundle that requireRunnableBundle accepts: the plist names tarnwick, and both programs
// are the test app with the execute bit set. The version also goes into a resource file.
void makeBundle(const fs::path& bundle, const std::string& version) {
  writeFile(bundle / "Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
            "<key>CFBundleExecutable</key><string>tarnwick</string>\n"
            "<key>CFBundleShortVersionString</key><string>" +
                version +
                "</string>\n"
                "</dict></plist>\n");
  for (const char* name : {"tarnwick", "tarnwick-worker"}) {
    writeFile(bundle / "Contents/MacOS" / name, testAppBytes());
    fs::permissions(bundle / "Contents/MacOS" / name, fs::perms(0755));
  }
  writeFile(bundle / "Contents/Resources/version.txt", version + "\n");
}

// Lets permission checks apply to a test run as root. Only the effective set is reduced; the
// permitted set stays, which is what allows the destructor to raise the capabilities again.
// Capabilities belong to a thread, so this affects the calling thread and threads it starts
// afterwards.
WithoutPermissionOverride::WithoutPermissionOverride() {
  if (::geteuid() != 0) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget failed");
  saved_[0] = data[0].effective;
  saved_[1] = data[1].effective;
  // The three capabilities are numbers 1 to 3, all in the first 32-bit word: an effective 0xff
  // becomes 0xf1.
  data[0].effective &=
      ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
  if (::syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset failed");
  dropped_ = true;
}

// Must run on the thread that constructed the object. The sets are read again so that the
// permitted and inheritable ones go back unchanged.
WithoutPermissionOverride::~WithoutPermissionOverride() {
  if (!dropped_) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  ::syscall(SYS_capget, &header, data);
  data[0].effective = saved_[0];
  data[1].effective = saved_[1];
  ::syscall(SYS_capset, &header, data);
}

void TestChannel::send(const nlohmann::json& payload) {
  std::lock_guard lock(mutex_);
  payloads_.push_back(payload);
}

// Returns a copy made under the lock, so a test can go through it while a handler is still
// sending.
std::vector<nlohmann::json> TestChannel::payloads() const {
  std::lock_guard lock(mutex_);
  return payloads_;
}

void TestRouter::add(std::string command, host::HandlerThread thread,
                     host::CommandHandler handler) {
  // Uses command before the next line moves from it. Adding a command again replaces its earlier
  // thread and handler.
  threads_[command] = thread;
  handlers_[std::move(command)] = std::move(handler);
}

std::shared_ptr<host::Channel> TestRouter::channel(const nlohmann::json& arg) {
  // Accepts only the form {"__channel": 7}. The checks run in this order because reading a missing
  // key from a const json object is undefined.
  if (!arg.is_object() || !arg.contains("__channel") || !arg["__channel"].is_number_integer())
    throw host::IpcError("invalid channel argument");
  return channelById(arg["__channel"].get<std::int64_t>());
}

std::shared_ptr<TestChannel> TestRouter::channelById(std::int64_t id) {
  // The channel is created at first use, so a test and a handler asking for the same id share one
  // object, whichever comes first.
  auto& c = channels_[id];
  if (!c) c = std::make_shared<TestChannel>();
  return c;
}

void TestRouter::runOnMain(const std::function<void()>& fn) {
  ++mainCalls_;
  fn();
}

// Runs the handler on a new thread, whatever thread it was added for, and blocks until it is done.
// An unknown command throws before any thread starts.
nlohmann::json TestRouter::invoke(const std::string& command, nlohmann::json args) {
  const auto it = handlers_.find(command);
  if (it == handlers_.end()) throw host::IpcError(command + " not found");
  host::IpcRequest request;
  request.command = command;
  request.args = std::move(args);
  // Background handlers run off the calling thread, as on the host's task pool.
  nlohmann::json result;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      result = it->second(request, *this);
    } catch (...) {
      // An exception leaving a thread's function would end the process, so it is carried over and
      // thrown again on the calling thread after the join.
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace tarnwick::updater::testing
