// Every outside program lumencrop starts gets standard input, output and
// error and nothing else: no pipe of another child, no file of ours. A
// leaked pipe end keeps a reader from ever seeing the end of its input.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"
#include "support/stand_in.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;

// The default stand-ins, each first listing its open descriptors into the
// record file `{name}.{n}.fds`.
void add_listing_stand_ins(const StandIns& stand_ins) {
  stand_ins.add_defaults();
  const std::string list = R"(ls -l /proc/self/fd > "$pfx.fds")";
  stand_ins.add("grim", list + R"(
if [ "$last" = - ]; then cat "$data/image.png"; else cat "$data/image.png" > "$last"; fi)");
  stand_ins.add("slurp", list + R"(
record_stdin; cat "$data/slurp.out")");
  stand_ins.add("wl-copy", list + "\nrecord_stdin");
  stand_ins.add("hyprctl", list + R"(
f="$data/hyprctl.$2.json"; [ -f "$f" ] || exit 1; cat "$f")");
  stand_ins.add("notify-send", list);
  stand_ins.add("hyprpicker", list + "\nexec sleep 60");
}

class Descriptors : public LumencropTest {
 protected:
  void SetUp() override {
    add_listing_stand_ins(stand_ins);
    stand_ins.set_data("hyprctl.monitors.json",
                       R"([{"x":0,"y":0,"width":1920,"height":1080,"activeWorkspace":{"id":1}}])");
    stand_ins.set_data("hyprctl.clients.json",
                       R"([{"at":[10,20],"size":[300,400],"workspace":{"id":1}}])");
    stand_ins.set_data("hyprctl.activeworkspace.json", R"({"id":1})");
  }

  // Checks every listing of `name` and returns how many there were.
  int expect_only_standard_streams(const std::string& name) {
    const int calls = stand_ins.count(name);
    for (int n = 0; n < calls; ++n) {
      const auto [foreign, seen] = foreign_descriptors(stand_ins.record(name, n, "fds"));
      EXPECT_GE(seen, 4) << name << " " << n << ": no listing";
      EXPECT_EQ(foreign, Args{}) << name << " " << n << " was started with "
                                 << ::testing::PrintToString(stand_ins.call(name, n).args);
    }
    return calls;
  }
};

TEST_F(Descriptors, EveryOutsideProgramStartsWithOnlyTheStandardStreams) {
  const std::string out_dir = root / "shots";
  // Saving with the freeze on (one look at the layers), the box list piped
  // to slurp and three compositor queries; then the clipboard-only pipe from grim to wl-copy;
  // then the two other slurp modes and the active-output queries.
  for (const Args& args : {Args{"window", "-z", "-o", out_dir}, Args{"region", "-c"},
                           Args{"output", "-c", "-s"}, Args{"active-output", "-o", out_dir}}) {
    const RunResult result = run(args);
    ASSERT_EQ(result.status, 0) << ::testing::PrintToString(args) << result.err;
  }

  EXPECT_EQ(expect_only_standard_streams("hyprpicker"), 1);
  EXPECT_EQ(expect_only_standard_streams("hyprctl"), 6);
  EXPECT_EQ(expect_only_standard_streams("slurp"), 3);
  EXPECT_EQ(expect_only_standard_streams("grim"), 4);
  EXPECT_EQ(expect_only_standard_streams("wl-copy"), 4);
  EXPECT_EQ(expect_only_standard_streams("notify-send"), 3);
  EXPECT_EQ(stand_ins.call("slurp", 0).args, Args{"-r"});
  EXPECT_EQ(stand_ins.call("slurp", 1).args, Args{"-d"});
  EXPECT_EQ(stand_ins.call("slurp", 2).args, Args{"-or"});
}

}  // namespace
}  // namespace lumencrop::testing
