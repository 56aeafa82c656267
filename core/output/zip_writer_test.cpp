/*
 * Writes archives with ZipWriter and has independent readers (Python's zipfile, unzip and bsdtar)
 * open them through shell commands, then compares the text they print with what was put in. The
 * fixture gives the process a folder of its own for archives and scripts and removes it after each
 * test. Failures inside a reader show up as different output, because the exit status of a command
 * is not looked at. The archive beyond 4 GiB goes to a stream buffer that keeps only its two ends,
 * and a Python file object fills in the middle.
 */
#include "core/output/zip_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <streambuf>

#include <gtest/gtest.h>

namespace tarnwick::output {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// Returns what the command prints and drops its exit status, so a test has to compare the text.
// Most callers add 2>&1 so that a Python traceback or an error message lands in that text and
// breaks the comparison. If the pipe cannot be opened the result is empty.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

class ZipWriterTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's folder.
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("zip_writer_test_" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path writeArchive(
      const std::vector<std::pair<std::string, std::string>>& entries) {
    auto path = dir_ / "out.zip";
    // Declared before the writer, so the stream outlives it. Both are destroyed on return, which
    // flushes and closes the file before the caller hands the path to a reader.
    std::ofstream file(path, std::ios::binary);
    ZipWriter zip(file);
    // The temporary vector lives until the end of the full expression, so the span is valid for
    // the whole of add().
    for (const auto& [name, data] : entries) zip.add(name, bytesOf(data));
    zip.finish();
    return path;
  }
};

TEST_F(ZipWriterTest, PythonReadsNamesOrderMethodAndContent) {
  // The 100,000 equal bytes would shrink if they were compressed, the third name has two-byte
  // UTF-8 characters, and its entry is empty.
  auto path = writeArchive({{"report-page-1.png", "first"},
                            {"report-page-2.png", std::string(100000, 'x')},
                            {"r\xC3\xA9sum\xC3\xA9-page-3.png", ""}});
  // testzip() returns None only when each entry's CRC matches. Bit 0x800 marks a name as UTF-8.
  // The 120 seconds leave room for the two-second steps of DOS time and for the time the test
  // itself takes.
  const std::string script =
      "import zipfile,sys,datetime\n"
      "z=zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for i in z.infolist():\n"
      "  assert i.compress_type==zipfile.ZIP_STORED\n"
      "  assert i.flag_bits & 0x800\n"
      "  assert i.comment==b''\n"
      "  d=datetime.datetime(*i.date_time)\n"
      "  n=datetime.datetime.utcnow()\n"
      "  assert abs((n-d).total_seconds())<120, (n,d)\n"
      "  print(i.filename, i.file_size)\n"
      "assert z.comment==b''\n"
      "assert z.read('report-page-1.png')==b'first'\n";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(dir_ / "check.py") << script;
  EXPECT_EQ(run("python3 " + (dir_ / "check.py").string() + " " + path.string() + " 2>&1"),
            "report-page-1.png 5\nreport-page-2.png 100000\nr\xC3\xA9sum\xC3\xA9-page-3.png 0\n");
  EXPECT_NE(run("unzip -t " + path.string() + " 2>&1").find("No errors detected"),
            std::string::npos);
}

TEST_F(ZipWriterTest, EmptyArchiveIsValid) {
  auto path = writeArchive({});
  // With no entries the file is just the end of central directory record, which takes 22 bytes
  // without a comment.
  EXPECT_EQ(std::filesystem::file_size(path), 22u);
  EXPECT_EQ(run("python3 -c \"import zipfile,sys; "
                "print(len(zipfile.ZipFile(sys.argv[1]).namelist()))\" " +
                path.string()),
            "0\n");
}

// Past 65,535 entries the counts go into the ZIP64 end records; one entry fewer needs none.
TEST_F(ZipWriterTest, ManyEntriesAreZip64AndEveryReaderListsThem) {
  // The 16-bit count field uses 65,535 as its "see ZIP64" mark, so 65,534 is the largest count
  // that still fits the plain record.
  for (const std::size_t count : {std::size_t{65534}, std::size_t{70000}}) {
    SCOPED_TRACE(count);
    const auto path = dir_ / "many.zip";
    {
      // The inner scope closes the file before it is read back below.
      std::ofstream file(path, std::ios::binary);
      ZipWriter zip(file);
      for (std::size_t i = 0; i < count; ++i) {
        const std::string body = std::to_string(i);
        zip.add("page-" + std::to_string(i + 1) + ".png", bytesOf(body));
      }
      zip.finish();
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // This is the signature of the ZIP64 end of central directory record.
    const bool hasZip64End = bytes.find("PK\x06\x06") != std::string::npos;
    EXPECT_EQ(hasZip64End, count >= 65535);

    const std::string p = path.string();
    EXPECT_NE(run("unzip -t " + p + " 2>&1 | tail -n 1").find("No errors detected"),
              std::string::npos);
    // Bodies count from 0 and names from 1, so for 70,000 entries the last is page-70000.png
    // holding "69999".
    EXPECT_EQ(run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                  "assert z.testzip() is None; n=z.namelist(); "
                  "print(len(n), n[-1], z.read(n[-1]).decode())\" " +
                  p + " 2>&1"),
              std::to_string(count) + " page-" + std::to_string(count) + ".png " +
                  std::to_string(count - 1) + "\n");
    EXPECT_EQ(run("bsdtar -tf " + p + " | wc -l"), std::to_string(count) + "\n");
    std::filesystem::remove(path);
  }
}

// Keeps the first and the last bytes of what is written and counts the rest, so an archive
// of several GiB goes through without memory or disk.
class HeadAndTail : public std::streambuf {
 public:
  static constexpr std::size_t kKept = 1 << 16;
  std::string head, tail;
  std::uint64_t total = 0;

