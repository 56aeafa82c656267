/*
 * Drives the command router and the event hub without a window or a web view. The router tests
 * register handlers, push requests through dispatch and compare status, body and media type; the
 * last test follows events and channel messages into one delivery callback. Each HostContext gets
 * a function that calls its argument at once, so no main loop has to run.
 */
#include "host/ipc/router.h"

#include <gtest/gtest.h>

#include "host/services/event_hub.h"

namespace tarnwick::host {
namespace {

// Takes the allowed list from shellPermissions() itself, so the refusals expected below depend on
// that list and change with it.
CommandRouter makeRouter() {
  std::vector<std::string> allowed;
  for (auto n : shellPermissions()) allowed.emplace_back(n);
  return CommandRouter(Permissions(allowed, knownServices({})));
}

TEST(Router, PermissionCheckComesBeforeTheHandler) {
  auto router = makeRouter();
  int ran = 0;
  // Both commands get a handler, so the 403 for close can only come from the permission check. The
  // final count of 1 proves that its handler was never entered.
  for (const char* name : {"plugin:window|set_focus", "plugin:window|close"}) {
    router.add(name, HandlerThread::Background,
               [&](const IpcRequest&, CommandContext&) -> nlohmann::json {
                 ++ran;
                 return nullptr;
               });
  }
  EventHub events;
  HostContext ctx(events, [](const std::function<void()>& fn) { fn(); });
  // Two kinds of refusal share status 403 and differ only in the text: a known command that is not
  // permitted, and a command that is not found at all.
  struct Case {
    const char* command;
    int status;
    std::string body;
  } cases[] = {
      {"plugin:window|set_focus", 200, "null"},
      {"plugin:window|close", 403, "plugin:window|close not allowed by ACL"},
      {"plugin:updater|check", 403, "plugin:updater|check not found"},
      {"plugin:nosuch|thing", 403, "plugin:nosuch|thing not found"},
  };
  for (const auto& c : cases) {
    IpcRequest req;
    req.command = c.command;
    Reply reply = router.dispatch(req, ctx);
    EXPECT_EQ(reply.status, c.status) << c.command;
    EXPECT_EQ(reply.body, c.body) << c.command;
  }
  EXPECT_EQ(ran, 1);
}

TEST(Router, HandlerFailuresBecomeErrorReplies) {
  auto router = makeRouter();
  router.add(
      "plugin:path|join", HandlerThread::Background,
      [](const IpcRequest&, CommandContext&) -> nlohmann::json { throw IpcError("bad path"); });
  router.addBytes("plugin:image|rgba", HandlerThread::Background,
                  [](const IpcRequest&, CommandContext&) {
                    return std::vector<std::uint8_t>{1, 2};
                  });
  EventHub events;
  HostContext ctx(events, [](const std::function<void()>& fn) { fn(); });
  IpcRequest req;
  req.command = "plugin:path|join";
  EXPECT_EQ(router.dispatch(req, ctx).body, "bad path");
  EXPECT_EQ(router.dispatch(req, ctx).status, 500);
  req.command = "plugin:image|rgba";
  auto reply = router.dispatch(req, ctx);
  EXPECT_EQ(reply.mediaType, "application/octet-stream");
  // The explicit length compares exactly two raw bytes; a byte result must not pass through JSON
  // on its way into the body.
  EXPECT_EQ(reply.body, std::string("\x01\x02", 2));
}

TEST(EventHubTest, ListenEmitUnlistenAndChannels) {
  EventHub events;
  std::vector<std::pair<std::int64_t, nlohmann::json>> delivered;
  events.setDeliver(
      [&](std::int64_t id, const nlohmann::json& p) { delivered.emplace_back(id, p); });
  // Two ids are in play: 7 is the target that delivery is addressed to, while the returned value
  // names this listener, travels in the event's "id" and is what unlisten takes.
  auto a = events.listen("deep-link://new-url", 7);
  events.listen("other", 8);
  events.emit("deep-link://new-url", {"app-x://1"});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, 7);
  EXPECT_EQ(delivered[0].second["event"], "deep-link://new-url");
  EXPECT_EQ(delivered[0].second["id"], a);
  EXPECT_EQ(delivered[0].second["payload"], nlohmann::json::array({"app-x://1"}));
  events.unlisten("deep-link://new-url", a);
  events.emit("deep-link://new-url", 1);
  EXPECT_EQ(delivered.size(), 1u);

  HostContext ctx(events, [](const std::function<void()>& fn) { fn(); });
  auto channel = ctx.channel({{"__channel", 42}});
  for (int i = 0; i < 3; ++i) channel->send(i);
  // Index 0 still holds the first event, so the channel's messages sit at 1 to 3, as bare values
  // in sending order without the event wrapper.
  ASSERT_EQ(delivered.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(delivered[1 + i].first, 42);
    EXPECT_EQ(delivered[1 + i].second, i);
  }
  EXPECT_THROW(ctx.channel(5), IpcError);
}

}  // namespace
}  // namespace tarnwick::host
