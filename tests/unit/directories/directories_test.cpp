// Home, configuration and pictures directory lookups, tilde expansion and the
// default paths built from them.
#include "directories/directories.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "config/config.h"
#include "support/temp_dir.h"

namespace lumencrop {
namespace {

using testing::TempDir;

// Lookups take their variables from a map built in each test, so the HOME and XDG values of the
// shell running the tests do not affect the results. The password database stays real, so fallback
// cases either compare with the current user's entry or fork a child whose user id has none. That
// child sends its results back through a pipe as one string, which the parent compares after
// checking for a skip. Cases that need a user-dirs.dirs entry write it to a temporary directory
// named by XDG_CONFIG_HOME.
Environment env_with(std::map<std::string, std::string, std::less<>> vars) {
  return Environment(std::move(vars));
}

// The current user's home directory in the password database.
std::optional<Path> password_home() {
  // The entry lives in static storage that a later getpwuid call may overwrite, so callers get a
  // Path built here and not the pointer.
  const passwd* entry = getpwuid(getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] == '\0') return std::nullopt;
  return Path(entry->pw_dir);
}

// What a case run as a user without a home produced, or why it could not run.
struct HomelessRun {
  std::optional<std::string> skip;  // set when the switch of user is impossible here
  std::string out;
};

// Runs `body` in a child process whose user has no password-database entry
// and returns what it produced, so lookups see no home directory at all.
// Skipped only when this process may not change its user; any other
// failure (the child crashing or failing) is a failure of the test.
HomelessRun as_user_without_home(const std::function<std::string()>& body) {
  constexpr uid_t UNKNOWN_UID = 2147480001;
  // Kept apart from 0 for success and 3 for an incomplete write, so the parent can tell a skip
  // from a failure.
  constexpr int CANNOT_SWITCH = 2;
  if (geteuid() != 0) return {"needs root to run as a user without a password entry", ""};
  if (getpwuid(UNKNOWN_UID) != nullptr) return {"the spare user id has a password entry", ""};
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  // The child leaves through _exit, which runs no exit handlers and does not flush stdio buffers
  // copied from the parent. An expectation failing inside the body would be recorded only in the
  // child's memory, so bodies return text for the parent to check.
  if (pid == 0) {
    close(fds[0]);
    if (setuid(UNKNOWN_UID) != 0) _exit(CANNOT_SWITCH);
    const std::string out = body();
    const bool written = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    _exit(written ? 0 : 3);
  }
  // The parent has to close its own write end first, or read would never report end of file and
  // the loop below would hang. Reading comes before waitpid because a child blocked on a full pipe
  // could not exit.
  close(fds[1]);
  HomelessRun run;
  char buffer[512];
  ssize_t count;
  while ((count = read(fds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, count);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first here and in
  // the next branch.
  if (WIFEXITED(status) && WEXITSTATUS(status) == CANNOT_SWITCH) {
    run.skip = "this process may not change its user";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the case as a user without a home ended with "
                  << (WIFSIGNALED(status) ? "signal " : "exit status ")
                  << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  }
  return run;
}

TEST(UserHome, HomeVariableWins) {
  EXPECT_EQ(user_home(env_with({{"HOME", "/home/ann"}})), "/home/ann");
}

TEST(UserHome, UnsetOrEmptyHomeFallsBackToPasswordDatabase) {
  const auto expected = password_home();
  if (!expected) GTEST_SKIP() << "the current user has no home in the password database";
  EXPECT_EQ(user_home(env_with({{"HOME", ""}})), expected);
  EXPECT_EQ(user_home(env_with({})), expected);
}

TEST(UserConfigHome, AbsoluteXdgConfigHomeIsUsed) {
  EXPECT_EQ(user_config_home(env_with({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}})),
            "/cfg");
}

TEST(UserConfigHome, RelativeOrEmptyXdgConfigHomeIsIgnored) {
  // The last value shows that a tilde in XDG_CONFIG_HOME is not expanded: it counts as relative
  // like the others.
  for (const char* value : {"", "cfg", "./cfg", "~/cfg"}) {
    EXPECT_EQ(user_config_home(env_with({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", value}})),
              "/home/ann/.config")
        << value;
  }
}

TEST(DefaultConfigPath, LiesInTheConfigurationDirectory) {
  EXPECT_EQ(default_config_path(env_with({{"HOME", "/home/ann"}})),
            "/home/ann/.config/lumencrop/config.toml");
  // The trailing slash must not be doubled when the rest of the path is joined on.
  EXPECT_EQ(default_config_path(env_with({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg/"}})),
            "/cfg/lumencrop/config.toml");
  EXPECT_EQ(default_config_path(env_with({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "rel"}})),
            "/home/ann/.config/lumencrop/config.toml");
}

TEST(DefaultPaths, WithoutAnyHomeAreRelative) {
  const auto out = as_user_without_home([] {
    // An empty HOME and a relative XDG_CONFIG_HOME both count as unset, which leaves the password
    // database as the last source, and the child's user has no entry there.
    const Environment empty = env_with({{"HOME", ""}, {"XDG_CONFIG_HOME", "rel"}});
    return default_config_path(empty) + "|" + default_save_dir(empty) + "|" +
           expand_tilde("~/shots", empty) + "|" + expand_tilde("~", empty) + "|" +
           (user_home(empty) ? "home" : "no home");
  });
  // Checked before the comparison because a skipped run leaves the output empty.
  if (out.skip) GTEST_SKIP() << *out.skip;
  EXPECT_EQ(out.out, ".config/lumencrop/config.toml|Screenshots|~/shots|~|no home");
}

TEST(DefaultPaths, WithoutAnyHomeNoPicturesDirectoryIsKnown) {
  TempDir dir;
  testing::write_file(dir / "user-dirs.dirs", "XDG_PICTURES_DIR=\"/srv/pics\"\n");
  // Readable by the other user, so only the missing home can hide the entry.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const auto out = as_user_without_home([&] {
    // The absolute XDG_CONFIG_HOME still places the config file, but the pictures entry is not
    // used even though /srv/pics itself needs no home. The save directory is therefore plain
    // Screenshots and not /srv/pics/Screenshots.
    const Environment env = env_with({{"XDG_CONFIG_HOME", dir.path()}});
    return default_config_path(env) + "|" + default_save_dir(env);
  });
  if (out.skip) GTEST_SKIP() << *out.skip;
  EXPECT_EQ(out.out, dir.path() + "/lumencrop/config.toml|Screenshots");
}

TEST(DefaultSaveDir, UsesThePicturesDirectoryFromUserDirs) {
  TempDir dir;
  const Environment env = env_with({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", dir.path()}});
  // No user-dirs.dirs exists yet, so the save directory falls back to the home.
  EXPECT_EQ(user_pictures_dir(env), std::nullopt);
  EXPECT_EQ(default_save_dir(env), "/home/ann/Screenshots");

  // The same environment object is queried again after the file changes, so these expectations
  // hold only if the lookup reads the file anew and keeps no earlier answer.
  testing::write_file(dir / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(user_pictures_dir(env), "/home/ann/Bilder");
  EXPECT_EQ(default_save_dir(env), "/home/ann/Bilder/Screenshots");
  EXPECT_EQ(Settings::defaults(env).save_dir, "/home/ann/Bilder/Screenshots");

  // A value of just the home means no pictures directory, so Screenshots goes directly under
  // /home/ann.
  testing::write_file(dir / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/\"\n");
  EXPECT_EQ(default_save_dir(env), "/home/ann/Screenshots");
}

TEST(DefaultSaveDir, UnreadableUserDirsCountsAsEmpty) {
  TempDir dir;
  // A directory in the file's place cannot be read as text even by root, whereas removing
  // permission bits would not stop root.
  ASSERT_EQ(mkdir((dir / "user-dirs.dirs").c_str(), 0755), 0);
  const Environment env = env_with({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", dir.path()}});
  EXPECT_EQ(default_save_dir(env), "/home/ann/Screenshots");
}

struct TildeCase {
  const char* path;
  const char* expected;
};

TEST(ExpandTilde, ReplacesOnlyALeadingTildeOrTildeSlash) {
  const Environment env = env_with({{"HOME", "/home/ann"}});
  // Rows with equal strings must come back unchanged. A name after the tilde is not looked up as a
  // user, and a tilde further along the path is ordinary text.
  const TildeCase cases[] = {{"~", "/home/ann"},
                             {"~/", "/home/ann/"},
                             {"~/shots", "/home/ann/shots"},
                             {"~/a/b", "/home/ann/a/b"},
                             {"~ann/shots", "~ann/shots"},
                             {"~shots", "~shots"},
                             {"$HOME/shots", "$HOME/shots"},
                             {"shots/~", "shots/~"},
                             {"relative", "relative"},
                             {"/abs/~/x", "/abs/~/x"},
                             {"", ""}};
  for (const auto& [path, expected] : cases) EXPECT_EQ(expand_tilde(path, env), expected) << path;
}

TEST(ExpandTilde, HomeEndingInSlashGetsNoSecondSlash) {
  // Plain joining would give //x, which POSIX lets a system treat differently from /x.
  EXPECT_EQ(expand_tilde("~/x", env_with({{"HOME", "/"}})), "/x");
}

}  // namespace
}  // namespace lumencrop
