// --ocr and --qr: the shot's PNG handed to tesseract or zbarimg, and their
// text copied and announced, or written out with --raw; no file saved.
#include <filesystem>

#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;

class ShotText : public LumencropTest {
 protected:
  void SetUp() override {
    stand_ins.add_defaults();
    stand_ins.set_data("slurp.out", "5,6 7x8\n");
    // The text is shaped for the checks on it: markup characters, a space before the first line
    // feed, an indented second line, and blank space at the end. The stderr line must not show up
    // when the run succeeds.
    stand_ins.add(
        "tesseract",
        R"(record_stdin; echo 'Estimating resolution' >&2; printf 'Total: <42> & more \n second line\n\n  ')");
    stand_ins.add("zbarimg", R"(record_stdin; printf 'https://example.org/a\nQR two\n')");
  }
};

TEST_F(ShotText, OcrCopiesTheTextAndAnnouncesItsFirstLine) {
  const RunResult result = run({"region", "--ocr"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  // The whole list is compared, so an extra tool started anywhere in the run fails here as well.
  EXPECT_EQ(stand_ins.order(), (Args{"slurp", "grim", "tesseract", "wl-copy", "notify-send"}));
  EXPECT_EQ(stand_ins.call("grim").args, (Args{"-g", "5,6 7x8", "-"}));
  EXPECT_EQ(stand_ins.call("tesseract").args, (Args{"-", "-", "-l", "eng"}));
  EXPECT_EQ(stand_ins.call("tesseract").input, fake_png());
  // The value given when the user's environment sets none; a user's own value is kept, as a later
  // test checks.
  EXPECT_EQ(stand_ins.call("tesseract").env.at("OMP_THREAD_LIMIT"), "1");
  EXPECT_EQ(stand_ins.call("wl-copy").args, (Args{"--type", "text/plain;charset=utf-8"}));
  // Only the end is trimmed: the final line feeds and spaces go, while the space after "more" and
  // the one before "second" stay.
  EXPECT_EQ(stand_ins.call("wl-copy").input, "Total: <42> & more \n second line");
  // The body is the first line alone, with <, > and & written as entities; the clipboard above
  // holds them unescaped.
  EXPECT_EQ(stand_ins.call("notify-send").args,
            (Args{"-t", "5000", "-a", "lumencrop", "--", "Text copied",
                  "Total: &lt;42&gt; &amp; more "}));
  // No image anywhere: the default save folder was never made.
  EXPECT_FALSE(std::filesystem::exists(home + "/Pictures"));
  EXPECT_FALSE(std::filesystem::exists(home + "/Screenshots"));
}

TEST_F(ShotText, QrWithRawWritesTheCodesAndNothingElse) {
  write_config("image_type = \"jpeg\"\n");
  const RunResult result = run({"region", "-g", "1,2 3x4", "--qr", "--raw", "-s"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Raw output keeps the last line feed, which the clipboard copy drops.
  EXPECT_EQ(result.out, "https://example.org/a\nQR two\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stand_ins.count("wl-copy"), 0);
  EXPECT_EQ(stand_ins.count("notify-send"), 0);
  EXPECT_EQ(stand_ins.count("tesseract"), 0);
  // A PNG whatever the configured type.
  EXPECT_EQ(stand_ins.call("grim").args, (Args{"-g", "1,2 3x4", "-"}));
  EXPECT_EQ(stand_ins.call("zbarimg").args, (Args{"--raw", "-q", "-"}));
  EXPECT_EQ(stand_ins.call("zbarimg").input, fake_png());
}

// A code's text is anything its maker chose: an option for notify-send, or
// bytes a terminal obeys.
TEST_F(ShotText, ACodeThatReadsAsAnOptionIsTheNotificationsBody) {
  for (const std::string code : {"--version", "--urgency=low", "-t"}) {
    // The code sits inside single quotes in the script, so a code added to this list must not
    // contain one.
    stand_ins.add("zbarimg", "printf '%s\\n' '" + code + "'");
    const RunResult result = run({"region", "--qr"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // The three runs share one log, so the newest call has index count - 1: 0, 1, then 2. The same
    // index fits wl-copy because each run calls both tools once.
    const int last = stand_ins.count("notify-send") - 1;
    EXPECT_EQ(stand_ins.call("notify-send", last).args,
              (Args{"-t", "5000", "-a", "lumencrop", "--", "Code copied", code}));
    EXPECT_EQ(stand_ins.call("wl-copy", last).input, code);
  }
}

TEST_F(ShotText, RawTextOnATerminalShowsControlCharactersEscaped) {
  // Holds ESC, BEL, tab, DEL and the two-byte UTF-8 form of a C1 control. The spaces after \x7f
  // and \x9b also end those hex escapes, which would otherwise take in the "C" of "C1" and the "e"
  // of "end".
  const std::string code = "\x1b]0;TITLE\x07\x1b[2J\tDEL\x7f C1\xc2\x9b end";
  // Passed through a data file and cat, so neither the shell nor printf interprets the bytes.
  stand_ins.set_data("code", code + "\nsecond\n");
  stand_ins.add("zbarimg", "cat \"$data/code\"");
  const RunResult shown = run_on_terminal({"region", "--qr", "--raw"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // The terminal turns each line feed into CR LF.
  EXPECT_EQ(shown.out, "\\x1b]0;TITLE\\x07\\x1b[2J\\x09DEL\\x7f C1\\xc2\\x9b end\r\nsecond\r\n");
  // A pipe or a file gets the bytes as they came.
  const RunResult piped = run({"region", "--qr", "--raw"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, code + "\nsecond\n");
}

TEST_F(ShotText, OcrLanguagesAndTheUsersThreadLimitReachTesseract) {
  write_config("ocr_languages = \"eng+deu_latf\"\n");
  env["OMP_THREAD_LIMIT"] = "4";
  const RunResult result = run({"region", "--ocr", "-s"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stand_ins.call("tesseract").args, (Args{"-", "-", "-l", "eng+deu_latf"}));
  EXPECT_EQ(stand_ins.call("tesseract").env.at("OMP_THREAD_LIMIT"), "4");
  // With -s only the notification is dropped; the text is still copied.
  EXPECT_EQ(stand_ins.order(), (Args{"slurp", "grim", "tesseract", "wl-copy"}));
}

// One failing run. err is the complete stderr text, and order lists every tool expected to start,
// including the one that fails. prepare is a plain function pointer, so its lambdas cannot
// capture.
struct Fault {
  const char* name;
  const char* option;
  void (*prepare)(ShotText&);
  const char* err;
  Args order;
};

class ShotTextFaults : public ShotText, public ::testing::WithParamInterface<Fault> {};

TEST_P(ShotTextFaults, LeaveTheClipboardAlone) {
  const Fault& c = GetParam();
  c.prepare(*this);
  const RunResult result = run({"region", c.option});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(stand_ins.order(), c.order);
}

const Args READ_OCR{"slurp", "grim", "tesseract"};
const Args READ_QR{"slurp", "grim", "zbarimg"};

// The last argument turns each row's name into part of the test's name, so names must be unique
// and made of letters and digits. In the row that prints too much, 17000000 bytes is just over 16
// MiB, which is 16777216.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShotTextFaults,
    ::testing::Values(
        Fault{"NoText", "--ocr",
              [](ShotText& t) { t.stand_ins.add("tesseract", "printf ' \\n\\t\\n'"); },
              "Error: no text found in the shot\n", READ_OCR},
        Fault{"NoCodeStatus", "--qr", [](ShotText& t) { t.stand_ins.add("zbarimg", "exit 4"); },
              "Error: no QR code or barcode found in the shot\n", READ_QR},
        Fault{"NoCodeOutput", "--qr", [](ShotText& t) { t.stand_ins.add("zbarimg", "exit 0"); },
              "Error: no QR code or barcode found in the shot\n", READ_QR},
        // What it said on its standard error is the cause, and only then.
        Fault{"TesseractFails", "--ocr",
              [](ShotText& t) {
                // The cause is the last stderr line that is not blank: "chatter" and the closing
                // empty line are passed over, and "partial" on stdout is discarded.
                t.stand_ins.add("tesseract",
                                "echo partial; echo chatter >&2; "
                                "echo \"Failed loading language 'deu'\" >&2; echo >&2; exit 1");
              },
              "Error: tesseract exited with exit status: 1\n\nCaused by:\n    Failed loading "
              "language 'deu'\n",
              READ_OCR},
        // Far beyond any text, and reported as that, not as slowness.
        Fault{"TesseractPrintsTooMuch", "--ocr",
              [](ShotText& t) { t.stand_ins.add("tesseract", "exec head -c 17000000 /dev/zero"); },
              "Error: tesseract printed more than 16 MiB\n", READ_OCR},
        // A reader's words are outside text: no control character of
        // theirs reaches the terminal.
        Fault{"ReaderSaysControlCharacters", "--qr",
              [](ShotText& t) {
                // Octal \302\233 is the byte pair c2 9b. The NUL in the middle shows that the
                // message is not cut short there.
                t.stand_ins.add("zbarimg", "printf 'bad\\033[2J\\000\\302\\233x\\n' >&2; exit 2");
              },
              "Error: zbarimg exited with exit status: 2\n\nCaused by:\n    "
              "bad\\x1b[2J\\x00\\xc2\\x9bx\n",
              READ_QR},
        Fault{"ZbarimgKilled", "--qr",
              [](ShotText& t) { t.stand_ins.add("zbarimg", "kill -9 $$"); },
              "Error: zbarimg exited with signal: 9\n", READ_QR},
        Fault{"GrimFails", "--ocr", [](ShotText& t) { t.stand_ins.add("grim", "exit 3"); },
              "Error: grim exited with exit status: 3\n", Args{"slurp", "grim"}},
        Fault{"TesseractMissing", "--ocr",
              [](ShotText& t) { std::filesystem::remove(t.bin + "/tesseract"); },
              "Error: --ocr needs tesseract, which was not found on PATH\n", Args{}},
        Fault{"ZbarimgMissing", "--qr",
              [](ShotText& t) { std::filesystem::remove(t.bin + "/zbarimg"); },
              "Error: --qr needs zbarimg, which was not found on PATH\n", Args{}}),
    [](const auto& info) { return info.param.name; });

// Status 2 marks a usage error, as opposed to the 1 of a failed run, and the empty order shows
// that it is reported before even slurp starts.
TEST_F(ShotText, ReadersExcludeEachOtherAndWhatNeedsAFile) {
  for (const Args& args : std::vector<Args>{{"--ocr", "--qr"},
                                            {"--ocr", "-p"},
                                            {"--qr", "-e"},
                                            {"--ocr", "-f", "x.png"},
                                            {"--qr", "-o", "/tmp"},
                                            {"--ocr", "--type", "png"}}) {
    Args full{"region"};
    full.insert(full.end(), args.begin(), args.end());
    const RunResult result = run(full);
    EXPECT_EQ(result.status, 2) << args[0] << " " << args[1];
    EXPECT_EQ(stand_ins.order(), Args{});
  }
}

}  // namespace
}  // namespace lumencrop::testing
