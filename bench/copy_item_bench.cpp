// How fast files::copyItem copies a data folder, next to "cp -a" on the same tree.
//
// The tree stands for a show's data folder: many small files (events, presenter links) and a
// few large ones (slide decks). Each iteration copies it to a fresh target; removing the copy
// is not timed. Run with --benchmark_counters_tabular=true to see bytes per second.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <future>
#include <string>

#include "platform/files.h"
#include "platform/task.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace vessaro;

struct Tree {
  testing::TempDir dir;
  fs::path source;
  int64_t bytes = 0;

  Tree(int smallFiles, int64_t smallSize, int largeFiles, int64_t largeSize)
      : source(dir.path() / "data") {
    for (int i = 0; i < smallFiles; ++i) {
      const auto file =
          source / ("events/" + std::to_string(i % 20)) / (std::to_string(i) + ".json");
      testing::writeFile(file, std::string(static_cast<std::size_t>(smallSize), 'e'));
      bytes += smallSize;
    }
    for (int i = 0; i < largeFiles; ++i) {
      testing::writeFile(source / "files" / ("deck" + std::to_string(i) + ".pptx"),
                         std::string(static_cast<std::size_t>(largeSize), 'd'));
      bytes += largeSize;
    }
  }
};

Tree& treeFor(const benchmark::State& state) {
  // One tree per shape, built once: many small files, or a few large ones.
  static Tree small(2000, 4 * 1024, 0, 0);
  static Tree large(0, 0, 4, 64 * 1024 * 1024);
  return state.range(0) == 0 ? small : large;
}

void removeCopy(const fs::path& target) {
  if (!platform::files::removeItem(target)) std::abort();
}

void BM_CopyItem(benchmark::State& state) {
  Tree& tree = treeFor(state);
  const fs::path target = tree.dir.path() / "copy";
  for (auto _ : state) {
    if (!platform::files::copyItem(tree.source, target)) {
      state.SkipWithError("copyItem failed");
      break;
    }
    state.PauseTiming();
    removeCopy(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * tree.bytes);
}

void BM_CpArchive(benchmark::State& state) {
  Tree& tree = treeFor(state);
  const fs::path target = tree.dir.path() / "copy";
  for (auto _ : state) {
    auto task = platform::Task::create();
    task->setExecutable("/bin/cp");
    task->setArguments({"-a", tree.source.string(), target.string()});
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> end = ended->get_future();
    task->setTerminationHandler([ended](platform::Task&) { ended->set_value(); });
    if (!task->launch()) {
      state.SkipWithError("cp could not start");
      break;
    }
    end.wait();
    if (task->terminationStatus() != 0) {
      state.SkipWithError("cp failed");
      break;
    }
    state.PauseTiming();
    removeCopy(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * tree.bytes);
}

// 0: 2000 files of 4 KiB in 20 folders; 1: 4 files of 64 MiB.
BENCHMARK(BM_CopyItem)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpArchive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
