/*
 * Keeps copies of emitted log events in a list that tests can query from another thread.
 * Constructing a capture registers it as a listener and destroying it unregisters it; in between,
 * the filter decides what is wanted and accepted events are appended. The mutex guards the list,
 * and queries return copies, so results stay valid after later events or a clear.
 */
#include "base/logging_testutil.hpp"

#include <algorithm>

namespace corvanta_base::log {

std::optional<std::string> CapturedEvent::field(std::string_view name) const {
    for (const Field& f : fields) {
        if (f.name == name) {
            return f.value;
        }
    }
    return std::nullopt;
}

CaptureLogs::CaptureLogs(Filter filter) : filter_(std::move(filter)) {
    // Runs after the filter, mutex and list are initialised, because events may arrive from other
    // threads once registered.
    detail::add_listener(this);
}

CaptureLogs::~CaptureLogs() {
    detail::remove_listener(this);
}

std::vector<CapturedEvent> CaptureLogs::events() const {
    std::lock_guard lock(mu_);
    return events_;
}

std::vector<CapturedEvent> CaptureLogs::matching(Level level,
                                                 std::string_view message_substring) const {
    std::lock_guard lock(mu_);
    std::vector<CapturedEvent> out;
    for (const CapturedEvent& e : events_) {
        // An empty text matches each message at this level.
        if (e.level == level && e.message.find(message_substring) != std::string::npos) {
            out.push_back(e);
        }
    }
    return out;
}

bool CaptureLogs::contains(Level level, std::string_view message_substring) const {
    return count(level, message_substring) > 0;
}

std::size_t CaptureLogs::count(Level level, std::string_view message_substring) const {
    // The lock is taken inside matching(); taking the non-recursive mutex here too would deadlock.
    return matching(level, message_substring).size();
}

std::optional<CapturedEvent> CaptureLogs::find(Level level,
                                               std::string_view message_substring) const {
    auto all = matching(level, message_substring);
    if (all.empty()) {
        return std::nullopt;
    }
    // Moves out of the local copy, so the recorded event stays intact.
    return std::move(all.front());
}

void CaptureLogs::clear() {
    std::lock_guard lock(mu_);
    events_.clear();
}

bool CaptureLogs::wants(Level level, std::string_view target) const noexcept {
    return filter_.allows(level, target);
}

void CaptureLogs::on_event(const EventView& event) noexcept {
    try {
        CapturedEvent captured{event.level, std::string(event.target), std::string(event.message),
                               std::vector<Field>(event.fields.begin(), event.fields.end())};
        std::lock_guard lock(mu_);
        events_.push_back(std::move(captured));
    } catch (...) {
        // Out of memory in a test: the event is not recorded.
    }
}

}  // namespace corvanta_base::log
