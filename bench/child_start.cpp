// What starting and reaping one child costs a process of lumencrop's size:
// the heap below is touched page by page, as a run's parsed configuration,
// JSON answers and image bytes are, so a start that copies the page tables
// (or makes every touched page fault again afterwards) shows its price.
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include "process/child.h"

namespace {

void BM_StartAndReapTrue(benchmark::State& state) {
  const auto mebibytes = static_cast<std::size_t>(state.range(0));
  std::vector<char> heap(mebibytes << 20);
  for (std::size_t i = 0; i < heap.size(); i += 4096) heap[i] = 1;
  benchmark::DoNotOptimize(heap.data());
  for (auto _ : state) {
    auto child = lumencrop::Child::spawn({.program = "/bin/true"});
    if (!child) {
      state.SkipWithError("spawn failed");
      break;
    }
    benchmark::DoNotOptimize(child->wait());
    // What the parent goes on doing: writing to its memory, which after a
    // copying start faults page by page.
    for (std::size_t i = 0; i < heap.size(); i += 4096) heap[i] += 1;
  }
}
BENCHMARK(BM_StartAndReapTrue)
    ->Arg(0)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
