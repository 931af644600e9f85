// The request filled in from the remembered region and the menu found.
#include "capture/requested_target.h"

#include <utility>

#include "capture/menu_choice.h"
#include "capture/menu_target.h"
#include "capture/remembered_region.h"

namespace lumencrop {

// Each lookup runs only when its setting asks for it, and the first that fails ends the call with
// its own error.
Result<TargetRequest> requested_target(const RunSettings& settings, const Environment& env) {
  TargetRequest request = settings.target;
  if (settings.last_region) {
    auto remembered = recall_region(env);
    if (!remembered) return fail(remembered.error());
    // Replaces a rectangle already in the settings; select_target reads it in region mode only,
    // where slurp is then not run.
    request.geometry = *remembered;
  }
  if (settings.menu) {
    auto menu = find_menu_program(settings.menu_command, mode_info(settings.mode).menu_prompt, env);
    if (!menu) return fail(menu.error());
    request.menu = std::move(*menu);
  }
  return request;
}

}  // namespace lumencrop
