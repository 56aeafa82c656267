// OnDemandLibrary: the library's own function once loaded, one clear sentence otherwise.
#include "core/on_demand/on_demand_library.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace tarnwick::on_demand {
namespace {

// Returns the exception's text, or "" when the lookup succeeds, so an unexpected success fails the
// comparison with the wanted sentence.
std::string failure(OnDemandLibrary& library, const char* name) {
  try {
    library.symbol(name);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(OnDemandLibrary, FindsTheLibrarysFunctionOrSaysWhatIsMissing) {
  OnDemandLibrary zlib("libz.so.1", "compression library");
  using Version = const char* (*)();
  const auto version = reinterpret_cast<Version>(zlib.symbol("zlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 1), "1");
  // zlib is already loaded by the lookup above, so this reaches the missing-function message and
  // not the loading one.
  EXPECT_EQ(failure(zlib, "tarnwick_no_such_function"),
            "The compression library (libz.so.1) lacks tarnwick_no_such_function");

  OnDemandLibrary missing("libtarnwick-missing.so.0", "test library");
  // rfind with position 0 tests for a prefix; the rest of the message is the loader's own wording,
  // which differs between systems.
  EXPECT_EQ(failure(missing, "anything")
                .rfind("The test library (libtarnwick-missing.so.0) could not be loaded: ", 0),
            0u);
}

}  // namespace
}  // namespace tarnwick::on_demand
