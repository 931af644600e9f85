// Writes the default stand-ins, and the readers, the menu, the editor and
// the recorder, into a directory of a caller's: for a script that runs
// lumencrop among the same recording programs the end-to-end tests use.
//
//   lumencrop_stand_ins BIN_DIR LOG_DIR DATA_DIR
#include <cstdio>

#include "support/stand_ins.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: lumencrop_stand_ins BIN_DIR LOG_DIR DATA_DIR\n", stderr);
    return 2;
  }
  const lumencrop::testing::StandIns stand_ins(argv[1], argv[2], argv[3]);
  stand_ins.add_defaults();
  stand_ins.add("tesseract", R"(cat > /dev/null; echo 'read this')");
  stand_ins.add("zbarimg", R"(cat > /dev/null; echo 'QR-Code:https://example.org')");
  stand_ins.add("fuzzel", R"(record_stdin; head -n 1 "$pfx.stdin")");
  stand_ins.add("editor", "exit 0");
  // Writes a frame, then the rest once stopped, as a recorder does.
  stand_ins.add("wf-recorder", R"(trap 'echo whole >> "$last"; exit 0' INT TERM
echo frames > "$last"
echo ready > "$pfx.ready"
while :; do sleep 0.05; done)");
  return 0;
}
