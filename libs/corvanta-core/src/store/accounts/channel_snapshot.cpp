/*
 * Turns the text of a channel record into a Channel or a JSON reader error. One table, kFields,
 * drives both accepted shapes: from_object looks its keys up by name, from_array takes its rows by
 * position, and both hand the value to read_field, which checks the JSON type and stores it.
 * Decoding starts from a default Channel, so a skipped field keeps the default it was built with.
 * The first failure ends the decoding and drops the partly filled record.
 */
#include "store/accounts/channel_snapshot.hpp"

#include <array>
#include <cstddef>
#include <exception>
#include <new>
#include <utility>

namespace corvanta_core::store {

namespace json = corvanta_base::json;

namespace {

constexpr std::string_view kExpectStruct = "struct Channel";
constexpr std::size_t kFieldCount = 14;

enum class FieldKind { Text, Bool, OptionalText, OptionalNumber, Number };

struct Field {
    std::string_view key;
    FieldKind kind;
    // Whether a snapshot may leave the field out (it then takes the column default). The four
    // optional fields may be left out of the object form only: the array form must reach them.
    bool defaulted_in_array;
};

// The position of a row is its place in the array form and also the index that text_field and
// read_field test for. Moving or inserting a row shifts cases 0 to 5 and 13 there, as well as the
// tests for 7, 9 and 11.
constexpr std::array<Field, kFieldCount> kFields = {{
    {"id", FieldKind::Text, false},
    {"connection_id", FieldKind::Text, true},
    {"source_id", FieldKind::Text, true},
    {"capability", FieldKind::Text, true},
    {"name", FieldKind::Text, true},
    {"external_id", FieldKind::Text, true},
    {"enabled", FieldKind::Bool, true},
    {"metadata", FieldKind::OptionalText, false},
    {"state", FieldKind::OptionalText, false},
    {"last_sync_at", FieldKind::OptionalNumber, false},
    {"next_sync_at", FieldKind::OptionalNumber, false},
    {"created_at", FieldKind::Number, true},
    {"updated_at", FieldKind::Number, true},
    {"status", FieldKind::Text, true},
}};

// Maps a Text row to its member. read_field dereferences the result unchecked, so each Text row of
// kFields needs a case here; the null is for rows of another kind.
std::string* text_field(Channel& c, std::size_t index) {
    switch (index) {
        case 0:
            return &c.id;
        case 1:
            return &c.connection_id;
        case 2:
            return &c.source_id;
        case 3:
            return &c.capability;
        case 4:
            return &c.name;
        case 5:
            return &c.external_id;
        case 13:
            return &c.status;
        default:
            return nullptr;
    }
}

// Accepts the three numeric forms of the reader, so 2 and 2.0 give the same value. Integers beyond
// 2^53 may be rounded, as a double cannot hold each of them.
std::optional<double> number_of(const json::Value& v) {
    if (const double* d = v.if_float()) {
        return *d;
    }
    if (const std::int64_t* i = v.if_int()) {
        return static_cast<double>(*i);
    }
    if (const std::uint64_t* u = v.if_uint()) {
        return static_cast<double>(*u);
    }
    return std::nullopt;
}

// Reads the value of field `index` into the record.
std::expected<void, json::JsonError> read_field(Channel& c, std::size_t index,
                                                const json::Value& v) {
    const Field& f = kFields[index];
    switch (f.kind) {
        case FieldKind::Text: {
            const std::string* s = v.if_string();
            if (s == nullptr) {
                return std::unexpected(json::detail::type_error(f.key, "a string", v));
            }
            *text_field(c, index) = *s;
            return {};
        }
        case FieldKind::Bool: {
            const bool* b = v.if_bool();
            if (b == nullptr) {
                return std::unexpected(json::detail::type_error(f.key, "a boolean", v));
            }
            c.enabled = *b;
            return {};
        }
        case FieldKind::OptionalText: {
            // Rows 7 and 8 have this kind, so whatever is not 7 goes to state.
            std::optional<std::string>& target = index == 7 ? c.metadata : c.state;
            if (v.is_null()) {
                target.reset();
                return {};
            }
            const std::string* s = v.if_string();
            if (s == nullptr) {
                return std::unexpected(json::detail::type_error(f.key, "a string or null", v));
            }
            target = *s;
            return {};
        }
        case FieldKind::OptionalNumber: {
            std::optional<double>& target = index == 9 ? c.last_sync_at : c.next_sync_at;
            if (v.is_null()) {
                target.reset();
                return {};
            }
            auto n = number_of(v);
            if (!n) {
                return std::unexpected(json::detail::type_error(f.key, "a number or null", v));
            }
            target = *n;
            return {};
        }
        case FieldKind::Number: {
            auto n = number_of(v);
            if (!n) {
                return std::unexpected(json::detail::type_error(f.key, "a number", v));
            }
            (index == 11 ? c.created_at : c.updated_at) = *n;
            return {};
        }
    }
    return {};
}

json::JsonError length_error(std::size_t found) {
    return json::JsonError{json::JsonError::Kind::Type,
                           "invalid length " + std::to_string(found) + ", expected " +
                               std::string(kExpectStruct) + " with " + std::to_string(kFieldCount) +
                               " elements"};
}

std::expected<Channel, json::JsonError> from_object(const json::Object& obj) {
    Channel c;
    // The reader has already refused a member name that occurs twice.
    for (std::size_t k = 0; k < kFields.size(); ++k) {
        // Walking the table instead of the members means that unknown members are not looked at,
        // and that of several bad members the one earliest in the table is reported.
        const json::Value* v = obj.find(kFields[k].key);
        if (v == nullptr) {
            if (k == 0) {
                return std::unexpected(json::detail::missing_error("id", "a string"));
            }
            continue;  // the default is already in place
        }
        if (auto ok = read_field(c, k, *v); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
    }
    return c;
}

std::expected<Channel, json::JsonError> from_array(const json::Array& values) {
    // Checked before reading, because the loop below runs over the table and would not notice a
    // fifteenth value.
    if (values.size() > kFieldCount) {
        return std::unexpected(length_error(values.size()));
    }
    Channel c;
    for (std::size_t k = 0; k < kFields.size(); ++k) {
        if (k >= values.size()) {
            // Ten values stop at k = 10, next_sync_at, which may not be left out, so the length is
            // refused; with eleven, rows 11 to 13 are skipped. A type error in an earlier value is
            // reported before a short length.
            if (!kFields[k].defaulted_in_array) {
                return std::unexpected(length_error(values.size()));
            }
            continue;
        }
        if (auto ok = read_field(c, k, values[k]); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
    }
    return c;
}

}  // namespace

std::expected<Channel, json::JsonError> decode_channel_snapshot(std::string_view text) {
    try {
        auto parsed = json::parse(text);
        if (!parsed) {
            return std::unexpected(std::move(parsed.error()));
        }
        if (const json::Object* obj = parsed->if_object()) {
            return from_object(*obj);
        }
        if (const json::Array* values = parsed->if_array()) {
            return from_array(*values);
        }
        // No key is passed, as the fault lies in the whole text and not in one member: null gives
        // "expected struct Channel, found null".
        return std::unexpected(json::detail::type_error({}, kExpectStruct, *parsed));
    } catch (const std::bad_alloc&) {
        // Covers the parse and the string copies in read_field alike, so running out of memory
        // arrives as an error value; other exceptions pass through.
        return std::unexpected(
            json::JsonError{json::JsonError::Kind::TooLarge, "not enough memory for the snapshot"});
    }
}

}  // namespace corvanta_core::store
