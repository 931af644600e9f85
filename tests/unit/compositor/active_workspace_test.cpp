// The active workspace's id: an integer, or the run cannot name a monitor.
#include "compositor/active_workspace.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

TEST(ActiveWorkspaceTest, ReadsAnIntegerId) {
  EXPECT_EQ(decode_active_workspace_id(nlohmann::json::parse(R"({"id": 4, "name": "4"})")), 4);
  // Special workspaces have negative ids.
  EXPECT_EQ(decode_active_workspace_id(nlohmann::json::parse(R"({"id": -98})")), -98);
}

TEST(ActiveWorkspaceTest, AnythingButAnIntegerIdFails) {
  for (const char* text : {R"({"id": "4"})", R"({"id": 4.0})", R"({"name": "4"})",
                           R"({"id": 9223372036854775808})", "[4]", "null"}) {
    auto id = decode_active_workspace_id(nlohmann::json::parse(text));
    ASSERT_FALSE(id) << text;
    EXPECT_EQ(id.error().chain(), std::vector<std::string>{"no active workspace id"});
  }
}

}  // namespace
}  // namespace lumencrop
