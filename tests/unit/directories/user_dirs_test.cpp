// Reading XDG_PICTURES_DIR out of user-dirs.dirs text.
#include "directories/user_dirs.h"

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

// Passes user-dirs.dirs text straight to the parser with /home/ann as the home, so no file or
// environment variable is involved. Each case pairs a text with the path it must yield, or nullopt
// when no pictures directory results. One parameterized test runs them all, and the case names
// become part of the test names.
struct UserDirsCase {
  // GoogleTest requires parameter names to be unique and made of letters, digits and underscores.
  const char* name;
  const char* text;
  std::optional<Path> expected;
};

class PicturesDirFromUserDirs : public ::testing::TestWithParam<UserDirsCase> {};

TEST_P(PicturesDirFromUserDirs, ReadsTheEntryAsPlainText) {
  EXPECT_EQ(pictures_dir_from_user_dirs(GetParam().text, "/home/ann"), GetParam().expected);
}

// A value counts only when it is quoted and begins with a slash or $HOME/. Entries apply in order:
// a later valid path replaces the earlier one, "$HOME/" clears it, and an ignored value leaves it
// alone, so "$HOME/A" followed by "B" still gives /home/ann/A. A backslash makes the next
// character literal, so \$HOME/Pics is not expanded and is ignored as relative. The texts carry
// C++ escaping on top of the file's own, so four backslashes here are two in the file and one in
// the path.
INSTANTIATE_TEST_SUITE_P(
    Cases, PicturesDirFromUserDirs,
    ::testing::Values(
        UserDirsCase{"HomeRelative", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/ann/Bilder"},
        UserDirsCase{"Absolute", "XDG_PICTURES_DIR=\"/srv/pics\"", "/srv/pics"},
        UserDirsCase{"HomeAloneDisables", "XDG_PICTURES_DIR=\"$HOME/\"\n", std::nullopt},
        UserDirsCase{"RelativeIgnored", "XDG_PICTURES_DIR=\"Pictures\"\n", std::nullopt},
        UserDirsCase{"HomeWithoutSlashIgnored", "XDG_PICTURES_DIR=\"$HOME\"\n", std::nullopt},
        UserDirsCase{"UnquotedIgnored", "XDG_PICTURES_DIR=$HOME/Pictures\n", std::nullopt},
        UserDirsCase{"LoneQuoteIgnored", "XDG_PICTURES_DIR=\"\n", std::nullopt},
        UserDirsCase{"NoLine", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", std::nullopt},
        UserDirsCase{"EmptyText", "", std::nullopt},
        UserDirsCase{"CommentedOut", "# XDG_PICTURES_DIR=\"$HOME/Pics\"\n", std::nullopt},
        UserDirsCase{"KeyIsCaseSensitive", "xdg_pictures_dir=\"$HOME/Pics\"\n", std::nullopt},
        UserDirsCase{"BlanksAroundKeyAndValue", " \tXDG_PICTURES_DIR \t= \t\"$HOME/Pics\"\t \n",
                     "/home/ann/Pics"},
        UserDirsCase{"OtherVariablesStayLiteral", "XDG_PICTURES_DIR=\"$HOME/$USER/pics\"\n",
                     "/home/ann/$USER/pics"},
        UserDirsCase{"BackslashTakesNextCharacter",
                     "XDG_PICTURES_DIR=\"$HOME/My\\ \\\"Pics\\\\\"\n", "/home/ann/My \"Pics\\"},
        UserDirsCase{"EscapedDollarIsNotHome", "XDG_PICTURES_DIR=\"\\$HOME/Pics\"\n", std::nullopt},
        UserDirsCase{"SplitAtFirstEquals", "XDG_PICTURES_DIR=\"/a=b\"\n", "/a=b"},
        UserDirsCase{"LastEntryWins", "XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"/B\"\n",
                     "/B"},
        UserDirsCase{"LaterDisableWins",
                     "XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/\"\n", std::nullopt},
        UserDirsCase{"LaterIgnoredValueKeepsEarlier",
                     "XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"B\"\n", "/home/ann/A"},
        UserDirsCase{"AmongOtherEntries",
                     "# written by xdg-user-dirs-update\n"
                     "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                     "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
                     "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
                     "/home/ann/Pictures"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumencrop
