#include "device_sync/record_json.hpp"

#include "base/json_escape.hpp"
#include "base/numeric.hpp"
#include "base/text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace corvanta_core::device_sync {

namespace detail {

namespace {

std::string_view expected_phrase(Kind kind) {
    switch (kind) {
        case Kind::Text:
            return "a string";
        case Kind::OptionalText:
            return "a string or null";
        case Kind::Float:
            return "a number";
        case Kind::OptionalFloat:
            return "a number or null";
        case Kind::Bool:
            return "a boolean";
        case Kind::Integer:
            return "an integer";
    }
    return "a value";
}

std::string_view found_phrase(const corvanta_base::json::Value& v) {
    switch (v.type()) {
        case corvanta_base::json::Value::Type::Null:
            return "null";
        case corvanta_base::json::Value::Type::Bool:
            return "boolean";
        case corvanta_base::json::Value::Type::Int:
        case corvanta_base::json::Value::Type::UInt:
            return "integer";
        case corvanta_base::json::Value::Type::Float:
            return "floating point";
        case corvanta_base::json::Value::Type::String:
            return "string";
        case corvanta_base::json::Value::Type::Array:
            return "sequence";
        case corvanta_base::json::Value::Type::Object:
            return "map";
    }
    return "value";
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    corvanta_base::json::append_quoted(out, text);
}

void append_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, 32> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    const std::string_view digits(buffer.data(), ec == std::errc() ? end - buffer.data() : 0);
    out += digits;
    // Keep a float recognisable as one: "5" is written "5.0".
    if (digits.find_first_of(".eE") == std::string_view::npos) {
        out += ".0";
    }
}

void append_integer(std::string& out, std::int64_t value) {
    std::array<char, 24> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), ec == std::errc() ? end : buffer.data());
}

bool valid_utf8(std::string_view text) noexcept {
    return corvanta_base::text::is_valid_utf8(text);
}

RecordJsonError unwritable(std::string_view member) {
    return {RecordJsonError::Kind::Unwritable,
            "field `" + std::string(member) + "` is not valid UTF-8 text"};
}

RecordJsonError invalid_type(std::string_view member, Kind expected,
                             const corvanta_base::json::Value& found) {
    return {RecordJsonError::Kind::InvalidType,
            "invalid type: " + std::string(found_phrase(found)) + ", expected " +
                std::string(expected_phrase(expected)) + " for field `" + std::string(member) +
                "`"};
}

RecordJsonError invalid_record_type(std::string_view record_text,
                                    const corvanta_base::json::Value& found) {
    return {RecordJsonError::Kind::InvalidType,
            "invalid type: " + std::string(found_phrase(found)) + ", expected " +
                std::string(record_text)};
}

RecordJsonError invalid_length(std::size_t position, std::string_view record_text,
                               std::size_t member_count) {
    return {RecordJsonError::Kind::InvalidLength,
            "invalid length " + std::to_string(position) + ", expected " +
                std::string(record_text) + " with " + std::to_string(member_count) + " elements"};
}

RecordJsonError missing_field(std::string_view member) {
    return {RecordJsonError::Kind::MissingField, "missing field `" + std::string(member) + "`"};
}

RecordJsonError duplicate_field(std::string_view member) {
    return {RecordJsonError::Kind::DuplicateField, "duplicate field `" + std::string(member) + "`"};
}

std::expected<corvanta_base::json::Value, RecordJsonError> parse(
    std::string_view text, std::span<const std::string_view> names) {
    auto parsed = corvanta_base::json::parse_record(text, names);
    if (parsed) {
        return std::move(*parsed);
    }
    const corvanta_base::json::JsonError& error = parsed.error();
    if (error.kind == corvanta_base::json::JsonError::Kind::DuplicateMember &&
        !error.member.empty()) {
        return std::unexpected(duplicate_field(error.member));
    }
    return std::unexpected(RecordJsonError{RecordJsonError::Kind::Syntax, error.display()});
}

}  // namespace detail

