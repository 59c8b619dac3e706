#pragma once

// The JSON text forms of the per-device records that device sync carries between devices as
// whole-row snapshots.
//
// A form is a table of members, one per record field in field order, each named exactly like
// the field. Encoding writes a compact object with every member present (null for an absent
// value or a non-finite float); only '"', '\\' and control characters are escaped, everything
// else (the solidus, non-ASCII text) is written as it is.
//
// Decoding is strict: one JSON value (only space, tab, line feed and carriage return may
// follow it); an object's members in any order, a member of the form named twice is an error,
// other keys are skipped with their values, whatever those hold (repeated names included); an
// array's values in member order, long enough to reach every member marked
// `array_required` and no longer than the member list. Null is accepted only for optional
// members, an integer for a float member but never a float for an integer member. A missing
// `id` fails; every other missing member keeps the record's default, which equals the column
// default. Error texts name the member and the kind of value expected, never a value.

#include "base/error.hpp"
#include "base/json.hpp"
#include "store/accounts/channel.hpp"
#include "store/accounts/connection.hpp"
#include "store/mail/message.hpp"
#include "store/mail/message_group.hpp"
#include "store/mail/thread.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace corvanta_core::device_sync {

enum class RecordJsonErrorKind {
    // Not one JSON value, or text after it.
    Syntax,
    // A value of another kind than the member (or the record) takes.
    InvalidType,
    // An array too short to reach a required member, or longer than the record.
    InvalidLength,
    // "missing field `id`".
    MissingField,
    // "duplicate field `<name>`".
    DuplicateField,
    // A text field that is not valid UTF-8.
    Unwritable,
};

[[nodiscard]] constexpr corvanta_base::error::Format error_format(RecordJsonErrorKind) noexcept {
    return corvanta_base::error::kPlain;
}

struct RecordJsonError : corvanta_base::error::Error<RecordJsonErrorKind> {};

template <class R>
using FieldRef = std::variant<std::string R::*, std::optional<std::string> R::*, double R::*,
                              std::optional<double> R::*, bool R::*, std::int64_t R::*>;

template <class R>
struct Member {
    std::string_view name;
    FieldRef<R> field;
    // An array must hold a value for this member.
    bool array_required = false;
};

template <class R>
struct RecordForm {
    // "struct Channel": what an invalid-type error names as expected.
    std::string_view record_text;
    std::span<const Member<R>> members;
    // Applied to every decoded record, for fields that are not part of the form.
    void (*after_decode)(R&) = nullptr;
};

namespace detail {

enum class Kind { Text, OptionalText, Float, OptionalFloat, Bool, Integer };

void append_string(std::string& out, std::string_view text);
void append_float(std::string& out, double value);
void append_integer(std::string& out, std::int64_t value);
[[nodiscard]] bool valid_utf8(std::string_view text) noexcept;

[[nodiscard]] RecordJsonError unwritable(std::string_view member);
[[nodiscard]] RecordJsonError invalid_type(std::string_view member, Kind expected,
                                           const corvanta_base::json::Value& found);
[[nodiscard]] RecordJsonError invalid_record_type(std::string_view record_text,
                                                  const corvanta_base::json::Value& found);
[[nodiscard]] RecordJsonError invalid_length(std::size_t position, std::string_view record_text,
                                             std::size_t member_count);
[[nodiscard]] RecordJsonError missing_field(std::string_view member);
[[nodiscard]] RecordJsonError duplicate_field(std::string_view member);
// Parses the whole text, skipping the values of members not in `names`; one of `names` given
// twice is the duplicate-field error.
[[nodiscard]] std::expected<corvanta_base::json::Value, RecordJsonError> parse(
    std::string_view text, std::span<const std::string_view> names);

template <class R>
Kind kind_of(const FieldRef<R>& field) {
    return static_cast<Kind>(field.index());
}

template <class R>
std::expected<void, RecordJsonError> write_member(std::string& out, const R& record,
                                                  const Member<R>& member) {
    return std::visit(
        [&]<class T>(T R::*field) -> std::expected<void, RecordJsonError> {
            const T& value = record.*field;
            if constexpr (std::same_as<T, std::string>) {
                if (!valid_utf8(value)) {
                    return std::unexpected(unwritable(member.name));
                }
                append_string(out, value);
            } else if constexpr (std::same_as<T, std::optional<std::string>>) {
                if (!value) {
                    out += "null";
                } else if (!valid_utf8(*value)) {
                    return std::unexpected(unwritable(member.name));
                } else {
                    append_string(out, *value);
                }
            } else if constexpr (std::same_as<T, double>) {
                append_float(out, value);
            } else if constexpr (std::same_as<T, std::optional<double>>) {
                if (value) {
                    append_float(out, *value);
                } else {
                    out += "null";
                }
            } else if constexpr (std::same_as<T, bool>) {
                out += value ? "true" : "false";
            } else {
                append_integer(out, value);
            }
            return {};
        },
        member.field);
}

template <class R>
std::expected<void, RecordJsonError> read_member(R& record, const Member<R>& member,
                                                 const corvanta_base::json::Value& v) {
    return std::visit(
        [&]<class T>(T R::*field) -> std::expected<void, RecordJsonError> {
            T& target = record.*field;
            auto wrong = [&] {
                return std::unexpected(invalid_type(member.name, kind_of(member.field), v));
            };
            if constexpr (std::same_as<T, std::string>) {
                const std::string* s = v.if_string();
                if (s == nullptr) {
                    return wrong();
                }
                target = *s;
            } else if constexpr (std::same_as<T, std::optional<std::string>>) {
                if (v.is_null()) {
                    target.reset();
                } else if (const std::string* s = v.if_string()) {
                    target = *s;
                } else {
                    return wrong();
                }
            } else if constexpr (std::same_as<T, double> ||
                                 std::same_as<T, std::optional<double>>) {
                if constexpr (std::same_as<T, std::optional<double>>) {
                    if (v.is_null()) {
                        target.reset();
                        return {};
                    }
                }
                if (const double* d = v.if_float()) {
                    target = *d;
                } else if (const std::int64_t* i = v.if_int()) {
                    target = static_cast<double>(*i);
                } else if (const std::uint64_t* u = v.if_uint()) {
                    target = static_cast<double>(*u);
                } else {
                    return wrong();
                }
            } else if constexpr (std::same_as<T, bool>) {
                const bool* b = v.if_bool();
                if (b == nullptr) {
                    return wrong();
                }
                target = *b;
            } else {
                const std::int64_t* i = v.if_int();
                if (i == nullptr) {
                    return wrong();
                }
                target = *i;
            }
            return {};
        },
        member.field);
}

}  // namespace detail