 protected:
  // The head fills up once and then stays. A write of at least kKept bytes replaces the tail with
  // its own end; a shorter one is appended and the oldest bytes are cut, so 5 bytes added to a
  // full tail push out its first 5.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto size = static_cast<std::size_t>(n);
    if (head.size() < kKept) head.append(s, std::min(size, kKept - head.size()));
    if (size >= kKept) {
      tail.assign(s + size - kKept, kKept);
    } else {
      tail.append(s, size);
      if (tail.size() > kKept) tail.erase(0, tail.size() - kKept);
    }
    total += size;
    return n;
  }
  // No put area is ever set, so single characters arrive here; passing them to xsputn keeps head,
  // tail and total in step.
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }
};

// An entry above 4 GiB and one that starts beyond 4 GiB, read back by Python's zipfile over
// the kept bytes with zeros in between. The entry's bytes are untouched anonymous memory, the
// kernel's one zero page, so neither memory nor disk holds the archive.
TEST_F(ZipWriterTest, ArchiveAbove4GiBStreamsAndReadsBack) {
  // 4 GiB plus 1 MiB puts the entry's size past 32 bits, and with it the offset of the entry that
  // follows.
  const std::size_t bigSize = (std::size_t{4} << 30) + (1u << 20);
  void* zeros =
      ::mmap(nullptr, bigSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  HeadAndTail sink;
  std::ostream out(&sink);
  {
    ZipWriter zip(out);
    zip.add("big.bin", {static_cast<const std::uint8_t*>(zeros), bigSize});
    zip.add("after.png", bytesOf("after"));
    zip.finish();
  }
  ::munmap(zeros, bigSize);
  ASSERT_GT(sink.total, std::uint64_t{4} << 30);
  std::ofstream(dir_ / "head", std::ios::binary) << sink.head;
  std::ofstream(dir_ / "tail", std::ios::binary) << sink.tail;
  // readinto() starts from zeros and copies in whatever part of the head and tail overlaps the
  // requested range. The gap lies inside big.bin, whose content is zeros, so testzip() can still
  // check its CRC.
  const std::string script =
      "import io,sys,zipfile\n"
      "head=open(sys.argv[1],'rb').read(); tail=open(sys.argv[2],'rb').read(); "
      "total=int(sys.argv[3])\n"
      "class Archive(io.RawIOBase):\n"
      "  pos=0\n"
      "  def readable(self): return True\n"
      "  def seekable(self): return True\n"
      "  def tell(self): return self.pos\n"
      "  def seek(self,o,w=0):\n"
      "    self.pos={0:o,1:self.pos+o,2:total+o}[w]; return self.pos\n"
      "  def readinto(self,b):\n"
      "    n=min(len(b),total-self.pos); s=self.pos; out=bytearray(n)\n"
      "    for i0,data in ((0,head),(total-len(tail),tail)):\n"
      "      a=max(s,i0); e=min(s+n,i0+len(data))\n"
      "      if a<e: out[a-s:e-s]=data[a-i0:e-i0]\n"
      "    b[:n]=out; self.pos+=n; return n\n"
      "z=zipfile.ZipFile(Archive())\n"
      "for i in z.infolist(): print(i.filename, i.file_size, i.header_offset)\n"
      "assert z.testzip() is None\n"
      "print(z.read('after.png').decode())\n";
  std::ofstream(dir_ / "check.py") << script;
  // Local header of 30 bytes, the 7 bytes of "big.bin", and a ZIP64 extra field of 20 (4 of
  // header, two 8-byte sizes), then the data: 4,296,015,929.
  const std::uint64_t afterOffset = 30 + 7 + 20 + bigSize;
  EXPECT_EQ(run("python3 " + (dir_ / "check.py").string() + " " + (dir_ / "head").string() + " " +
                (dir_ / "tail").string() + " " + std::to_string(sink.total) + " 2>&1"),
            "big.bin " + std::to_string(bigSize) + " 0\nafter.png 5 " +
                std::to_string(afterOffset) + "\nafter\n");
}

TEST(ZipWriter, RefusesNamesWithFoldersOrNothing) {
  std::ostringstream out;
  ZipWriter zip(out);
  // A refused name must leave the writer usable: the add and finish that follow are expected to
  // succeed.
  EXPECT_THROW(zip.add("", bytesOf("x")), std::invalid_argument);
  EXPECT_THROW(zip.add("dir/x.png", bytesOf("x")), std::invalid_argument);
  zip.add("x.png", bytesOf("x"));
  zip.finish();
  EXPECT_THROW(zip.add("y.png", bytesOf("y")), std::logic_error);
}

}  // namespace
}  // namespace tarnwick::output
