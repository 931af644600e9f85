// Stand-in programs.
#include "support/stand_ins.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "support/temp_dir.h"

namespace lumencrop::testing {

namespace {

std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> out;
  std::string current;
  for (char c : bytes) {
    if (c == '\0') {
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // Bytes after the last NUL are dropped, because a complete entry ends in one. Two NULs in a row
  // give an empty string, so empty arguments are kept.
  return out;
}

}  // namespace

StandIns::StandIns(std::string bin_dir, std::string log_dir, std::string data_dir)
    : bin_dir_(std::move(bin_dir)), log_dir_(std::move(log_dir)), data_dir_(std::move(data_dir)) {}

// The name and directories land inside single quotes in the script, so they must not contain one.
// Doubled braces in the template reach the shell as single ones, while `body` is inserted as an
// argument and keeps its braces as written.
void StandIns::add(const std::string& name, const std::string& body) const {
  const std::string script = fmt::format(
      R"(#!/bin/sh
PATH=/usr/bin:/bin
log='{log}'
data='{data}'
name='{name}'
# The n-th start of this name. Two can start at once (two watchers let go
# together): mkdir gives each number to one of them only.
n=0
while ! mkdir "$log/$name.$n.started" 2>/dev/null; do n=$((n + 1)); done
# The order of the calls is the order lumencrop started them in: by the
# clock tick of the start (field 22 of the stat record), then by process id,
# not by when each shell got to run.
read -r stat < /proc/$$/stat
start_tick() {{ shift 19; tick=$1; }}
start_tick ${{stat##*) }}
echo "$tick $$ $name" >> "$log/calls"
pfx="$log/$name.$n"
echo $PPID > "$pfx.ppid"
: > "$pfx.args"
last=
for a in "$@"; do printf '%s\0' "$a" >> "$pfx.args"; last=$a; done
env -0 > "$pfx.env"
echo $$ > "$pfx.pid"
while read -r key value; do
  case $key in SigBlk:|SigIgn:) echo "$key $value" ;; esac
done < /proc/$$/status > "$pfx.signals"
record_stdin() {{ cat > "$pfx.stdin"; }}
record_time() {{ date +%s.%N > "$pfx.time"; }}
# Waits, two seconds at most, until a hyprpicker started by the same
# lumencrop has run: the compositor lists its overlay only once it has.
wait_for_picker() {{
  tries=0
  while [ $tries -lt 200 ]; do
    for f in "$log"/hyprpicker.*.ppid; do
      v=$(cat "$f" 2>/dev/null); [ "$v" = $PPID ] && return 0
    done
    sleep 0.01; tries=$((tries + 1))
  done
}}
{body}
)",
      fmt::arg("log", log_dir_), fmt::arg("data", data_dir_), fmt::arg("name", name),
      fmt::arg("body", body));
  // An existing script is overwritten, so a test can replace a default by adding the same name
  // again.
  write_file(bin_dir_ + "/" + name, script, 0755);
}

std::string default_body(const std::string& name) {
  if (name == "grim")
    return R"(if [ "$last" = - ]; then cat "$data/image.png"; else cat "$data/image.png" > "$last"; fi)";
  if (name == "slurp") return R"(record_stdin; cat "$data/slurp.out")";
  if (name == "wl-copy") return "record_stdin";
  // The second argument picks the answer: `-j monitors` prints hyprctl.monitors.json, and a query
  // without such a file exits with 1.
  if (name == "hyprctl")
    return R"([ "$2" = layers ] && wait_for_picker
f="$data/hyprctl.$2.json"; [ -f "$f" ] || exit 1; cat "$f")";
  // Notes whether the freeze is still on while the notification is sent.
  if (name == "notify-send")
    return R"(p=$(cat "$log/hyprpicker.0.pid" 2>/dev/null) && kill -0 "$p" 2>/dev/null && echo frozen > "$pfx.freeze"; exit 0)";
  if (name == "hyprpicker") return "exec sleep 60";
  return "exit 127";
}

void StandIns::add_defaults() const {
  set_data("image.png", fake_png());
  set_data("slurp.out", "10,20 300x400\n");
  // Of the hyprctl queries only layers is answered here; a test that needs another one has to set
  // its file.
  set_data(
      "hyprctl.layers.json",
      R"({"DP-1": {"levels": {"0": [], "1": [], "2": [], "3": [{"namespace": "hyprpicker"}]}}})");
  for (const char* name : {"grim", "slurp", "wl-copy", "hyprctl", "notify-send", "hyprpicker"})
    add(name, default_body(name));
}

void StandIns::set_data(const std::string& file, const std::string& bytes) const {
  write_file(data_dir_ + "/" + file, bytes);
}

std::vector<std::string> StandIns::order() const {
  struct Start {
    long long tick = 0, pid = 0;
    std::string name;
  };
  std::vector<Start> starts;
  std::istringstream lines(read_file_or_empty(log_dir_ + "/calls"));
  for (Start start; lines >> start.tick >> start.pid >> start.name;) starts.push_back(start);
  // Process ids count up within a clock tick, but wrap at pid_max: a tick
  // whose ids span more than half the range has wrapped, and its low ids
  // came last.
  long long pid_max = 0;
  std::istringstream(read_file_or_empty("/proc/sys/kernel/pid_max")) >> pid_max;
  std::map<long long, std::pair<long long, long long>> span;  // tick: lowest and highest id
  for (const Start& start : starts) {
    // The first start of a tick sets both ends of the span; for later ones try_emplace changes
    // nothing and the next line widens it.
    auto [it, fresh] = span.try_emplace(start.tick, start.pid, start.pid);
    it->second = {std::min(it->second.first, start.pid), std::max(it->second.second, start.pid)};
  }
  for (Start& start : starts) {
    const auto [low, high] = span[start.tick];
    // With a pid_max of 32768, ids 32760 and 5 in one tick lie 32755 apart, more than 16384, so 5
    // becomes 32773 and sorts last. An unreadable pid_max stays 0 and turns this off.
    if (pid_max > 0 && high - low > pid_max / 2 && start.pid < pid_max / 2) start.pid += pid_max;
  }
  std::stable_sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) {
    return std::pair(a.tick, a.pid) < std::pair(b.tick, b.pid);
  });
  std::vector<std::string> out;
  for (const Start& start : starts) out.push_back(start.name);
  return out;
}

