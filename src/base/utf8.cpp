// UTF-8 validation, lossy decoding, control characters made visible and
// Unicode whitespace trimming.
#include "base/utf8.h"

#include <cstdint>

#include <fmt/format.h>

namespace lumencrop {

namespace {

// Length of the valid sequence starting at bytes[i], or 0 when the bytes
// there are not a valid sequence; `invalid_length` receives how many bytes
// form the maximal invalid subpart in that case.
std::size_t sequence_length(std::string_view bytes, std::size_t i, std::size_t& invalid_length) {
  // Past the end this gives -1, which is below every lower bound, so a sequence cut short by the
  // end of the text fails the range check below without a length test of its own.
  const auto at = [&](std::size_t k) -> int {
    return i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : -1;
  };
  // Callers must keep i inside the text: past the end b0 would be -1 and pass for a one-byte
  // character.
  const int b0 = at(0);
  invalid_length = 1;
  if (b0 < 0x80) return 1;
  int need = 0;
  // These bounds hold for the second byte only. The four narrowed cases reject overlong forms (E0,
  // F0), surrogates (ED) and values above U+10FFFF (F4).
  int lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (int k = 1; k <= need; ++k) {
    const int b = at(k);
    const int l = k == 1 ? lo : 0x80;
    const int h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      // The byte that failed is not counted, since it may start a character itself: in E2 82 41
      // the check fails at k = 2, so two bytes are invalid and 41 is read next.
      invalid_length = static_cast<std::size_t>(k);
      return 0;
    }
  }
  return static_cast<std::size_t>(need) + 1;
}

// Decodes the valid sequence at text[i] of length len.
std::uint32_t decode(std::string_view text, std::size_t i, std::size_t len) {
  // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and spoil the
  // shifted bits.
  const auto b = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k]));
  };
  switch (len) {
    case 1:
      return b(0);
    case 2:
      // For C3 A9 this is 0x03 << 6 | 0x29, which gives U+00E9.
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string escape_controls(std::string_view text, std::string_view kept) {
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](std::string_view bytes) {
    for (const char c : bytes) out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
  };
  std::size_t i = 0, invalid = 0;
  while (i < text.size()) {
    const std::size_t len = sequence_length(text, i, invalid);
    if (len == 0) {
      // A lone byte from 0x80 to 0x9F is a C1 control to an 8-bit terminal.
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte <= 0x9F) {
        escape(text.substr(i, 1));
      } else {
        out += text[i];
      }
      // Steps one byte, not the whole invalid subpart, so that each byte gets its own check: a
      // cut-off E2 82 keeps E2 and shows 82 as \x82.
      ++i;
      continue;
    }
    const std::uint32_t c = decode(text, i, len);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    // Only the first byte is looked up in kept; a C1 control in UTF-8 starts with C2, so listing
    // ASCII characters never lets one through.
    if (control && kept.find(text[i]) == std::string_view::npos) {
      escape(text.substr(i, len));
    } else {
      out += text.substr(i, len);
    }
    i += len;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0, invalid = 0;
  while (i < bytes.size()) {
    const std::size_t len = sequence_length(bytes, i, invalid);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0, invalid = 0;
  while (i < bytes.size()) {
    const std::size_t len = sequence_length(bytes, i, invalid);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += invalid;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0, invalid = 0;
  while (begin < text.size()) {
    const std::size_t len = sequence_length(text, begin, invalid);
    // An invalid sequence ends the trimming, and the test order keeps decode to valid ones.
    if (len == 0 || !is_white_space(decode(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t len = sequence_length(text, start, invalid);
    // The sequence must end exactly at end; otherwise the tail is malformed and stays.
    if (len != end - start || !is_white_space(decode(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace lumencrop
