// writeOutput: every written file, spooled or not, gets the mode of a new file. The progress
// bar: drawn in place for page counts, erased at the end.
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/cli_support.h"
#include "cli/progress_bar.h"

namespace tarnwick::cli {
namespace {

namespace fs = std::filesystem;

// The 07777 mask drops the file type and keeps the permission bits, so results compare directly
// with values such as 0600. info starts zeroed: if stat fails, the mode reads 0, which none of the
// expectations accept.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A spool file as the worker makes one: private to its owner.
fs::path makeSpool(const fs::path& dir, const std::string& text) {
  std::string pattern = (dir / "spool-XXXXXX").string();
  // mkstemp replaces the X's in pattern itself, so the string returned below is the real file
  // name. It creates the file with mode 0600.
  const int fd = ::mkstemp(pattern.data());
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
  return pattern;
}

TEST(WriteOutput, EveryOutputGetsTheModeOfANewFile) {
  char pattern[] = "/tmp/tarnwick-cli-support-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path out = fs::path(pattern) / "out";
  // /dev/shm is another file system: the spool file is copied instead of renamed.
  const fs::path otherFs = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::path(pattern);
  struct Case {
    mode_t umask;
    const char* source;  // "spool here", "spool elsewhere" or "bytes"
  };
  // The expected modes are 0644 for umask 022, 0640 for 027 and 0664 for 002.
  const Case cases[] = {
      {022, "spool here"},      {027, "spool here"}, {022, "spool elsewhere"},
      {002, "spool elsewhere"}, {022, "bytes"},      {027, "bytes"},
  };
  // The umask belongs to the whole process, so it is put back after the loop for the tests that
  // run later.
  const mode_t saved = ::umask(022);
  for (const auto& c : cases) {
    ::umask(c.umask);
    const std::string source = c.source;
    worker::OutputFile file;
    file.name = "result.pdf";
    file.mediaType = "application/pdf";
    if (source == "bytes") {
      file.bytes = {'%', 'P', 'D', 'F'};
    } else {
      file.spoolPath = makeSpool(source == "spool here" ? fs::path(pattern) : otherFs, "%PDF");
      // Proves the starting point: a spool file at 0600 can only end up at, say, 0644 if
      // writeOutput changes the mode.
      ASSERT_EQ(modeOf(file.spoolPath), 0600u);
    }
    // Copied before file is moved from. For "bytes" it is empty, and so is the spool folder passed
    // along.
    const fs::path spool = file.spoolPath;
    // The cases share one folder and one file name, so later results are numbered; only the
    // returned path says which file to check.
    const fs::path written = writeOutput(out, std::move(file), spool.parent_path());
    EXPECT_EQ(modeOf(written), 0666u & ~c.umask) << source << " umask " << std::oct << c.umask;
    EXPECT_EQ(readText(written), "%PDF") << source;
    if (!spool.empty()) {
      EXPECT_FALSE(fs::exists(spool)) << source;
    }
  }
  ::umask(saved);
  fs::remove_all(pattern);
}

std::string drained(int fd) {
  std::string text;
  char buffer[4096];
  // read returns 0 only once every write end of the pipe is closed, so the caller closes its own
  // before draining.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

TEST(ProgressBar, DrawsPageCountsInPlaceAndErasesThemAtTheEnd) {
  EXPECT_EQ(ProgressBar::render("split", 3, 4, 8), "split [######  ] 3/4");
  // A count past the total fills the bar but no more: 9 of 4 draws 4 cells, while the text still
  // says 9/4.
  EXPECT_EQ(ProgressBar::render("split", 9, 4, 4), "split [####] 9/4");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    ProgressBar bar("pdf-to-images", fds[1], std::chrono::milliseconds(0));
    // This update and the next two draw nothing: one has no counts, one a total of 0, one a total
    // that is not a number. The "done" and "page" updates after them each draw a full bar.
    bar.update({{"level", "info"}, {"message", "[PDF Converter] Page 1"}});
    bar.update({{"page", 1}, {"total", 0}});
    bar.update({{"page", 2}, {"total", "many"}});
    bar.update({{"done", 2}, {"total", 2}});
    bar.update({{"page", 2}, {"total", 2}});
  }
  ::close(fds[1]);
  const std::string drawn = drained(fds[0]);
  ::close(fds[0]);
  const std::string full = "pdf-to-images [" + std::string(30, '#') + "] 2/2";
  // Two draws, each preceded by a return and a line erase, then a last erase with nothing after
  // it, written by the time bar has left its scope.
  EXPECT_EQ(drawn, "\r\033[K" + full + "\r\033[K" + full + "\r\033[K");
}

}  // namespace
}  // namespace tarnwick::cli