// Numbers are claimed upwards from 0 without gaps, so the first missing directory gives the count.
// A start counts from then on, even while its other records are still being written.
int StandIns::count(const std::string& name) const {
  int n = 0;
  while (std::filesystem::is_directory(fmt::format("{}/{}.{}.started", log_dir_, name, n))) ++n;
  return n;
}

// A missing record reads as empty, so a call that never happened looks like one without arguments
// or input; count or a wait function tells them apart.
Call StandIns::call(const std::string& name, int n) const {
  const std::string prefix = fmt::format("{}/{}.{}", log_dir_, name, n);
  Call call;
  call.args = split_nul(read_file_or_empty(prefix + ".args"));
  call.input = read_file_or_empty(prefix + ".stdin");
  for (const std::string& entry : split_nul(read_file_or_empty(prefix + ".env"))) {
    // Split at the first equals sign, so A=b=c gives A the value b=c.
    const auto eq = entry.find('=');
    if (eq != std::string::npos) call.env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return call;
}

// The script writes pid after args and env, so both are complete once this returns true; signals
// and standard input may still be on their way.
bool StandIns::wait_until_started(const std::string& name, int n) const {
  return wait_for_record(name, n, "pid");
}

bool StandIns::wait_for_record(const std::string& name, int n, const std::string& suffix) const {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(10);
  while (steady_clock::now() < deadline) {
    // The line feed ends the record: before it the record may be cut short.
    const std::string text = record(name, n, suffix);
    if (!text.empty() && text.back() == '\n') return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}

std::string StandIns::record(const std::string& name, int n, const std::string& suffix) const {
  return read_file_or_empty(fmt::format("{}/{}.{}.{}", log_dir_, name, n, suffix));
}

std::string fake_png() {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  // As 131 is odd, the sequence 7, 138, 13 and so on passes through all 256 byte values, NUL and
  // line feed included, before it repeats. The total is above the 65536 bytes a Linux pipe holds
  // by default, so a reader has to drain it while grim writes.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 131 + 7) % 256);
  return bytes;
}

}  // namespace lumencrop::testing
