/*
 * Checks the wire format from both ends: command names taken from paths, and requests rebuilt from
 * headers and body. The inputs are written as they arrive, percent-encoded, so decoding is tested
 * along with parsing. The refusal cases fix which malformed requests must raise IpcError.
 */
#include "host/ipc/wire.h"

#include <gtest/gtest.h>

namespace tarnwick::host {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Wire, CommandFromPath) {
  EXPECT_EQ(commandFromPath("/__ipc/plugin%3Awindow%7Cset_focus"), "plugin:window|set_focus");
  EXPECT_EQ(commandFromPath("/__ipc/plugin:event|listen?x=1"), "plugin:event|listen");
  EXPECT_FALSE(commandFromPath("/index.html"));
  EXPECT_FALSE(commandFromPath("/__ipc/"));
}

TEST(Wire, JsonBody) {
  auto req = decodeRequest("c", std::nullopt, std::nullopt, bytes(R"({"label":"main"})"));
  EXPECT_EQ(req.args["label"], "main");
  // A call without arguments sends an empty body, which must still give an object.
  EXPECT_TRUE(decodeRequest("c", std::nullopt, std::nullopt, {}).args.is_object());
  EXPECT_THROW(decodeRequest("c", std::nullopt, std::nullopt, bytes("[1]")), IpcError);
  EXPECT_THROW(decodeRequest("c", std::nullopt, std::nullopt, bytes("{nope")), IpcError);
}

TEST(Wire, FilesInOneBody) {
  // Names and arguments are percent-encoded in the headers, so non-ASCII survives.
  const std::string files =
      "%5B%7B%22name%22%3A%22caf%C3%A9.png%22%2C%22type%22%3A%22image%2Fpng%22%2C%22size%22%3A3%7D%"
      "2C"
      "%7B%22name%22%3A%22b.pdf%22%2C%22type%22%3A%22application%2Fpdf%22%2C%22size%22%3A2%7D%5D";
  // The sizes 3 and 2 split the five body bytes into "abc" and "de". As a file list is present,
  // the arguments come from the header and the body holds file bytes only.
  auto req = decodeRequest("c", std::string("%7B%22w%22%3A800%7D"), files, bytes("abcde"));
  EXPECT_EQ(req.args["w"], 800);
  ASSERT_EQ(req.files.size(), 2u);
  EXPECT_EQ(req.files[0].name, "caf\xc3\xa9.png");
  EXPECT_EQ(req.files[0].mediaType, "image/png");
  EXPECT_EQ(req.files[0].bytes, bytes("abc"));
  EXPECT_EQ(req.files[1].bytes, bytes("de"));
}

TEST(Wire, BodyLimitMessage) {
  EXPECT_EQ(bodyTooLargeMessage(), "request body is larger than the limit of 2 GiB");
  EXPECT_EQ(bodyTooLargeMessage(64ull << 20), "request body is larger than the limit of 64 MiB");
}

TEST(Wire, FileSizesMustMatchTheBody) {
  const std::string one =
      "%5B%7B%22name%22%3A%22a%22%2C%22size%22%3A4%7D%5D";  // [{"name":"a","size":4}]
  // With a declared size of 4, three bytes fail inside the loop because the file overruns the
  // body, and five fail after it because one byte is left over. Four match exactly and take the
  // path that moves the body.
  EXPECT_THROW(decodeRequest("c", std::nullopt, one, bytes("abc")), IpcError);
  EXPECT_THROW(decodeRequest("c", std::nullopt, one, bytes("abcde")), IpcError);
  EXPECT_NO_THROW(decodeRequest("c", std::nullopt, one, bytes("abcd")));
  // An object in place of the list is refused, and so is a size of -1, which JSON parses as a
  // signed number.
  EXPECT_THROW(decodeRequest("c", std::nullopt, std::string("%7B%7D"), bytes("")), IpcError);
  EXPECT_THROW(
      decodeRequest("c", std::nullopt, std::string("%5B%7B%22size%22%3A-1%7D%5D"), bytes("")),
      IpcError);
}

}  // namespace
}  // namespace tarnwick::host