// The compact object form of `record`. Fails only for text that is not valid UTF-8.
template <class R>
[[nodiscard]] std::expected<std::string, RecordJsonError> encode(const RecordForm<R>& form,
                                                                 const R& record) {
    std::string out = "{";
    bool first = true;
    for (const Member<R>& member : form.members) {
        if (!first) {
            out += ',';
        }
        first = false;
        detail::append_string(out, member.name);
        out += ':';
        if (auto written = detail::write_member(out, record, member); !written) {
            return std::unexpected(std::move(written.error()));
        }
    }
    out += '}';
    return out;
}

// A string member of a snapshot's object form that is not one of the record's, read by the same
// pass as the record (`decode`): left empty when the text has none, holds another kind of value,
// or is in array form.
struct ExtraMember {
    std::string_view name;
    std::string* value = nullptr;
};

// The record of a snapshot text in object or array form. The first member is the required id.
template <class R>
[[nodiscard]] std::expected<R, RecordJsonError> decode(const RecordForm<R>& form,
                                                       std::string_view text,
                                                       ExtraMember extra = {}) {
    std::vector<std::string_view> names;
    names.reserve(form.members.size() + 1);
    for (const Member<R>& member : form.members) {
        names.push_back(member.name);
    }
    if (extra.value != nullptr) {
        extra.value->clear();
        names.push_back(extra.name);
    }
    auto parsed = detail::parse(text, names);
    if (!parsed && extra.value != nullptr &&
        parsed.error().kind == RecordJsonError::Kind::DuplicateField) {
        // The extra member given twice is read as absent, as any other unknown member is
        // skipped; a record member given twice fails again.
        names.pop_back();
        parsed = detail::parse(text, names);
        extra.value = nullptr;
    }
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }
    R record{};
    if (const corvanta_base::json::Object* object = parsed->if_object()) {
        if (extra.value != nullptr) {
            const corvanta_base::json::Value* found = object->find(extra.name);
            const std::string* text_value = found != nullptr ? found->if_string() : nullptr;
            if (text_value != nullptr) {
                *extra.value = *text_value;
            }
        }
        for (const Member<R>& member : form.members) {
            const corvanta_base::json::Value* v = object->find(member.name);
            if (v == nullptr) {
                if (&member == &form.members.front()) {
                    return std::unexpected(detail::missing_field(member.name));
                }
                continue;
            }
            if (auto read = detail::read_member(record, member, *v); !read) {
                return std::unexpected(std::move(read.error()));
            }
        }
        if (form.after_decode != nullptr) {
            form.after_decode(record);
        }
        return record;
    }
    if (const corvanta_base::json::Array* values = parsed->if_array()) {
        const std::size_t count = form.members.size();
        if (values->size() > count) {
            return std::unexpected(detail::invalid_length(values->size(), form.record_text, count));
        }
        for (std::size_t k = 0; k < count; ++k) {
            if (k >= values->size()) {
                if (form.members[k].array_required) {
                    return std::unexpected(detail::invalid_length(k, form.record_text, count));
                }
                continue;
            }
            if (auto read = detail::read_member(record, form.members[k], (*values)[k]); !read) {
                return std::unexpected(std::move(read.error()));
            }
        }
        if (form.after_decode != nullptr) {
            form.after_decode(record);
        }
        return record;
    }
    return std::unexpected(detail::invalid_record_type(form.record_text, *parsed));
}

[[nodiscard]] const RecordForm<store::Channel>& channel_form();
[[nodiscard]] const RecordForm<store::Connection>& connection_form();
[[nodiscard]] const RecordForm<store::Message>& message_form();
[[nodiscard]] const RecordForm<store::MessageGroup>& message_group_form();
// `obligation_status` and `priority` are not part of the form: each device derives them from its
// own messages, and a decoded thread carries "" in both.
[[nodiscard]] const RecordForm<store::Thread>& thread_form();

// The entity types whose snapshots carry these forms.
inline constexpr std::string_view kChannelEntity = "channel";
inline constexpr std::string_view kConnectionEntity = "connection";
inline constexpr std::string_view kMessageEntity = "message";
inline constexpr std::string_view kMessageGroupEntity = "message_group";
inline constexpr std::string_view kThreadEntity = "thread";

// A snapshot's time stamp: `updated_at` in milliseconds, truncated toward zero, saturating at
// the ends of the 64-bit range; NaN gives 0.
[[nodiscard]] std::int64_t snapshot_millis(double updated_at) noexcept;

}  // namespace corvanta_core::device_sync
