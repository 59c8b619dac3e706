// When the chunks of a streamed answer arrive, for the benchmarks that time a chat model's
// answers; and the median of a run's figures.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "corvanta/llm_engine.hpp"

namespace corvanta_bench {

class TimedChunks final : public corvanta_core::TokenSink {
  public:
    using Clock = std::chrono::steady_clock;

    explicit TimedChunks(Clock::time_point started) : started_(started) {}
    void on_token(std::string) override {
        const auto now = Clock::now();
        if (chunks_ == 0) {
            first_ = now;
        }
        last_ = now;
        ++chunks_;
    }
    // From the start given to the first chunk.
    [[nodiscard]] double firstChunkMs() const {
        return std::chrono::duration<double, std::milli>(first_ - started_).count();
    }
    // Chunks after the first per second after it; 0 with fewer than two.
    [[nodiscard]] double rate() const {
        const double s = std::chrono::duration<double>(last_ - first_).count();
        return chunks_ > 1 && s > 0 ? static_cast<double>(chunks_ - 1) / s : 0;
    }
    [[nodiscard]] int chunks() const { return chunks_; }

  private:
    Clock::time_point started_, first_, last_;
    int chunks_ = 0;
};

// The median; 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::ranges::sort(values);
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace corvanta_bench
