#pragma once
// Runs tarnwick-cli as a program in a private folder: its status, stdout and stderr.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwick::testing {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("tarnwick-cli-test-" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::string readFile(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // args is shell text after the program name: redirections and pipes may follow it.
  CliRun cli(const std::string& args, const std::string& env = "") {
    return shell(env + " '" TARNWICK_CLI_BINARY "' " + args);
  }
  // A shell command line in the folder; TW is the CLI's path.
  CliRun shell(const std::string& command) {
    const std::string errFile = (dir_ / "stderr.txt").string();
    CliRun r;
    FILE* pipe = ::popen(("cd '" + dir_.string() + "' && TW='" TARNWICK_CLI_BINARY "' && { " +
                          command + " ; } 2>'" + errFile + "'")
                             .c_str(),
                         "r");
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream e(errFile);
    r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    return r;
  }
};

}  // namespace tarnwick::testing
