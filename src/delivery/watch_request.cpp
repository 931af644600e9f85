// The watcher's arguments, written and read back.
#include "delivery/watch_request.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <string_view>

namespace lumencrop {

namespace {

// A decimal count without sign or anything after it.
std::optional<std::uint64_t> count_from(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

}  // namespace

std::chrono::milliseconds watch_limit(std::uint32_t notif_timeout_ms) {
  if (notif_timeout_ms == 0) return WATCH_LIMIT_NEVER_EXPIRES;
  return std::chrono::milliseconds(notif_timeout_ms) + WATCH_GRACE;
}

std::vector<std::string> watch_arguments(const WatchRequest& request) {
  std::vector<std::string> args{std::to_string(request.limit.count()), request.file_path,
                                std::to_string(request.edit_command.size())};
  args.insert(args.end(), request.edit_command.begin(), request.edit_command.end());
  args.insert(args.end(), request.notify_args.begin(), request.notify_args.end());
  return args;
}

std::optional<WatchRequest> parse_watch_arguments(const std::vector<std::string>& args) {
  if (args.size() < 3) return std::nullopt;
  const auto limit = count_from(args[0]);
  const auto words = count_from(args[2]);
  // No run asks for more than the longest notification and the grace, and
  // without notify-send's arguments there is no notification to watch.
  const auto longest = watch_limit(std::numeric_limits<std::uint32_t>::max());
  if (!limit || !words || *limit > static_cast<std::uint64_t>(longest.count()) ||
      *words >= args.size() - 3)
    return std::nullopt;
  WatchRequest request;
  request.limit = std::chrono::milliseconds(*limit);
  request.file_path = args[1];
  const auto editor_begin = args.begin() + 3;
  const auto editor_end = editor_begin + static_cast<std::ptrdiff_t>(*words);
  request.edit_command.assign(editor_begin, editor_end);
  request.notify_args.assign(editor_end, args.end());
  return request;
}

}  // namespace lumencrop
