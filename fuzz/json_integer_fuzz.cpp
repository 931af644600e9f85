// The integer and number reading of the compositor's JSON: every number in a
// document is read as the text it was written as says. An integer is taken
// exactly when its text has no fraction or exponent and fits in 64 signed
// bits; a number is any number, as the nearest double.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compositor/json_values.h"
#include "fuzz_check.h"

namespace {

using nlohmann::json;
using namespace lumencrop;

// The number tokens of a valid JSON text, in document order, found by
// skipping strings and taking every run of number characters outside them.
std::vector<std::string> number_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const auto end = text.find_first_not_of("+-0123456789.eE", i);
      tokens.emplace_back(text.substr(i, end - i));
      i = end == std::string_view::npos ? text.size() : end;
    } else {
      ++i;
    }
  }
  return tokens;
}

// read_integer by hand from the token's text.
std::optional<std::int64_t> reference_integer(const std::string& token) {
  if (token.find_first_of(".eE") != std::string::npos) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(token.c_str(), &end, 10);
  if (errno == ERANGE || end != token.c_str() + token.size()) return std::nullopt;
  return value;
}

// The numbers of a document as the parser hands them out, in document order.
class NumberCollector : public json::json_sax_t {
 public:
  std::vector<json> numbers;

  bool number_integer(number_integer_t value) override { return keep(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return keep(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return keep(json(value)); }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool keep(json value) {
    numbers.push_back(std::move(value));
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = lumencrop::fuzz::as_text(data, size);
  const auto document = decode_json(text);
  if (!document) return 0;

  NumberCollector collector;
  FUZZ_REQUIRE(json::sax_parse(text, &collector, json::input_format_t::json, true, false));
  const std::vector<std::string> tokens = number_tokens(text);
  FUZZ_REQUIRE(tokens.size() == collector.numbers.size());

  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const json& number = collector.numbers[i];
    FUZZ_REQUIRE(read_integer(number) == reference_integer(tokens[i]));
    const auto as_double = read_number(number);
    FUZZ_REQUIRE(as_double.has_value());
    // Both sides round the written value to the nearest double (or both
    // overflow to the same infinity).
    FUZZ_REQUIRE(*as_double == std::strtod(tokens[i].c_str(), nullptr));
  }

  // Nothing else reads as a number, wherever it sits.
  if (!document->is_number()) {
    FUZZ_REQUIRE(!read_integer(*document).has_value());
    FUZZ_REQUIRE(!read_number(*document).has_value());
  }
  for (const auto& step : {JsonStep("x"), JsonStep(0), JsonStep(-1), JsonStep(std::size_t{1})}) {
    const json* reached = json_at(*document, {step});
    const auto integer = integer_at(*document, {step});
    FUZZ_REQUIRE(integer == (reached ? read_integer(*reached) : std::nullopt));
  }
  return 0;
}
