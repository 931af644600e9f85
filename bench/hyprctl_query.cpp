// What a compositor query costs beyond starting and reaping the process:
// the reader threads, the wait on the process descriptor and the decoding,
// measured against an immediately answering stand-in hyprctl.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "compositor/hyprctl.h"
#include "process/child.h"

namespace {

// A stand-in hyprctl printing a two-monitor answer, first on PATH.
class StandIn {
 public:
  StandIn() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lumencrop-bench-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    const std::string script = dir_ + "/hyprctl";
    std::ofstream(script)
        << "#!/bin/sh\n"
           "echo '[{\"x\":0,\"y\":0,\"width\":3840,\"height\":2160,\"scale\":1.5},"
           "{\"x\":2560,\"y\":0,\"width\":1920,\"height\":1080,\"transform\":1}]'\n";
    ::chmod(script.c_str(), 0755);
    if (const char* path = std::getenv("PATH")) old_path_ = path;
    ::setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
  }
  ~StandIn() {
    ::setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
  std::string old_path_;
};

void BM_HyprctlJsonMonitors(benchmark::State& state) {
  const StandIn stand_in;
  for (auto _ : state) {
    auto value = lumencrop::hyprctl_json("monitors");
    if (!value) state.SkipWithError("query failed");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_HyprctlJsonMonitors)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpawnAndReapStandIn(benchmark::State& state) {
  const StandIn stand_in;
  for (auto _ : state) {
    auto child = lumencrop::Child::spawn(
        {.program = "hyprctl", .args = {"-j", "monitors"}, .stdout_mode = lumencrop::Stdio::null});
    if (!child) {
      state.SkipWithError("spawn failed");
      break;
    }
    benchmark::DoNotOptimize(child->wait());
  }
}
BENCHMARK(BM_SpawnAndReapStandIn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
