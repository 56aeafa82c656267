/*
 * Checks command permissions and the links the page may open against tables of inputs with their
 * expected answers. The decision test joins the program's own command lists with one imaging
 * command, while the link test runs openerAllows, and through it isAllowedMailLink, on a default
 * Configuration. The loops use EXPECT and print the input, so one wrong row does not hide the
 * others.
 */
#include "host/config/permissions.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnwick::host {
namespace {

TEST(Permissions, ShellListHasOneHundredDistinctCommandsOfKnownServices) {
  const auto list = shellPermissions();
  std::set<std::string_view> distinct(list.begin(), list.end());
  // A name listed twice collapses in the set and makes the two sizes differ.
  EXPECT_EQ(distinct.size(), list.size());
  EXPECT_EQ(list.size(), 100u);
  // No extra commands are given, so each listed name must belong to a service the program has by
  // itself.
  const auto services = knownServices({});
  for (auto name : list) EXPECT_TRUE(services.count(serviceOf(name))) << name;
}

TEST(Permissions, Decisions) {
  std::vector<std::string> allowed;
  for (auto n : shellPermissions()) allowed.emplace_back(n);
  for (auto n : processingCommands()) allowed.emplace_back(n);
  for (auto n : openedFileCommands()) allowed.emplace_back(n);
  allowed.emplace_back("plugin:imaging|resize");
  // The imaging command is given twice: in the list it permits resize, and through knownServices
  // it makes the imaging service exist. That is why "plugin:imaging|delete_everything" expects
  // NotAllowed while "plugin:pdf|merge" expects NotFound.
  Permissions acl(allowed, knownServices({"plugin:imaging|resize"}));
  struct Case {
    const char* command;
    AclDecision expected;
  } cases[] = {
      {"plugin:window|set_focus", AclDecision::Allowed},
      {"plugin:window|set_theme", AclDecision::Allowed},
      {"plugin:app|set_app_theme", AclDecision::Allowed},
      {"plugin:updater|check", AclDecision::Allowed},
      {"plugin:processing|save", AclDecision::Allowed},
      {"plugin:imaging|resize", AclDecision::Allowed},
      {"plugin:opened-files|read", AclDecision::Allowed},
      {"plugin:opened-files|open_path", AclDecision::NotAllowed},
      {"plugin:window|close", AclDecision::NotAllowed},
      {"plugin:window|set_title", AclDecision::NotAllowed},
      {"plugin:imaging|delete_everything", AclDecision::NotAllowed},
      {"plugin:shell|execute", AclDecision::NotFound},
      {"plugin:pdf|merge", AclDecision::NotFound},  // no pdf commands registered here
      {"window|set_focus", AclDecision::NotFound},
      {"plugin:|x", AclDecision::NotFound},
      {"plugin:window|", AclDecision::NotFound},
      {"", AclDecision::NotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(acl.check(c.command), c.expected) << c.command;
}

}  // namespace
}  // namespace tarnwick::host

#include "host/config/configuration.h"

namespace tarnwick::host {
namespace {

TEST(OpenerScope, OnlyHttpsAndMailLinksWithTheirPlainFields) {
  // The member defaults are enough, since openerAllows reads nothing but openerScope.
  const Configuration config;
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/help", true},
      {"mailto:help@example.org", true},
      {"http://example.org/", false},
      {"mailto:help@example.org?attach=/etc/passwd", false},
      {"mailto:help@example.org%3Fattach=/etc/passwd", false},
      {"mailto:help@example.org&attach=/etc/passwd", false},
      {"mailto:help@example.org?subject=Hi&attach=/etc/passwd", false},
      {"mailto:help@example.org?%61ttach=/etc/passwd", false},
      {"mailto:help@example.org?cc=x@y.z%26attach=/etc/passwd", false},
      {"mailto:help@example.org?subject=Hi%0AX-Header:%20y", false},
      {"mailto:help@example.org?subject=50%", false},
      {"mailto:help@example.org?cc=x@y.z", true},
      {"mailto:help@example.org?subject=Tarnwick%20help&body=Line%201%0D%0ALine%202", true},
      {"mailto:help@example.org,team@example.org?bcc=b@example.org", true},
      {"mailto:", false},
      {"tel:+15551234", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"https://example.org/a b", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(openerAllows(config, url), allowed) << url;
}

}  // namespace
}  // namespace tarnwick::host
