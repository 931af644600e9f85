// The text in a shot instead of the shot: what tesseract reads in it, or
// the codes zbarimg finds in it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/error.h"

namespace lumencrop {

enum class TextReader { ocr, qr };

struct TextReading {
  TextReader reader = TextReader::ocr;
  std::string languages = "eng";  // tesseract's -l; checked by the configuration
};

// How long the reader may take before it is ended and the run fails.
inline constexpr std::chrono::milliseconds READER_LIMIT{60000};

// "--ocr needs tesseract, which was not found on PATH", or the same for
// --qr and zbarimg: checked before anything starts.
Status check_reader(const TextReading& reading, const Environment& env);

// `png` handed to the reader on its standard input; its standard output
// with white space at the end removed. An empty result, no code found
// (zbarimg's status 4), a reader that fails (the last line it wrote on its
// standard error as the cause) or outlasts READER_LIMIT are errors.
// tesseract gets OMP_THREAD_LIMIT=1 unless `env` sets it: OpenMP's own
// choice of threads made it three times slower on two cores.
Result<std::string> read_text(std::string_view png, const TextReading& reading,
                              const Environment& env);

// "Text copied" or "Code copied".
std::string_view text_title(TextReader reader);

}  // namespace lumencrop
