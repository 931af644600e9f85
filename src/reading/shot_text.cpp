// The readers, started like grim: by name, with separate arguments, the
// image on their standard input from an anonymous file.
#include "reading/shot_text.h"

#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fs/descriptor_io.h"
#include "fs/file_descriptor.h"
#include "fs/path_search.h"
#include "process/run.h"

namespace lumencrop {

namespace {

// The most a reader's text (or its messages) may be: pages of text are a
// few KiB.
constexpr std::size_t READER_OUTPUT_LIMIT = std::size_t{16} << 20;

// zbarimg's status when it read the image and found no code in it.
constexpr int NO_CODE_FOUND = 4;

const char* program_of(TextReader reader) {
  return reader == TextReader::ocr ? "tesseract" : "zbarimg";
}

std::vector<std::string> arguments_of(const TextReading& reading) {
  // tesseract: image and text on the standard streams; zbarimg: the codes'
  // data alone, one a line, without its statistics.
  if (reading.reader == TextReader::ocr) return {"-", "-", "-l", reading.languages};
  return {"--raw", "-q", "-"};
}

// The last line that holds anything but white space.
std::string_view last_line(std::string_view text) {
  const auto is_space = [](char c) {
    return std::string_view(" \t\n\r\v\f").find(c) != std::string_view::npos;
  };
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  const auto start = text.find_last_of('\n');
  return start == std::string_view::npos ? text : text.substr(start + 1);
}

}  // namespace

Status check_reader(const TextReading& reading, const Environment& env) {
  const char* program = program_of(reading.reader);
  if (exists_on_path(program, env)) return {};
  return fail(fmt::format("{} needs {}, which was not found on PATH",
                          reading.reader == TextReader::ocr ? "--ocr" : "--qr", program));
}

Result<std::string> read_text(std::string_view png, const TextReading& reading,
                              const Environment& env) {
  const char* program = program_of(reading.reader);
  auto image = make_anonymous_file("shot");
  if (!image) return fail(image.error().context(fmt::format("running {}", program)));
  if (auto written = write_all(image->get(), png); !written)
    return fail(written.error().context(fmt::format("running {}", program)));
  if (::lseek(image->get(), 0, SEEK_SET) != 0)
    return fail(Error::os(errno).context(fmt::format("running {}", program)));

  // Measured on a 1920x1080 screen of text, two cores: 19.6 s with the
  // threads OpenMP chose (32 s of processor time), 6.3 s with one thread,
  // 5.5 s with two (9.4 s of processor time).
  std::vector<std::pair<std::string, std::string>> overrides;
  if (reading.reader == TextReader::ocr && !env.get("OMP_THREAD_LIMIT"))
    overrides.emplace_back("OMP_THREAD_LIMIT", "1");
  auto run = run_program({.program = program,
                          .args = arguments_of(reading),
                          .env_overrides = std::move(overrides),
                          .stdout_mode = Stdio::pipe,
                          // Both chat there on every run ("Estimating
                          // resolution as ...", D-Bus errors): kept for a
                          // failure, dropped otherwise.
                          .stderr_mode = Stdio::pipe,
                          .stdin_from = std::move(*image),
                          .own_process_group = true,
                          .time_limit = READER_LIMIT,
                          .output_limit = READER_OUTPUT_LIMIT},
                         {}, {.start = fmt::format("running {}", program)});
  if (!run) return fail(run.error());
  if (reading.reader == TextReader::qr && run->status &&
      run->status->kind == ExitStatus::Kind::exited && run->status->value == NO_CODE_FOUND)
    return fail("no QR code or barcode found in the shot");
  if (auto judged = run->judged(); !judged) {
    // What it said last on its standard error is the cause, when it failed.
    const auto said = last_line(run->errors);
    if (!run->status || said.empty()) return fail(judged.error());
    return fail(Error(std::string(said)).context(judged.error().message()));
  }

  std::string text = std::move(run->output);
  while (!text.empty() && std::string_view(" \t\n\r\v\f").find(text.back()) != std::string::npos)
    text.pop_back();
  if (text.empty()) {
    return fail(reading.reader == TextReader::ocr ? "no text found in the shot"
                                                  : "no QR code or barcode found in the shot");
  }
  return text;
}

std::string_view text_title(TextReader reader) {
  return reader == TextReader::ocr ? "Text copied" : "Code copied";
}

}  // namespace lumencrop
