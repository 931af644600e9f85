// The notification's actions: the arguments that offer them, notify-send's
// answers, the file URI and folder that "Show in folder" hands on, and the
// watcher's arguments.
#include "delivery/notification_actions.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "delivery/show_in_folder.h"
#include "delivery/watch_request.h"

namespace lumencrop {
namespace {

using Args = std::vector<std::string>;
using Action = NotificationAction;
using namespace std::chrono_literals;

TEST(NotificationActionsTest, EditIsOfferedOnlyWithAnEditor) {
  // Each argument has the form --action=NAME=LABEL. notify-send prints the name of the chosen
  // action, and that is what action_from_answer matches.
  EXPECT_EQ(notification_action_args(false),
            (Args{"--action=default=Open", "--action=folder=Show in folder"}));
  EXPECT_EQ(
      notification_action_args(true),
      (Args{"--action=default=Open", "--action=folder=Show in folder", "--action=edit=Edit"}));
}

TEST(NotificationActionsTest, AnswersNameAnOfferedActionOrNothing) {
  // An empty expected value means that no action is to be carried out.
  struct Case {
    const char* answer;
    bool has_editor;
    std::optional<Action> expected;
  };
  // One trailing newline may be there or not. Nothing else is trimmed: a leading space or a second
  // line makes the answer unknown, and so does a label such as "Open" in place of its name.
  const std::vector<Case> cases{
      {"default\n", false, Action::open},
      {"default", true, Action::open},
      {"folder\n", false, Action::show_in_folder},
      {"edit\n", true, Action::edit},
      // Not offered without an editor: whoever answers it did not ask us.
      {"edit\n", false, std::nullopt},
      // Closed or expired: notify-send says nothing.
      {"", true, std::nullopt},
      {"\n", true, std::nullopt},
      {"Open\n", true, std::nullopt},
      {"default\ndefault\n", true, std::nullopt},
      {" folder\n", true, std::nullopt},
  };
  for (const Case& c : cases) {
    // PrintToString shows a newline in the answer as an escape, so a failure stays readable.
    EXPECT_EQ(action_from_answer(c.answer, c.has_editor), c.expected)
        << ::testing::PrintToString(std::string(c.answer)) << " editor " << c.has_editor;
  }
}

TEST(ShowInFolderTest, FileUriEncodesEverythingButUnreservedBytesAndSlashes) {
  EXPECT_EQ(file_uri("/home/ann/Screenshots/2026-01-02-030405_lumencrop.png"),
            "file:///home/ann/Screenshots/2026-01-02-030405_lumencrop.png");
  // Encoding works byte by byte with uppercase hex digits: é becomes %C3%A9, and the byte 0xff,
  // which is not valid UTF-8, becomes %FF.
  EXPECT_EQ(file_uri("/a b/c,d%e#f?g/caf\xC3\xA9~x\xff.png"),
            "file:///a%20b/c%2Cd%25e%23f%3Fg/caf%C3%A9~x%FF.png");
}

TEST(ShowInFolderTest, FolderIsWhatHoldsTheFile) {
  // A bare file name gives "." and a file in the root gives "/", so the result is never empty
  // here.
  EXPECT_EQ(folder_of("/home/ann/shot.png"), "/home/ann");
  EXPECT_EQ(folder_of("shots/shot.png"), "shots");
  EXPECT_EQ(folder_of("shot.png"), ".");
  EXPECT_EQ(folder_of("/shot.png"), "/");
}

TEST(WatchRequestTest, LimitIsTheTimeoutAndTheGraceOrAnHourForNeverExpiring) {
  // The grace is ten seconds: 1 + 10000 = 10001 ms. A timeout of 0 stands for a notification that
  // never expires and gets the hour.
  EXPECT_EQ(watch_limit(1), 10001ms);
  EXPECT_EQ(watch_limit(5000), 15s);
  EXPECT_EQ(watch_limit(0), 1h);
  // 4294967295 + 10000 no longer fits in 32 bits, so the sum has to be made in a wider type.
  EXPECT_EQ(watch_limit(std::numeric_limits<std::uint32_t>::max()), 4294977295ms);
}

TEST(WatchRequestTest, ArgumentsCarryTheRequestWhole) {
  // The words are chosen to be mistaken for structure: options, a lone dash, a number, an empty
  // path, an empty word and a byte that is not UTF-8.
  const std::vector<WatchRequest> requests{
      {15s, "/srv/shot one.png", {}, {"Screenshot", "Saved", "--action=default=Open"}},
      {1h,
       "rel/caf\xff.png",
       {"satty", "--filename"},
       {"Screenshot", "-", "3", "--action=edit=Edit"}},
      {watch_limit(std::numeric_limits<std::uint32_t>::max()), "", {"gimp"}, {""}},
  };
  // Parsing must undo watch_arguments exactly.
  for (const WatchRequest& request : requests) {
    const Args args = watch_arguments(request);
    EXPECT_EQ(parse_watch_arguments(args), request) << ::testing::PrintToString(args);
  }
  // The order is the limit in milliseconds, the path, the number of editor words, those words,
  // then the notification's. The count shows where the editor ends, so no separator is needed.
  EXPECT_EQ(watch_arguments(requests[1]),
            (Args{"3600000", "rel/caf\xff.png", "2", "satty", "--filename", "Screenshot", "-", "3",
                  "--action=edit=Edit"}));
}

TEST(WatchRequestTest, ArgumentsThatAreNoRequestAreRefused) {
  // A request needs a plain decimal limit, a path, a count and at least one notification word
  // after the editor's. 4294977296 is one more than the limit for the longest timeout.
  const std::vector<Args> refused{
      {},
      {"1000", "/p"},
      {"1000", "/p", "0"},            // no notification
      {"1000", "/p", "1", "editor"},  // the editor takes the notification
      {"1000", "/p", "5", "a", "b"},  // more words than there are
      {"-5", "/p", "0", "Screenshot"},
      {"1000s", "/p", "0", "Screenshot"},
      {"", "/p", "0", "Screenshot"},
      {"1000", "/p", "x", "Screenshot"},
      {"4294977296", "/p", "0", "Screenshot"},  // longer than any run asks for
      {"99999999999999999999999", "/p", "0", "Screenshot"},
  };
  for (const Args& args : refused) {
    EXPECT_EQ(parse_watch_arguments(args), std::nullopt) << ::testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace lumencrop