namespace {

using store::Channel;
using store::Connection;
using store::Message;
using store::MessageGroup;
using store::Thread;

constexpr std::array<Member<Channel>, 14> kChannelMembers = {{
    {"id", &Channel::id, true},
    {"connection_id", &Channel::connection_id},
    {"source_id", &Channel::source_id},
    {"capability", &Channel::capability},
    {"name", &Channel::name},
    {"external_id", &Channel::external_id},
    {"enabled", &Channel::enabled},
    {"metadata", &Channel::metadata, true},
    {"state", &Channel::state, true},
    {"last_sync_at", &Channel::last_sync_at, true},
    {"next_sync_at", &Channel::next_sync_at, true},
    {"created_at", &Channel::created_at},
    {"updated_at", &Channel::updated_at},
    {"status", &Channel::status},
}};

constexpr std::array<Member<Connection>, 10> kConnectionMembers = {{
    {"id", &Connection::id, true},
    {"user_id", &Connection::user_id},
    {"source_id", &Connection::source_id},
    {"name", &Connection::name},
    {"status", &Connection::status, true},
    {"last_sync_at", &Connection::last_sync_at, true},
    {"created_at", &Connection::created_at},
    {"updated_at", &Connection::updated_at},
    {"source_data", &Connection::source_data},
    {"tokens", &Connection::tokens, true},
}};

constexpr std::array<Member<Message>, 23> kMessageMembers = {{
    {"id", &Message::id, true},
    {"channel_id", &Message::channel_id, true},
    {"key", &Message::key, true},
    {"title", &Message::title},
    {"preview", &Message::preview},
    {"data", &Message::data, true},
    {"metadata", &Message::metadata},
    {"attachments_json", &Message::attachments_json},
    {"type", &Message::type},
    {"priority", &Message::priority},
    {"timestamp", &Message::timestamp},
    {"status", &Message::status},
    {"created_at", &Message::created_at},
    {"updated_at", &Message::updated_at},
    {"is_read", &Message::is_read},
    {"is_favorited", &Message::is_favorited},
    {"source_id", &Message::source_id},
    {"thread_id", &Message::thread_id, true},
    {"sender", &Message::sender, true},
    {"snoozed_until", &Message::snoozed_until, true},
    {"universal_reference", &Message::universal_reference, true},
    {"list_unsubscribe", &Message::list_unsubscribe},
    {"list_unsubscribe_post", &Message::list_unsubscribe_post},
}};

constexpr std::array<Member<MessageGroup>, 6> kMessageGroupMembers = {{
    {"id", &MessageGroup::id, true},
    {"source_id", &MessageGroup::source_id},
    {"title", &MessageGroup::title},
    {"created_at", &MessageGroup::created_at},
    {"status", &MessageGroup::status},
    {"updated_at", &MessageGroup::updated_at},
}};

constexpr std::array<Member<Thread>, 16> kThreadMembers = {{
    {"id", &Thread::id, true},
    {"channel_id", &Thread::channel_id, true},
    {"source_id", &Thread::source_id},
    {"external_id", &Thread::external_id, true},
    {"key", &Thread::key, true},
    {"subject", &Thread::subject},
    {"preview", &Thread::preview, true},
    {"participants_json", &Thread::participants_json, true},
    {"message_count", &Thread::message_count},
    {"is_all_read", &Thread::is_all_read},
    {"has_favorited", &Thread::has_favorited},
    {"latest_message_at", &Thread::latest_message_at},
    {"first_message_at", &Thread::first_message_at},
    {"created_at", &Thread::created_at},
    {"updated_at", &Thread::updated_at},
    {"status", &Thread::status},
}};

void clear_derived_thread_fields(Thread& thread) {
    thread.obligation_status.clear();
    thread.priority.clear();
}

}  // namespace

const RecordForm<MessageGroup>& message_group_form() {
    static const RecordForm<MessageGroup> form{"struct MessageGroup", kMessageGroupMembers};
    return form;
}

const RecordForm<Thread>& thread_form() {
    static const RecordForm<Thread> form{"struct Thread", kThreadMembers,
                                         &clear_derived_thread_fields};
    return form;
}

const RecordForm<Channel>& channel_form() {
    static const RecordForm<Channel> form{"struct Channel", kChannelMembers};
    return form;
}

const RecordForm<Connection>& connection_form() {
    static const RecordForm<Connection> form{"struct Connection", kConnectionMembers};
    return form;
}

const RecordForm<Message>& message_form() {
    static const RecordForm<Message> form{"struct Message", kMessageMembers};
    return form;
}

std::int64_t snapshot_millis(double updated_at) noexcept {
    return corvanta_base::numeric::saturating_cast<std::int64_t>(updated_at * 1000.0);
}

}  // namespace corvanta_core::device_sync
