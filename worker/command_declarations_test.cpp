// The command table against the handlers, and the checks every call passes before its handler.
#include "worker/command_declarations.h"

#include <gtest/gtest.h>

#include "worker/command_table.h"

namespace tarnwick::worker {
namespace {

using nlohmann::json;

// names() comes out of a std::map in sorted order, so the declared names are sorted to match. The
// last comparison of totals catches a declaration whose feature is neither "image" nor "pdf".
TEST(CommandDeclarations, EveryDeclaredCommandHasAHandlerAndNoOtherDoes) {
  CommandTable image;
  registerImageCommands(image);
  CommandTable pdf;
  registerPdfCommands(pdf);
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(declaredCommandNames("image")), image.names());
  EXPECT_EQ(sorted(declaredCommandNames("pdf")), pdf.names());
  EXPECT_EQ(declaredCommandNames().size(), image.names().size() + pdf.names().size());
}

// The refusal comes from add itself, at registration, before any call is made.
TEST(CommandDeclarations, AnUndeclaredHandlerIsRefused) {
  CommandTable table;
  EXPECT_THROW(table.add("plugin:imaging|sharpen", [](CommandCall&) { return CommandResult{}; }),
               std::logic_error);
}

// Returns the refusal text, or a marker that equals no expected text, so an accepted call shows up
// as a mismatch. The command must be declared, since the lookup result is dereferenced unchecked.
std::string refusal(std::string_view command, const json& args) {
  try {
    validatedArguments(*findDeclaration(command), args);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(CommandDeclarations, ArgumentsAreCheckedAndCompleted) {
  const auto& preview = *findDeclaration("plugin:imaging|preview");
  // Comparing the whole object also proves that nothing beyond the two defaults is added.
  EXPECT_EQ(validatedArguments(preview, json::object()),
            (json{{"maxWidth", 1024}, {"maxHeight", 1024}}));
  // Integers are truncated; null means not given; the page's channel is dropped.
  EXPECT_EQ(validatedArguments(
                preview,
                {{"maxWidth", 99.9}, {"maxHeight", nullptr}, {"onProgress", {{"__channel", 3}}}}),
            (json{{"maxWidth", 99}, {"maxHeight", 1024}}));
  // An argument without a default stays absent.
  EXPECT_EQ(validatedArguments(*findDeclaration("plugin:imaging|resize"), {{"format", "png"}})
                .contains("width"),
            false);

  // Each row breaks one rule, so its text is the first refusal reached. The number 3 for "mode"
  // fails on type before the choices are consulted, and "levels" fails as an unknown name although
  // 66 would suit "level".
  const std::pair<json, std::string> cases[] = {
      {json::array(), "The arguments of plugin:pdf|compress must be an object"},
      {{{"mode", "fast"}}, "\"mode\" must be auto, standard, aggressive or keep-text"},
      {{{"mode", 3}}, "\"mode\" must be a text"},
      {{{"level", 0}}, "\"level\" must be between 1 and 100"},
      {{{"level", "66"}}, "\"level\" must be a number"},
      {{{"levels", 66}}, "\"levels\" is not an argument of plugin:pdf|compress"},
  };
  for (const auto& [args, text] : cases) {
    EXPECT_EQ(refusal("plugin:pdf|compress", args), text) << args;
  }
  // 45 is a valid number, so the refusal comes from the choices, joined with commas and a final
  // "or".
  EXPECT_EQ(refusal("plugin:raster|rotate", {{"rotation", 45}}),
            "\"rotation\" must be 0, 90, 180 or 270");
  EXPECT_EQ(refusal("plugin:imaging|convert", json::object()), "\"format\" is required");
}

TEST(CommandDeclarations, TooFewFilesGiveTheCommandsOwnText) {
  const std::pair<const char*, const char*> cases[] = {
      {"plugin:raster|rotate", "No image file was given"},
      {"plugin:pdf|split", "No PDF file was given"},
      {"plugin:pdf|combine_images", "No images were given"},
  };
  // Reaching ADD_FAILURE means checkFileCount returned normally, which would otherwise pass
  // unnoticed.
  for (const auto& [command, text] : cases) {
    try {
      checkFileCount(*findDeclaration(command), 0);
      ADD_FAILURE() << command << " accepted no files";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
  // Zero files pass only when the command's minFiles is 0.
  EXPECT_NO_THROW(checkFileCount(*findDeclaration("plugin:raster|collage"), 0));
}

}  // namespace
}  // namespace tarnwick::worker
