#pragma once

// The core's diagnostics: structured log events and the process-wide set-up that routes them.
//
// An event has a level, a target (the module path of the emitting code, such as
// "corvanta_core::bridge::storage"), a fixed message and named fields:
//
//     corvanta_base::log::warn("corvanta_core::bridge::storage", "observer refresh failed",
//               {{"error", e.display()}, {"sweep_id", id}});
//
// Until init_core_logging() has run, events are dropped; the only exception is a test capture
// (corvanta_base::log::CaptureLogs in logging_testutil.hpp), which sees every event emitted while
// it is alive, whether or not the set-up ran and whatever filter it installed.
//
// Secrets: a field value is text, a number or a boolean, nothing else. There is no generic
// "format any type" path, so a value that holds a token or a key cannot reach a log unless the
// caller turns it into text on purpose; never do that.
//
// Filter syntax (the CORVANTA_LOG environment variable, and corvanta_base::log::Filter::parse):
//   comma-separated directives, each either a bare level ("warn") or "target-prefix=level"
//   ("corvanta_core::sync=trace"). Levels are trace, debug, info, warn, error and off (any
//   letter case). An event passes when its level is at least the level of the longest target
//   prefix that matches its target; the bare level applies to targets no prefix matches, and
//   when no bare level is given such targets are off. Prefixes match whole module-path
//   segments: "corvanta_core" matches "corvanta_core" and "corvanta_core::x", not
//   "corvanta_core2". A target prefix is one or more segments of [A-Za-z0-9_.-] joined by "::".
//   A directive without "=" must be a level. Empty directives (as in "warn,") are skipped; when
//   a later directive names the same target or gives a second bare level, the later one wins.

#include "base/error.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace corvanta_core {

// The environment variable whose filter text init_core_logging() reads.
inline constexpr std::string_view kLogFilterEnvVar = "CORVANTA_LOG";

// Installs the core's log collector once per process: the filter from CORVANTA_LOG (or
// corvanta_base::log::kDefaultFilter when the variable is unset or does not parse), a
// standard-error sink and a system-log sink (syslog, ident "corvanta", facility LOG_USER). Records
// written through spdlog's default logger are forwarded to the same sinks under the same filter,
// with the target "spdlog". The first call does the set-up (concurrent callers wait for it to
// finish); every later call returns at once, so a changed environment variable takes effect only in
// a new process. If spdlog's registry already holds a logger named "corvanta_core" that this
// function did not create, the set-up is abandoned silently: that logger stays and receives the
// core's events. Never fails, never throws.
void init_core_logging() noexcept;

}  // namespace corvanta_core

namespace corvanta_base::log {

// Ordered from the most verbose to the most severe.
enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

// The lower-case name: "trace", "debug", "info", "warn" or "error".
std::string_view level_name(Level level) noexcept;

inline constexpr std::string_view kDefaultFilter = "warn,corvanta_core=debug";

enum class FilterErrorKind { Empty, BadLevel, BadTarget };
// "invalid log filter: " followed by the message.
[[nodiscard]] constexpr corvanta_base::error::Format error_format(FilterErrorKind) noexcept {
    return corvanta_base::error::prefixed("invalid log filter: ");
}

struct FilterError : corvanta_base::error::Error<FilterErrorKind> {};

// A parsed filter (syntax in the comment at the top of this file). Immutable once built.
class Filter {
  public:
    [[nodiscard]] static std::expected<Filter, FilterError> parse(std::string_view text);
    // The filter of kDefaultFilter.
    static Filter default_filter();
    // Lets every event through.
    static Filter everything();

    bool allows(Level level, std::string_view target) const noexcept;
    // The most verbose level that passes for the target; nullopt when the target is off.
    std::optional<Level> level_for(std::string_view target) const noexcept;
    // The most verbose level that passes for any target; nullopt when everything is off.
    std::optional<Level> max_level() const noexcept;

  private:
    struct Directive {
        std::string target;
        std::optional<Level> level;  // nullopt: off
    };
    Filter() = default;

    std::optional<Level> default_level_;  // nullopt: off
    std::vector<Directive> directives_;   // longest target first
};

// True when `target` is `prefix` or lies below it in the module path ("a::b" is below "a").
bool target_matches(std::string_view prefix, std::string_view target) noexcept;

// One named field of an event. The value is copied as text; numbers are written in decimal
// (floating point in the shortest form that reads back exactly), booleans as true/false.
struct Field {
    Field(std::string_view field_name, std::string text)
        : name(field_name), value(std::move(text)) {}
    Field(std::string_view field_name, std::string_view text) : name(field_name), value(text) {}
    Field(std::string_view field_name, const char* text)
        : name(field_name), value(text != nullptr ? text : "") {}
    Field(std::string_view field_name, bool flag)
        : name(field_name), value(flag ? "true" : "false") {}
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                 !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                 !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>)
    Field(std::string_view field_name, T number)
        : name(field_name), value(std::to_string(number)) {}
    Field(std::string_view field_name, double number);

    std::string name;
    std::string value;
};

// What a collector or a capture receives; valid only during the call.
struct EventView {
    Level level;
    std::string_view target;
    std::string_view message;
    std::span<const Field> fields;
};

// Text from outside (a peer, a file, a link) made safe for one log line: line feed, carriage
// return and tab as \n \r \t, every other C0 control and DEL as \xHH, the C1 controls, the
// line and paragraph separators and the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069) as \uHHHH, and the bytes of ill-formed UTF-8 as \xHH. Nothing
// else changes, so a text already escaped comes back as it is. Event fields are written through
// it; a message is too, though it should be a fixed text.
[[nodiscard]] std::string escape_log_text(std::string_view text);

// Whether an event at this level from this target would be recorded anywhere. Lets callers skip
// building costly fields.
bool enabled(Level level, std::string_view target) noexcept;

// Emits one event. Never throws; an event nobody records costs one check.
void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {}) noexcept;
void event(Level level, std::string_view target, std::string_view message,
           std::span<const Field> fields) noexcept;

inline void trace(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) noexcept {
    event(Level::Trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) noexcept {
    event(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) noexcept {
    event(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) noexcept {
    event(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) noexcept {
    event(Level::Error, target, message, fields);
}

namespace detail {

// Receives every event emitted while registered, independently of the installed collector.
// Used by the test capture. on_event is called with an internal lock held: it must not emit
// events nor register or unregister listeners.
class EventListener {
  public:
    virtual ~EventListener() = default;
    virtual bool wants(Level level, std::string_view target) const noexcept = 0;
    virtual void on_event(const EventView& event) noexcept = 0;
};

// remove_listener returns only when no call to the listener is in progress.
void add_listener(EventListener* listener);
void remove_listener(EventListener* listener) noexcept;

// The filter chosen from the environment variable's value: the parsed value when it is set and
// parses, otherwise the default filter.
Filter filter_from_env(std::optional<std::string_view> value);

// The once-only set-up behind init_core_logging(), with its inputs explicit so that tests can
// drive a private instance: the first run() reads the variable, chooses the filter and calls
// install with it; concurrent callers wait for that to finish; later calls do nothing. An
// exception from read_env or install is swallowed and the set-up still counts as done.
class OnceSetup {
  public:
    using ReadEnv = std::function<std::optional<std::string>()>;
    using Install = std::function<void(const Filter&)>;

    OnceSetup(ReadEnv read_env, Install install);
    void run() noexcept;

  private:
    std::once_flag once_;
    ReadEnv read_env_;
    Install install_;
};

}  // namespace detail

}  // namespace corvanta_base::log
