#pragma once

// Reading typed records out of a located JSON document, under one set of rules shared by the
// capability configuration and the channel sync state:
// - a record is an object, or an array of its members' values in declaration order (trailing
//   members may be left off; more values than members is an error);
// - members the record does not declare are skipped with their values;
// - a member (or its alias) given twice in one record object is "duplicate field `<name>`";
// - a required member that is missing is "missing field `<name>`" (in the array form: "invalid
//   length <n>, expected struct <Record> with <k> elements");
// - null for an optional member counts as absent; required members and lists or maps whose
//   default is empty do not accept it;
// - a value of the wrong type is "invalid type: <what was found>, expected <what the member
//   needs> for field `<name>`"; an integer out of the member's range is "invalid value: ...".
// Errors name members and kinds of value, never values.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "provider_config/config_error.hpp"

namespace corvanta_core::provider_config::detail {

using corvanta_base::json::Locations;
using corvanta_base::json::Value;

template <class T>
using Read = std::expected<T, ConfigError>;

// In a function returning a Read<...>: assigns the member read by `expr` (a Read) to `target`,
// or returns its error.
#define CORVANTA_READ(target, expr)                       \
    do {                                                  \
        auto read_result_ = (expr);                       \
        if (!read_result_) {                              \
            return std::unexpected(read_result_.error()); \
        }                                                 \
        (target) = std::move(*read_result_);              \
    } while (false)

// Deepest nesting a configuration or state document may use (128 levels or more fail).
inline constexpr std::size_t kMaxConfigDepth = 127;

// A value of the document and where it ends in the text.
struct Node {
    const Value* value = nullptr;
    const Locations* where = nullptr;
    std::string_view text;  // the whole document text, for line and column

    [[nodiscard]] Node item(std::size_t i) const {
        return {&item_value(i), &where->items[i], text};
    }

  private:
    [[nodiscard]] const Value& item_value(std::size_t i) const;
};

// Reads the whole text; the root node points into `out`, which must outlive it.
[[nodiscard]] std::expected<Node, ConfigError> read_document(
    std::string_view text, corvanta_base::json::LocatedValue& out);

[[nodiscard]] ConfigError error_at(std::string_view text, std::size_t offset,
                                   ConfigError::Kind kind, std::string message);
// An error located where the node ends.
[[nodiscard]] ConfigError error_at(const Node& node, ConfigError::Kind kind, std::string message);

// "null", "boolean", "integer", "floating point number", "string", "sequence", "map".
[[nodiscard]] std::string_view found_kind(const Value& v);
[[nodiscard]] ConfigError type_error(const Node& node, std::string_view expected,
                                     std::string_view field);

// A member of a record as it is declared: its name and an optional second accepted name.
struct FieldSpec {
    std::string_view name;
    std::string_view alias = {};
};

class RecordReader {
  public:
    // Opens `node` as the record `record` ("StrategyConfig") with the members `fields` in
    // declaration order. `field` names the member holding the record, for type errors (empty
    // for the document itself).
    [[nodiscard]] static std::expected<RecordReader, ConfigError> open(
        const Node& node, std::string_view record, std::span<const FieldSpec> fields,
        std::string_view field = {});

    // The member's value, or none when it is absent (null included unless `keep_null`).
    [[nodiscard]] std::optional<Node> get(std::size_t i, bool keep_null = false) const;
    // "missing field `<name>`" (or the array form's length error).
    [[nodiscard]] ConfigError missing(std::size_t i) const;
    [[nodiscard]] std::string_view name(std::size_t i) const { return fields_[i].name; }

