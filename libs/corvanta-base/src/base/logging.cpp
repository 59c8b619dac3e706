#include "base/logging.hpp"

#include "base/logging_internal.hpp"
#include "base/text.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/details/registry.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/syslog_sink.h>
#include <spdlog/spdlog.h>

#include <syslog.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>

namespace corvanta_base::log {

namespace {

constexpr std::array<std::string_view, 5> kLevelNames = {"trace", "debug", "info", "warn", "error"};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

// A level name, or "off" (the inner nullopt).
std::optional<std::optional<Level>> parse_level(std::string_view text) {
    if (iequals(text, "off")) {
        // Engaged and empty, spelled out: GCC 12 reports a false maybe-uninitialized at -O2 for
        // the conversion from an empty std::optional<Level>.
        return std::optional<std::optional<Level>>(std::in_place);
    }
    for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
        if (iequals(text, kLevelNames[i])) {
            return std::optional<Level>{static_cast<Level>(i)};
        }
    }
    return std::nullopt;
}

bool is_segment_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

bool valid_target(std::string_view target) {
    if (target.empty()) {
        return false;
    }
    while (true) {
        const std::size_t sep = target.find("::");
        const std::string_view segment = target.substr(0, sep);
        if (segment.empty() || !std::all_of(segment.begin(), segment.end(), is_segment_char)) {
            return false;
        }
        if (sep == std::string_view::npos) {
            return true;
        }
        target.remove_prefix(sep + 2);
    }
}

bool passes(Level level, std::optional<Level> threshold) {
    return threshold.has_value() && level >= *threshold;
}

}  // namespace

std::string_view level_name(Level level) noexcept {
    const auto i = static_cast<std::size_t>(level);
    return i < kLevelNames.size() ? kLevelNames[i] : std::string_view{"unknown"};
}

namespace {

bool is_escaped_code_point(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

// Whether escape_log_text would change `text`: any control byte, the lead byte of a C1 control
// (0xC2), of U+061C (0xD8) or of U+2000-U+2FFF (0xE2), or ill-formed UTF-8.
bool may_need_escape(std::string_view text) noexcept {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || u == 0xC2 || u == 0xD8 || u == 0xE2) {
            return true;
        }
    }
    return !corvanta_base::text::is_valid_utf8(text);
}

constexpr std::string_view kHexDigits = "0123456789abcdef";

void append_hex_byte(std::string& out, unsigned char u) {
    out += "\\x";
    out += kHexDigits[u >> 4];
    out += kHexDigits[u & 0xf];
}

// Appends `text` escaped as escape_log_text says; `quoted` also escapes '"' and '\\' (a field
// value in double quotes).
void append_escaped(std::string& out, std::string_view text, bool quoted) {
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const corvanta_base::text::DecodedChar d = corvanta_base::text::decode_at(text, i);
            if (!d.valid) {
                for (std::size_t k = 0; k < d.length; ++k) {
                    append_hex_byte(out, static_cast<unsigned char>(text[i + k]));
                }
            } else if (is_escaped_code_point(d.code_point)) {
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4) {
                    out += kHexDigits[(d.code_point >> shift) & 0xf];
                }
            } else {
                out.append(text.substr(i, d.length));
            }
            i += d.length;
            continue;
        }
        ++i;
        if (quoted && (c == '"' || c == '\\')) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            append_hex_byte(out, u);
        } else {
            out += c;
        }
    }
}

}  // namespace

std::string escape_log_text(std::string_view text) {
    if (!may_need_escape(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + 16);
    append_escaped(out, text, false);
    return out;
}

Field::Field(std::string_view field_name, double number) : name(field_name) {
    std::array<char, 64> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), number);
    value.assign(buf.data(), res.ptr);
}

