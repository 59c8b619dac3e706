#pragma once

// The spdlog side of the core's logging, kept out of logging.hpp so that spdlog's headers stay
// out of the files that only emit events. Included by logging.cpp and its tests.

#include "base/logging.hpp"

#include <spdlog/common.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_base::log::detail {

// The target given to records that arrive through spdlog's default logger.
inline constexpr std::string_view kFacadeTarget = "spdlog";
// The spdlog registry name that marks the core's collector as installed.
inline constexpr std::string_view kCoreLoggerName = "corvanta_core";
inline constexpr std::string_view kSyslogIdent = "corvanta";

spdlog::level::level_enum to_spdlog(Level level) noexcept;
// spdlog's critical maps to Error; off maps to nullopt.
std::optional<Level> from_spdlog(spdlog::level::level_enum level) noexcept;

// The text after the target on an output line: the message, then " name=value" per field. A
// value that is empty or holds a space, '"', '\\', '=' or a control character is written in
// double quotes with \" \\ \n \r \t and \xHH escapes, so a value cannot break or forge a line.
std::string render_body(std::string_view message, std::span<const Field> fields);

// The standard-error sink (spdlog's stderr sink, coloured on a terminal) with the line layout
// "2024-05-01T12:00:00.123456Z DEBUG corvanta_core::storage: message name=value" (UTC time).
spdlog::sink_ptr make_stderr_sink();
// The system-log sink: syslog with ident "corvanta", LOG_PID, facility LOG_USER; lines are
// "target: message name=value". Priorities: trace and debug LOG_DEBUG, info LOG_INFO, warn
// LOG_WARNING, error LOG_ERR.
spdlog::sink_ptr make_syslog_sink();

// Where the core's events go once the set-up ran.
class Collector {
  public:
    virtual ~Collector() = default;
    virtual bool enabled(Level level, std::string_view target) const noexcept = 0;
    // Writes an event that enabled() let through.
    virtual void write(const EventView& event) const noexcept = 0;
};

// The collector that init_core_logging() builds: a filter in front of a fixed list of sinks.
class SinkCollector final : public Collector {
  public:
    SinkCollector(Filter filter, std::vector<spdlog::sink_ptr> sinks);

    bool enabled(Level level, std::string_view target) const noexcept override;
    void write(const EventView& event) const noexcept override;

    const Filter& filter() const noexcept { return filter_; }
    // A sink for spdlog loggers that applies the filter, the logger's name being the target,
    // and passes what it lets through to this collector's sinks.
    spdlog::sink_ptr make_filter_sink() const;
    // A logger for spdlog's facade: named `name`, its level the most verbose one the filter lets
    // through for any target, writing through make_filter_sink().
    std::shared_ptr<spdlog::logger> make_logger(std::string name) const;

  private:
    Filter filter_;
    std::vector<spdlog::sink_ptr> sinks_;
};

// A logger that was registered under kCoreLoggerName by someone else: the core's events go to it
// as "target: body" lines, at the logger's own level.
class LoggerCollector final : public Collector {
  public:
    explicit LoggerCollector(std::shared_ptr<spdlog::logger> logger);

    bool enabled(Level level, std::string_view target) const noexcept override;
    void write(const EventView& event) const noexcept override;

  private:
    std::shared_ptr<spdlog::logger> logger_;
};

// The set-up that init_core_logging() runs once, with the sinks given: registers a logger named
// kCoreLoggerName in spdlog's registry and, when that succeeds, makes the collector built from
// `filter` and `sinks` the process-wide one and replaces spdlog's default logger, unless that
// one was already replaced by a named logger. When the name is taken, the existing logger stays
// and becomes the collector. Only the first call in a process has any effect.
void install(const Filter& filter, std::vector<spdlog::sink_ptr> sinks);

}  // namespace corvanta_base::log::detail
