#pragma once

// The published all-MiniLM-L6-v2 as the tests keep it, for the benchmarks that run it on one
// processor core: its folder (CORVANTA_HUB_MINILM_DIR at run time, else the build's model folder
// compiled in), and the pinning of the process to the core it is on.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sched.h>

#ifndef CORVANTA_HUB_MINILM_DIR
#define CORVANTA_HUB_MINILM_DIR ""
#endif

namespace corvanta_bench {

// The model's folder, or none (the benchmark skipped with the reason) when it holds no model.
inline std::optional<std::filesystem::path> published_minilm_dir(benchmark::State& state) {
    std::filesystem::path dir = CORVANTA_HUB_MINILM_DIR;
    if (const char* set = std::getenv("CORVANTA_HUB_MINILM_DIR")) {
        dir = set;
    }
    if (!std::filesystem::exists(dir / "model.safetensors")) {
        state.SkipWithError(("no model in " + dir.string() +
                             ": fetch it with `ctest -R inference_fetch_minilm` in a test build")
                                .c_str());
        return std::nullopt;
    }
    return dir;
}

// Every thread the process makes from here on runs on the processor it is on; false when the
// system refuses.
inline bool keep_to_one_core() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

}  // namespace corvanta_bench
