// Stand-in programs for end-to-end tests: small shell scripts on a PATH of
// their own that record how they were started (arguments, environment,
// standard input, order) and answer with canned output.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lumencrop::testing {

struct Call {
  std::vector<std::string> args;
  std::string input;                       // everything read on standard input
  std::map<std::string, std::string> env;  // the environment it was started with
};

class StandIns {
 public:
  // Scripts go to `bin_dir`; records to `log_dir`; canned answers are read
  // from `data_dir`.
  StandIns(std::string bin_dir, std::string log_dir, std::string data_dir);

  // Writes the stand-in `name`. `body` is shell code run after the arguments
  // and environment are recorded. In it, `$data` is the data directory, `$pfx`
  // the prefix of this call's record files, `record_stdin` stores standard
  // input, `record_time` the wall-clock time (read back with
  // record(name, n, "time")), `wait_for_picker` waits until a hyprpicker
  // started by the same lumencrop has run, and `$last` holds the last
  // argument.
  void add(const std::string& name, const std::string& body) const;

  // grim, slurp, wl-copy, hyprctl, notify-send and hyprpicker, behaving like
  // the real programs do on success (see stand_ins.cpp).
  void add_defaults() const;

  // Canned answers used by the default stand-ins.
  void set_data(const std::string& file, const std::string& bytes) const;

  // The programs started, in the order lumencrop started them (by their
  // start time and process id, whichever shell ran first).
  std::vector<std::string> order() const;
  int count(const std::string& name) const;
  // The n-th call of `name` (0 = first).
  Call call(const std::string& name, int n = 0) const;
  // Waits, 10 seconds at most, until the n-th call of `name` has recorded
  // its pid; false when it has not by then.
  bool wait_until_started(const std::string& name, int n = 0) const;
  // Waits up to 10 s until the n-th call of `name` has finished the record
  // `suffix` (a record is finished by a line feed); a stand-in that writes
  // records over time finishes such a one last.
  bool wait_for_record(const std::string& name, int n, const std::string& suffix) const;
  // Contents of an extra record file `{name}.{n}.{suffix}`, written by a
  // body or by every stand-in: `pid` (its process id) and `signals` (its
  // blocked and ignored signal sets as "SigBlk: hex" and "SigIgn: hex").
  std::string record(const std::string& name, int n, const std::string& suffix) const;

  const std::string& data_dir() const { return data_dir_; }
  const std::string& log_dir() const { return log_dir_; }

 private:
  std::string bin_dir_, log_dir_, data_dir_;
};

// The shell code of a default stand-in (see add_defaults), for a test that
// wraps it.
std::string default_body(const std::string& name);

// The bytes the default grim stand-in writes: a PNG signature followed by
// bytes that are neither text nor UTF-8, so that any mangling shows.
std::string fake_png();

}  // namespace lumencrop::testing
