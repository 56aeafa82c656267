/*
 * Checks archives by handing them to independent readers, Python's zipfile module and the unzip
 * tool, so python3 and unzip must be installed. The fixture writes an archive into a scratch
 * directory and returns its path; the tests then compare what the external commands print. The
 * last test works in memory and checks which calls the writer refuses.
 */
#include "core/output/zip_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace tarnwick::output {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// Drops the command's exit status, so a failure shows only as text that differs from the expected.
// If the pipe cannot be opened the result is empty, which no caller accepts.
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
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("zip_writer_test_" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path writeArchive(
      const std::vector<std::pair<std::string, std::string>>& entries) {
    auto path = dir_ / "out.zip";
    // Closed and flushed when the function returns, so callers find the complete file on disk.
    std::ofstream file(path, std::ios::binary);
    ZipWriter zip(file);
    for (const auto& [name, data] : entries) zip.add(name, bytesOf(data));
    zip.finish();
    return path;
  }
};

TEST_F(ZipWriterTest, PythonReadsNamesOrderMethodAndContent) {
  auto path = writeArchive({{"report-page-1.png", "first"},
                            {"report-page-2.png", std::string(100000, 'x')},
                            {"r\xC3\xA9sum\xC3\xA9-page-3.png", ""}});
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
  // The temporary stream closes at the end of this statement, so the script is complete before
  // python3 reads it. A failed assert prints a traceback, which 2>&1 brings into the compared
  // text.
  std::ofstream(dir_ / "check.py") << script;
  EXPECT_EQ(run("python3 " + (dir_ / "check.py").string() + " " + path.string() + " 2>&1"),
            "report-page-1.png 5\nreport-page-2.png 100000\nr\xC3\xA9sum\xC3\xA9-page-3.png 0\n");
  EXPECT_NE(run("unzip -t " + path.string() + " 2>&1").find("No errors detected"),
            std::string::npos);
}

TEST_F(ZipWriterTest, EmptyArchiveIsValid) {
  auto path = writeArchive({});
  // With no entries only the end-of-central-directory record remains, 22 bytes when it carries no
  // comment.
  EXPECT_EQ(std::filesystem::file_size(path), 22u);
  EXPECT_EQ(run("python3 -c \"import zipfile,sys; "
                "print(len(zipfile.ZipFile(sys.argv[1]).namelist()))\" " +
                path.string()),
            "0\n");
}

TEST(ZipWriter, RefusesNamesWithFoldersOrNothing) {
  std::ostringstream out;
  ZipWriter zip(out);
  EXPECT_THROW(zip.add("", bytesOf("x")), std::invalid_argument);
  EXPECT_THROW(zip.add("dir/x.png", bytesOf("x")), std::invalid_argument);
  zip.add("x.png", bytesOf("x"));
  zip.finish();
  // The name is valid, so the throw comes from the finished state and not from the name check.
  EXPECT_THROW(zip.add("y.png", bytesOf("y")), std::logic_error);
}

}  // namespace
}  // namespace tarnwick::output
