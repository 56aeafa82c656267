// Failure texts keep our sentences and lose the engine's words.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image/user_text.h"

namespace tarnwick::image {
namespace {

// The cases cover a group dropped for a mark, a group of our own that stays, a text without
// parentheses, and a message that is one dropped group and so gives the fallback sentence.
TEST(UserSentence, DropsEngineDetailsAndKeepsOurs) {
  const std::pair<const char*, const char*> cases[] = {
      {"The image data is damaged or truncated (Premature end of JPEG file `' )",
       "The image data is damaged or truncated"},
      {"The file is not an image in a format that can be read (no decode delegate for this "
       "image format `')",
       "The file is not an image in a format that can be read"},
      {"The SVG image cannot be read (XML parse error: Error domain 1 code 77 on line 1)",
       "The SVG image cannot be read"},
      {"Failed to write AVIF (unable to open /tmp/magick-1234abcd)", "Failed to write AVIF"},
      {"The image is too large: 30000 \xC3\x97 30000 pixels (the limit is 32767 pixels a side)",
       "The image is too large: 30000 \xC3\x97 30000 pixels (the limit is 32767 pixels a side)"},
      {"A plain sentence", "A plain sentence"},
      {" (magick: bad)", "The image could not be processed"},
  };
  // Collects what reaches the sink, copying each view into a string.
  std::vector<std::string> logged;
  setFailureDetailSink([&](std::string_view m) { logged.emplace_back(m); });
  for (const auto& [message, want] : cases) EXPECT_EQ(userSentence(message), want) << message;
  // The sink is global and captures a local vector by reference, so it must be cleared before this
  // test returns.
  setFailureDetailSink(nullptr);
  // Five of the seven: the size limit and the plain sentence lose nothing and are not reported.
  EXPECT_EQ(logged.size(), 5u);  // every message that lost details, whole
  EXPECT_EQ(logged.front(), cases[0].first);
}

}  // namespace
}  // namespace tarnwick::image
