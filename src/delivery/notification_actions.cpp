// The notification's actions and notify-send's answers.
#include "delivery/notification_actions.h"

namespace lumencrop {

std::vector<std::string> notification_action_args(bool has_editor) {
  // "default" is the name servers use for a click on the notification's
  // body, so that click opens the file too.
  std::vector<std::string> args{"--action=default=Open", "--action=folder=Show in folder"};
  if (has_editor) args.emplace_back("--action=edit=Edit");
  return args;
}

std::optional<NotificationAction> action_from_answer(std::string_view answer, bool has_editor) {
  if (answer.ends_with('\n')) answer.remove_suffix(1);
  if (answer == "default") return NotificationAction::open;
  if (answer == "folder") return NotificationAction::show_in_folder;
  if (answer == "edit" && has_editor) return NotificationAction::edit;
  return std::nullopt;
}

}  // namespace lumencrop
