// A failed start leaves the engine stopped, and the next call starts it in full. Runs in its
// own process: the engine starts once per process.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/image/convert_image.h"
#include "core/image/engine.h"
#include "core/image/test_fixtures.h"

namespace tarnwick::image {
namespace {

TEST(EngineStart, FailedStartIsRetriedByTheNextCall) {
  const char* saved = std::getenv("TMPDIR");
  const std::string previous = saved ? saved : "";
  ::setenv("TMPDIR", "/proc", 1);  // a folder nobody can create anything in
  EXPECT_THROW(ensureEngine(), EngineError);
  EXPECT_FALSE(engineStarted());
  try {
    convertImage(testing::makeImage("-size 4x4 xc:red", "png"), "png", 90);
    ADD_FAILURE() << "converted without an engine";
  } catch (const EngineError& e) {
    EXPECT_NE(std::string(e.what()).find("Failed to start the image engine"), std::string::npos);
  }
  if (previous.empty())
    ::unsetenv("TMPDIR");
  else
    ::setenv("TMPDIR", previous.c_str(), 1);
  ensureEngine();
  EXPECT_TRUE(engineStarted());
  EXPECT_EQ(testing::identify(
                convertImage(testing::makeImage("-size 4x4 xc:red", "png"), "gif", 90).bytes),
            "GIF 4 4");
}

}  // namespace
}  // namespace tarnwick::image
