#pragma once

// Test support: records the core's log events so that tests can assert their exact texts.
// Linked only into the test executable.

#include "base/logging.hpp"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_base::log {

struct CapturedEvent {
    Level level;
    std::string target;
    std::string message;
    std::vector<Field> fields;

    // The value of the first field with this name.
    std::optional<std::string> field(std::string_view name) const;
};

// While alive, records every event that passes its filter (by default every event), from every
// thread, whether or not init_core_logging() ran and whatever filter that installed. Several
// captures may be alive at once; each records independently.
// Only the core's structured events are recorded, not records written through spdlog loggers.
class CaptureLogs final : private detail::EventListener {
  public:
    explicit CaptureLogs(Filter filter = Filter::everything());
    ~CaptureLogs() override;
    CaptureLogs(const CaptureLogs&) = delete;
    CaptureLogs& operator=(const CaptureLogs&) = delete;

    // In the order they were emitted.
    std::vector<CapturedEvent> events() const;
    // Events at this level whose message contains the text.
    std::vector<CapturedEvent> matching(Level level, std::string_view message_substring) const;
    bool contains(Level level, std::string_view message_substring) const;
    std::size_t count(Level level, std::string_view message_substring) const;
    // The first matching event.
    std::optional<CapturedEvent> find(Level level, std::string_view message_substring) const;
    void clear();

  private:
    bool wants(Level level, std::string_view target) const noexcept override;
    void on_event(const EventView& event) noexcept override;

    const Filter filter_;
    mutable std::mutex mu_;
    std::vector<CapturedEvent> events_;
};

}  // namespace corvanta_base::log