bool target_matches(std::string_view prefix, std::string_view target) noexcept {
    return target.starts_with(prefix) &&
           (target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::"));
}

std::expected<Filter, FilterError> Filter::parse(std::string_view text) {
    Filter filter;
    bool any = false;
    std::string_view rest = text;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view directive = trim(rest.substr(0, comma));
        if (!directive.empty()) {
            any = true;
            const std::size_t eq = directive.find('=');
            if (eq == std::string_view::npos) {
                const auto level = parse_level(directive);
                if (!level) {
                    return std::unexpected(
                        FilterError{FilterError::Kind::BadLevel,
                                    "not a level: \"" + std::string(directive) + "\""});
                }
                filter.default_level_ = *level;
            } else {
                const std::string_view target = trim(directive.substr(0, eq));
                const std::string_view level_text = trim(directive.substr(eq + 1));
                if (!valid_target(target)) {
                    return std::unexpected(
                        FilterError{FilterError::Kind::BadTarget,
                                    "not a target: \"" + std::string(target) + "\""});
                }
                const auto level = parse_level(level_text);
                if (!level) {
                    return std::unexpected(
                        FilterError{FilterError::Kind::BadLevel,
                                    "not a level: \"" + std::string(level_text) + "\""});
                }
                auto same = std::find_if(filter.directives_.begin(), filter.directives_.end(),
                                         [&](const Directive& d) { return d.target == target; });
                if (same != filter.directives_.end()) {
                    same->level = *level;
                } else {
                    filter.directives_.push_back(Directive{std::string(target), *level});
                }
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    if (!any) {
        return std::unexpected(FilterError{FilterError::Kind::Empty, "no directives"});
    }
    std::stable_sort(
        filter.directives_.begin(), filter.directives_.end(),
        [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return filter;
}

Filter Filter::default_filter() {
    Filter filter;
    filter.default_level_ = Level::Warn;
    filter.directives_.push_back(Directive{"corvanta_core", Level::Debug});
    return filter;
}

Filter Filter::everything() {
    Filter filter;
    filter.default_level_ = Level::Trace;
    return filter;
}

std::optional<Level> Filter::level_for(std::string_view target) const noexcept {
    for (const Directive& d : directives_) {
        if (target_matches(d.target, target)) {
            return d.level;
        }
    }
    return default_level_;
}

bool Filter::allows(Level level, std::string_view target) const noexcept {
    return passes(level, level_for(target));
}

std::optional<Level> Filter::max_level() const noexcept {
    std::optional<Level> most = default_level_;
    for (const Directive& d : directives_) {
        if (d.level && (!most || *d.level < *most)) {
            most = d.level;
        }
    }
    return most;
}

// ---- Dispatch ---------------------------------------------------------------------------------

namespace {

// Set once by detail::install, never freed: events may be emitted until the process ends.
std::atomic<const detail::Collector*> g_collector{nullptr};

// Lock order: g_listeners_mu, then any lock a listener takes inside on_event.
std::mutex g_listeners_mu;
std::vector<detail::EventListener*> g_listeners;
std::atomic<std::size_t> g_listener_count{0};

bool listeners_want(Level level, std::string_view target) {
    if (g_listener_count.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard lock(g_listeners_mu);
    return std::any_of(g_listeners.begin(), g_listeners.end(),
                       [&](const detail::EventListener* l) { return l->wants(level, target); });
}

}  // namespace

bool enabled(Level level, std::string_view target) noexcept {
    const detail::Collector* collector = g_collector.load(std::memory_order_acquire);
    if (collector != nullptr && collector->enabled(level, target)) {
        return true;
    }
    try {
        return listeners_want(level, target);
    } catch (...) {
        return false;
    }
}

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) noexcept {
    event(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

void event(Level level, std::string_view target, std::string_view message,
           std::span<const Field> fields) noexcept {
    const EventView view{level, target, message, fields};
    if (g_listener_count.load(std::memory_order_acquire) != 0) {
        try {
            std::lock_guard lock(g_listeners_mu);
            for (detail::EventListener* l : g_listeners) {
                if (l->wants(level, target)) {
                    l->on_event(view);
                }
            }
        } catch (...) {
            // A failing lock leaves the captures without this event; the collector still gets it.
        }
    }
    const detail::Collector* collector = g_collector.load(std::memory_order_acquire);
    if (collector != nullptr && collector->enabled(level, target)) {
        collector->write(view);
    }
}

namespace detail {

void add_listener(EventListener* listener) {
    std::lock_guard lock(g_listeners_mu);
    g_listeners.push_back(listener);
    g_listener_count.store(g_listeners.size(), std::memory_order_release);
}

void remove_listener(EventListener* listener) noexcept {
    std::lock_guard lock(g_listeners_mu);
    std::erase(g_listeners, listener);
    g_listener_count.store(g_listeners.size(), std::memory_order_release);
}

Filter filter_from_env(std::optional<std::string_view> value) {
    if (value) {
        if (auto parsed = Filter::parse(*value)) {
            return *std::move(parsed);
        }
    }
    return Filter::default_filter();
}

OnceSetup::OnceSetup(ReadEnv read_env, Install install)
    : read_env_(std::move(read_env)), install_(std::move(install)) {}

void OnceSetup::run() noexcept {
    try {
        std::call_once(once_, [this] {
            try {
                const std::optional<std::string> value = read_env_();
                const Filter filter =
                    filter_from_env(value ? std::optional<std::string_view>(*value) : std::nullopt);
                install_(filter);
            } catch (...) {
                // Never fails: a set-up that threw is abandoned and not retried.
            }
        });
    } catch (...) {
        // std::call_once itself failed (std::system_error); nothing is installed.
    }
}

// ---- spdlog side ------------------------------------------------------------------------------

spdlog::level::level_enum to_spdlog(Level level) noexcept {
    switch (level) {
        case Level::Trace:
            return spdlog::level::trace;
        case Level::Debug:
            return spdlog::level::debug;
        case Level::Info:
            return spdlog::level::info;
        case Level::Warn:
            return spdlog::level::warn;
        case Level::Error:
            return spdlog::level::err;
    }
    return spdlog::level::err;
}

std::optional<Level> from_spdlog(spdlog::level::level_enum level) noexcept {
    switch (level) {
        case spdlog::level::trace:
            return Level::Trace;
        case spdlog::level::debug:
            return Level::Debug;
        case spdlog::level::info:
            return Level::Info;
        case spdlog::level::warn:
            return Level::Warn;
        case spdlog::level::err:
        case spdlog::level::critical:
            return Level::Error;
        default:
            return std::nullopt;
    }
}

namespace {

bool needs_quotes(std::string_view value) {
    if (value.empty()) {
        return true;
    }
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return c == ' ' || c == '"' || c == '\\' || c == '='; })) {
        return true;
    }
    // Every escape is longer than what it stands for.
    return may_need_escape(value) && escape_log_text(value).size() != value.size();
}

void append_value(std::string& out, std::string_view value) {
    if (!needs_quotes(value)) {
        out += value;
        return;
    }
    out += '"';
    append_escaped(out, value, true);
    out += '"';
}

// The level as five upper-case columns: "TRACE", "DEBUG", " INFO", " WARN", "ERROR".
class LevelFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        std::string_view text = "ERROR";
        switch (from_spdlog(msg.level).value_or(Level::Error)) {
            case Level::Trace:
                text = "TRACE";
                break;
            case Level::Debug:
                text = "DEBUG";
                break;
            case Level::Info:
                text = " INFO";
                break;
            case Level::Warn:
                text = " WARN";
                break;
            case Level::Error:
                break;
        }
        dest.append(text.data(), text.data() + text.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelFlag>();
    }
};

// Applies a filter to records of spdlog loggers (target: the logger's name) in front of sinks.
class FilterSink final : public spdlog::sinks::sink {
  public:
    FilterSink(Filter filter, std::vector<spdlog::sink_ptr> sinks)
        : filter_(std::move(filter)), sinks_(std::move(sinks)) {}

    void log(const spdlog::details::log_msg& msg) override {
        const std::optional<Level> level = from_spdlog(msg.level);
        const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
        if (!level || !filter_.allows(*level, target)) {
            return;
        }
        // Whoever wrote through spdlog, the line cannot be broken or forged.
        const std::string payload =
            escape_log_text(std::string_view(msg.payload.data(), msg.payload.size()));
        spdlog::details::log_msg escaped = msg;
        escaped.payload = spdlog::string_view_t(payload.data(), payload.size());
        for (const spdlog::sink_ptr& inner : sinks_) {
            if (inner->should_log(escaped.level)) {
                inner->log(escaped);
            }
        }
    }
    void flush() override {
        for (const spdlog::sink_ptr& inner : sinks_) {
            inner->flush();
        }
    }
    // The inner sinks keep their own layouts.
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  private:
    const Filter filter_;
    const std::vector<spdlog::sink_ptr> sinks_;
};

}  // namespace

std::string render_body(std::string_view message, std::span<const Field> fields) {
    std::string out = escape_log_text(message);
    for (const Field& f : fields) {
        out += ' ';
        out += f.name;
        out += '=';
        append_value(out, f.value);
    }
    return out;
}

spdlog::sink_ptr make_stderr_sink() {
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
    sink->set_formatter(std::move(formatter));
    sink->set_level(spdlog::level::trace);
    return sink;
}

spdlog::sink_ptr make_syslog_sink() {
    auto sink = std::make_shared<spdlog::sinks::syslog_sink_mt>(std::string(kSyslogIdent), LOG_PID,
                                                                LOG_USER, true);
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%n: %v", spdlog::pattern_time_type::local, std::string{}));
    sink->set_level(spdlog::level::trace);
    return sink;
}

SinkCollector::SinkCollector(Filter filter, std::vector<spdlog::sink_ptr> sinks)
    : filter_(std::move(filter)), sinks_(std::move(sinks)) {}

bool SinkCollector::enabled(Level level, std::string_view target) const noexcept {
    return filter_.allows(level, target);
}

void SinkCollector::write(const EventView& event) const noexcept {
    try {
        const std::string body = render_body(event.message, event.fields);
        const spdlog::details::log_msg msg(
            spdlog::string_view_t(event.target.data(), event.target.size()), to_spdlog(event.level),
            spdlog::string_view_t(body.data(), body.size()));
        for (const spdlog::sink_ptr& sink : sinks_) {
            if (sink->should_log(msg.level)) {
                sink->log(msg);
            }
        }
    } catch (...) {
        // A sink that cannot write loses this event; logging never fails its caller.
    }
}

spdlog::sink_ptr SinkCollector::make_filter_sink() const {
    return std::make_shared<FilterSink>(filter_, sinks_);
}

std::shared_ptr<spdlog::logger> SinkCollector::make_logger(std::string name) const {
    auto logger = std::make_shared<spdlog::logger>(std::move(name), make_filter_sink());
    const std::optional<Level> most = filter_.max_level();
    logger->set_level(most ? to_spdlog(*most) : spdlog::level::off);
    return logger;
}

LoggerCollector::LoggerCollector(std::shared_ptr<spdlog::logger> logger)
    : logger_(std::move(logger)) {}

bool LoggerCollector::enabled(Level level, std::string_view) const noexcept {
    return logger_->should_log(to_spdlog(level));
}

void LoggerCollector::write(const EventView& event) const noexcept {
    try {
        std::string line(event.target);
        line += ": ";
        line += render_body(event.message, event.fields);
        logger_->log(to_spdlog(event.level), spdlog::string_view_t(line.data(), line.size()));
    } catch (...) {
    }
}

void install(const Filter& filter, std::vector<spdlog::sink_ptr> sinks) {
    static std::mutex install_mu;
    std::lock_guard lock(install_mu);
    if (g_collector.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    auto own = std::make_unique<SinkCollector>(filter, std::move(sinks));
    auto core_logger = own->make_logger(std::string(kCoreLoggerName));
    if (std::shared_ptr<spdlog::logger> existing = spdlog::get(std::string(kCoreLoggerName))) {
        // Someone else installed a collector under the core's name: it stays and gets the
        // core's events; nothing of ours is installed.
        g_collector.store(new LoggerCollector(std::move(existing)), std::memory_order_release);
        return;
    }
    try {
        spdlog::register_logger(core_logger);
    } catch (const spdlog::spdlog_ex&) {
        // Registered concurrently by someone else between the look-up and here.
        if (std::shared_ptr<spdlog::logger> existing = spdlog::get(std::string(kCoreLoggerName))) {
            g_collector.store(new LoggerCollector(std::move(existing)), std::memory_order_release);
        }
        return;
    }
    // spdlog's own initial default logger is unnamed; a named one was put there on purpose and
    // stays.
    const std::shared_ptr<spdlog::logger> current_default = spdlog::default_logger();
    if (current_default == nullptr || current_default->name().empty()) {
        spdlog::set_default_logger(own->make_logger(std::string(kFacadeTarget)));
    }
    g_collector.store(own.release(), std::memory_order_release);
}

}  // namespace detail

}  // namespace corvanta_base::log

namespace corvanta_core {

void init_core_logging() noexcept {
    static corvanta_base::log::detail::OnceSetup setup(
        []() -> std::optional<std::string> {
            const char* value = std::getenv(std::string(kLogFilterEnvVar).c_str());
            if (value == nullptr) {
                return std::nullopt;
            }
            return std::string(value);
        },
        [](const corvanta_base::log::Filter& filter) {
            corvanta_base::log::detail::install(filter,
                                                {corvanta_base::log::detail::make_stderr_sink(),
                                                 corvanta_base::log::detail::make_syslog_sink()});
        });
    setup.run();
}

}  // namespace corvanta_core
