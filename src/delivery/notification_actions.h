// The buttons a saved shot's notification offers, and what notify-send
// answers when one is chosen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumencrop {

enum class NotificationAction {
  open,            // "default": the file in its default application
  show_in_folder,  // "folder": the file in a file manager
  edit,            // "edit": the file in edit_command
};

// notify-send's --action arguments, to follow the plain notification's:
// open and show in folder always, edit when there is an editor to start.
std::vector<std::string> notification_action_args(bool has_editor);

// The action notify-send named on its standard output (the name and a line
// feed); nothing for no answer (the notification was closed or expired) or
// for a name we did not offer.
std::optional<NotificationAction> action_from_answer(std::string_view answer, bool has_editor);

}  // namespace lumencrop