    // Typed members. required_*: absent is `missing`, null is a type error. optional_*: absent
    // and null are none. list/map members with an empty default: absent is empty, null is a
    // type error.
    [[nodiscard]] std::expected<std::string, ConfigError> required_string(std::size_t i) const;
    [[nodiscard]] std::expected<std::optional<std::string>, ConfigError> optional_string(
        std::size_t i) const;
    [[nodiscard]] std::expected<std::optional<bool>, ConfigError> optional_bool(
        std::size_t i) const;
    [[nodiscard]] std::expected<std::int64_t, ConfigError> required_i64(std::size_t i) const;
    [[nodiscard]] std::expected<std::optional<std::int64_t>, ConfigError> optional_i64(
        std::size_t i) const;
    [[nodiscard]] std::expected<std::optional<std::int32_t>, ConfigError> optional_i32(
        std::size_t i) const;
    [[nodiscard]] std::expected<std::optional<std::uint64_t>, ConfigError> optional_u64(
        std::size_t i) const;
    [[nodiscard]] std::expected<std::optional<double>, ConfigError> optional_f64(
        std::size_t i) const;
    // Any JSON value; no member name may repeat anywhere inside it.
    [[nodiscard]] std::expected<Value, ConfigError> required_value(std::size_t i) const;
    [[nodiscard]] std::expected<std::optional<Value>, ConfigError> optional_value(
        std::size_t i) const;
    [[nodiscard]] std::expected<std::vector<std::string>, ConfigError> string_list(
        std::size_t i) const;
    [[nodiscard]] std::expected<std::optional<std::vector<std::string>>, ConfigError>
    optional_string_list(std::size_t i) const;
    // Maps whose names must not repeat (headers, parameters): `null_is_absent` for members that
    // accept null.
    [[nodiscard]] std::expected<std::map<std::string, std::string>, ConfigError> string_map(
        std::size_t i, bool null_is_absent) const;
    [[nodiscard]] std::expected<std::map<std::string, Value>, ConfigError> value_map(
        std::size_t i, bool null_is_absent) const;

  private:
    RecordReader() = default;
    [[nodiscard]] std::expected<std::int64_t, ConfigError> signed_from(const Node& n, std::size_t i,
                                                                       std::int64_t lo,
                                                                       std::int64_t hi,
                                                                       std::string_view need) const;

    Node node_;
    std::string_view record_;
    std::span<const FieldSpec> fields_;
    // Per declared member: its value's node, when given.
    std::vector<std::optional<Node>> found_;
    bool array_form_ = false;
};

// Checks that no object inside the value repeats a member name.
[[nodiscard]] std::expected<void, ConfigError> check_no_repeats(const Node& node);

// Reads an object whose names are entry names; a name given twice keeps its later entry.
// `read_entry` turns one entry's node into its value.
template <class T, class F>
[[nodiscard]] std::expected<std::map<std::string, T>, ConfigError> read_named_map(
    const Node& node, std::string_view field, F read_entry) {
    std::map<std::string, T> out;
    const auto* obj = node.value->if_object();
    if (obj == nullptr) {
        return std::unexpected(type_error(node, "a map", field));
    }
    std::size_t i = 0;
    for (const auto& [name, _] : *obj) {
        auto entry = read_entry(node.item(i), name);
        if (!entry) {
            return std::unexpected(std::move(entry.error()));
        }
        out.insert_or_assign(name, std::move(*entry));
        ++i;
    }
    return out;
}

// Reads an array whose elements are read by `read_item`.
template <class T, class F>
[[nodiscard]] std::expected<std::vector<T>, ConfigError> read_list(const Node& node,
                                                                   std::string_view field,
                                                                   F read_item) {
    std::vector<T> out;
    const auto* arr = node.value->if_array();
    if (arr == nullptr) {
        return std::unexpected(type_error(node, "a sequence", field));
    }
    out.reserve(arr->size());
    for (std::size_t i = 0; i < arr->size(); ++i) {
        auto item = read_item(node.item(i));
        if (!item) {
            return std::unexpected(std::move(item.error()));
        }
        out.push_back(std::move(*item));
    }
    return out;
}

}  // namespace corvanta_core::provider_config::detail
