// Error values: an outermost message with the chain of causes below it.
//
// Every fallible operation returns Result<T>; callers pass the error upward
// unchanged or wrap it with context(). Only the entry turns an error into
// text for the user (format_report) and an exit status.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace lumencrop {

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // The system's description of errnum followed by " (os error N)".
  static Error os(int errnum);

  // A new error whose outermost message is `message`; this error's whole
  // chain becomes its causes.
  Error context(std::string message) const&;
  Error context(std::string message) &&;

  const std::string& message() const { return chain_.front(); }
  const std::vector<std::string>& chain() const { return chain_; }

 private:
  Error() = default;
  std::vector<std::string> chain_;  // [0] outermost
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> fail(std::string message) {
  return tl::unexpected<Error>(Error(std::move(message)));
}
inline tl::unexpected<Error> fail(Error error) {
  return tl::unexpected<Error>(std::move(error));
}

// The report printed on standard error for a failed run: "Error: ", the
// outermost message, then a "Caused by:" section listing each cause.
std::string format_report(const Error& error);

}  // namespace lumencrop
