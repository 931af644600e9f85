// Decoding the active workspace.
#include "compositor/active_workspace.h"

#include <nlohmann/json.hpp>

#include "compositor/hyprctl.h"
#include "compositor/json_values.h"

namespace lumencrop {

Result<std::int64_t> decode_active_workspace_id(const nlohmann::json& answer) {
  const auto id = integer_at(answer, {"id"});
  // integer_at gives nothing both for an answer that is no object and for an id such as 1.0 or
  // "1", so all of these end in this one message.
  if (!id) return fail("no active workspace id");
  return *id;
}

Result<std::int64_t> query_active_workspace_id() {
  auto answer = hyprctl_json("activeworkspace");
  if (!answer) return fail(answer.error());
  return decode_active_workspace_id(*answer);
}

}  // namespace lumencrop
