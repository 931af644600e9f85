// Dated file names.
#include "save_file/file_name.h"

#include <vector>

#include <fmt/format.h>

namespace lumencrop {

namespace {

constexpr std::string_view CONVERSIONS = "aAbBcCdDeFgGhHIjklmMnpPrRsStTuUVwWxXyYzZ%";
// After an E or O modifier only these narrower sets apply: "%Ey" passes, "%Ed" is refused although
// "%d" alone is valid.
constexpr std::string_view E_CONVERSIONS = "cCxXyY";
constexpr std::string_view O_CONVERSIONS = "deHImMSuUVwWy";
constexpr std::string_view FLAGS = "_-0^#";

bool contains(std::string_view set, char c) {
  return set.find(c) != std::string_view::npos;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

Status check_date_format(std::string_view pattern) {
  const auto invalid = [&](std::string why) {
    return fail(Error(std::move(why)).context(fmt::format("invalid date_format \"{}\"", pattern)));
  };
  // strftime would stop at a NUL and silently drop the rest of the pattern.
  if (contains(pattern, '\0')) return invalid("it contains a NUL character");
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    // `start` stays on the '%' so that an error can quote the whole conversion, while `i` walks
    // over flags, width and modifier: in "%_5Od" it passes '_', '5' and 'O' and stops on 'd'.
    const std::size_t start = i++;
    while (i < pattern.size() && contains(FLAGS, pattern[i])) ++i;
    while (i < pattern.size() && is_digit(pattern[i])) ++i;
    std::string_view allowed = CONVERSIONS;
    if (i < pattern.size() && (pattern[i] == 'E' || pattern[i] == 'O')) {
      allowed = pattern[i] == 'E' ? E_CONVERSIONS : O_CONVERSIONS;
      ++i;
    }
    // Must come before `pattern[i]` is read below: a pattern ending in "%", "%-" or "%E" leaves
    // `i` at the size.
    if (i >= pattern.size()) {
      return invalid(fmt::format("incomplete conversion `{}` at the end", pattern.substr(start)));
    }
    // `i` is left on the conversion character and the loop's own step passes it, so the second '%'
    // of "%%d" doesn't start another conversion.
    if (!contains(allowed, pattern[i])) {
      return invalid(fmt::format("unknown conversion `{}`", pattern.substr(start, i - start + 1)));
    }
  }
  return {};
}

Result<std::string> date_text(std::string_view pattern, const std::tm& time) {
  if (auto checked = check_date_format(pattern); !checked) return fail(checked.error());
  // strftime returns 0 both for an empty result and for a buffer that is too
  // small; a leading marker character tells the two apart.
  std::string format = "x";
  format += pattern;
  std::vector<char> buffer(256);
  for (;;) {
    const std::size_t length = std::strftime(buffer.data(), buffer.size(), format.c_str(), &time);
    // The marker is dropped again; an empty pattern gives an empty text, not an error.
    if (length > 0) return std::string(buffer.data() + 1, length - 1);
    // A width such as "%9999999d" passes the check, so growth needs a bound: the buffer goes from
    // 256 bytes by fours to 1 MiB, the last size tried.
    if (buffer.size() >= (1u << 20)) {
      return fail(fmt::format("invalid date_format \"{}\": the date text is too long", pattern));
    }
    buffer.resize(buffer.size() * 4);
  }
}

Result<std::string> date_now(std::string_view pattern) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr)
    return fail(Error::os(errno).context("reading the local time"));
  return date_text(pattern, local);
}

// For "2024-05-01", 2 and "png" this gives "2024-05-01_lumencrop-2.png"; whether the name is free
// is for `first_free_name` to find, counting `n` up from 0.
std::string numbered_file_name(std::string_view date, unsigned n, std::string_view extension) {
  if (n == 0) return fmt::format("{}_lumencrop.{}", date, extension);
  return fmt::format("{}_lumencrop-{}.{}", date, n, extension);
}

}  // namespace lumencrop
