// The command table's "cli" entries: every hook it names exists, and each subcommand's
// options are distinct and set arguments the command declares (a misspelled name in the
// table would otherwise give an option that sends nothing).
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "cli/cli_hooks.h"
#include "cli/subcommands.h"

namespace tarnwick::cli {
namespace {

TEST(SubcommandTable, HooksExistAndOptionsSetDeclaredArguments) {
  std::set<std::string> names;
  for (const auto* command : subcommands()) {
    EXPECT_TRUE(names.insert(command->cli.name).second) << command->cli.name;
    for (const auto& hook : command->cli.hooks) {
      EXPECT_TRUE(hasCliHook(hook)) << command->cli.name << ": " << hook;
    }
    std::set<std::string> options = {"-o", "--output", "--json", "--quiet", "--timeout"};
    for (const auto& option : command->cli.options) {
      EXPECT_TRUE(options.insert(option.option).second)
          << command->cli.name << " " << option.option;
      EXPECT_TRUE(option.option.starts_with("--")) << option.option;
      if (option.argument.empty()) {
        EXPECT_FALSE(command->cli.hooks.empty()) << command->cli.name << " " << option.option;
      } else {
        EXPECT_NE(command->argument(option.argument), nullptr)
            << command->cli.name << " " << option.option;
      }
    }
    // The help names every option.
    const std::string help = subcommandHelp(*command);
    for (const auto& option : command->cli.options) {
      EXPECT_NE(help.find(option.option), std::string::npos) << command->cli.name;
    }
  }
  EXPECT_EQ(findSubcommand("thumbnails"), nullptr);
}

}  // namespace
}  // namespace tarnwick::cli
