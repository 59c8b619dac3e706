#pragma once

// A channel's sync state document: which strategies of the capability configuration have run,
// are running, completed or failed, the values a strategy keeps between the pages of its work,
// the provider's own sync positions (cursors), the strategy that is running, and the outcome of
// past syncs. The document is the `state` text of the channel row; the application decodes it
// too, so its keys and value forms are fixed.
//
// `ChannelState` is a plain value: one channel sync reads it, changes it and writes it back.
// No operation fails: writing operations create what their path needs (an absent "sync", map or
// strategy entry, the entry pending), reading and removing operations create nothing.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "provider_config/config_error.hpp"

namespace corvanta_core::provider_config {

using corvanta_base::json::Value;

enum class StrategyStatus { Pending, InProgress, Completed, Failed };

// "pending", "in_progress", "completed", "failed".
[[nodiscard]] std::string_view status_text(StrategyStatus status);

struct StrategyState {
    StrategyStatus status = StrategyStatus::Pending;
    std::optional<std::string> started_at;    // RFC 3339 UTC, "+00:00"
    std::optional<std::string> completed_at;  // same form; set when a run ends either way
    std::optional<std::string> error;
    std::optional<std::map<std::string, Value>> state;
};

struct SyncState {
    std::optional<std::map<std::string, StrategyState>> strategies;
    std::optional<std::map<std::string, Value>> provider;
    std::optional<std::string> current;
};

struct ChannelState {
    std::optional<SyncState> sync;
    std::optional<std::string> last_error;
    std::optional<double> last_success_at;          // seconds since the epoch
    std::optional<double> last_cursor_recovery_at;  // seconds since the epoch

    // Reads a state document; any error rejects it whole.
    [[nodiscard]] static std::expected<ChannelState, ConfigError> deserialize(
        std::string_view text);
    // The compact document text. Never fails: a non-finite time is written as null and text
    // that is not valid UTF-8 is repaired.
    [[nodiscard]] std::string serialize() const;

    void record_success(double time);
    void start_strategy(std::string_view name, std::string_view started_at);
    void complete_strategy(std::string_view name, bool success, std::string_view completed_at,
                           std::optional<std::string> error);
    void set_strategy_state(std::string_view name, std::string_view key, Value value);
    void remove_strategy_state(std::string_view name, std::string_view key);
    [[nodiscard]] const Value* strategy_state_value(std::string_view name,
                                                    std::string_view key) const;
    [[nodiscard]] const StrategyState* strategy_state(std::string_view name) const;
    [[nodiscard]] bool is_strategy_completed(std::string_view name) const;
    [[nodiscard]] bool is_strategy_in_progress(std::string_view name) const;
    // "completedAt" only of a completed strategy.
    [[nodiscard]] std::optional<std::string> strategy_completed_at(std::string_view name) const;
    // True when every named strategy is completed (an empty list included).
    [[nodiscard]] bool dependencies_met(const std::vector<std::string>& names) const;
    void update_provider_state(std::map<std::string, Value> values);
    // The provider value under `key` as text: a non-empty string, or a number as decimal
    // digits of a signed 64-bit integer (fractions truncated, above the range saturated).
    [[nodiscard]] std::optional<std::string> cursor(std::string_view key) const;
    void clear_cursor(std::string_view key);
    void reset_strategy(std::string_view name);

  private:
    StrategyState& entry(std::string_view name);
};

}  // namespace corvanta_core::provider_config
