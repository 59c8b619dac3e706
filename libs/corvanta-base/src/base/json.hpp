#pragma once

// JSON values for the whole core: a value type of our own, a strict reader and three writers.
//
// Reading (`parse`) is strict: a duplicate member name in one object, text after the value
// (other than white space), a leading byte order mark, invalid UTF-8 or lone surrogate escapes
// in strings, a number that does not fit (an integer outside int64/uint64, a float that would
// overflow to infinity) and nesting deeper than `kMaxDepth` are all errors. Integers and floats
// stay apart: "1" reads as an integer, "1.0" and "1e2" read as floats. `parse_record` is the
// same reader for texts whose object form names its members: it skips the values of the other
// members of the outermost object, whatever they hold.
//
// Writing: `write_sorted` (compact, object members in ascending byte order of their names,
// recursively: stored text), `write_ordered` (compact, members in the order they were set or
// read: request bodies and protocol lines) and `write_pretty` (two-space indent, members in byte
// order: tool results). Strings are escaped as RFC 8259 requires: '"', '\\', the short escapes
// \b \f \n \r \t, every other control character as \u00XX (lower-case hex); '/' and non-ASCII
// characters are written as they are. Floats are written in the shortest form that reads back
// to the same double, and always read back as floats (1.0 is written "1.0"). The writers refuse
// what they cannot write faithfully, a non-finite double or a string or member name that is not
// valid UTF-8, with a Kind::Unwritable error naming where in the value it is (a path such as
// $."items"[2]).
//
// Error texts name members and the expected kind of value, never the values themselves.

#include "base/error.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace corvanta_base::json {

// Objects and arrays nested deeper than this are refused by the reader.
inline constexpr std::size_t kMaxDepth = 512;

enum class JsonErrorKind {
    Syntax,           // not JSON text, or text after the value
    InvalidUtf8,      // a string that is not valid UTF-8 (or a lone surrogate escape)
    DuplicateMember,  // the same member name twice in one object
    TooDeep,          // nesting deeper than kMaxDepth
    TooLarge,         // not enough memory to hold the value or the text
    Range,            // a number that does not fit the type it is read into
    Type,             // a value of another kind than expected
    Missing,          // a required member is absent
    Unwritable,       // a NaN or infinite double, or a string that is not valid UTF-8
};

// "cannot write JSON: " for Unwritable, "invalid JSON: " otherwise, then the message.
[[nodiscard]] corvanta_base::error::Format error_format(JsonErrorKind kind) noexcept;

struct JsonError : corvanta_base::error::Error<JsonErrorKind> {
    // For a DuplicateMember error of `parse_record` about one of its known members: that
    // member's name. Empty for every other error.
    std::string member;
    // `parse_located` only: how many bytes of the text had been read when reading stopped.
    std::size_t offset = 0;
};

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;

// An object's members in the order they were set or read; names are unique.
// Lookup is a linear scan: objects here are records, not dictionaries of thousands of keys.
class Object {
  public:
    Object() = default;
    // Later members replace earlier ones of the same name (as `set` does).
    Object(std::initializer_list<Member> members);

    [[nodiscard]] const Value* find(std::string_view key) const;
    [[nodiscard]] Value* find(std::string_view key);
    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Replaces the value of an existing member in its place, or appends a new member.
    Object& set(std::string key, Value value);
    // Removes the member; false when there was none.
    bool erase(std::string_view key);

    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] std::vector<Member>::const_iterator begin() const;
    [[nodiscard]] std::vector<Member>::const_iterator end() const;

    // Same names with equal values; member order does not matter.
    friend bool operator==(const Object& a, const Object& b);

  private:
    friend struct ObjectAccess;
    std::vector<Member> members_;
};

// Integer types a JSON integer can be read into or built from (bool and characters are not).
template <class T>
concept Integer =
    std::integral<T> && !std::same_as<std::remove_cv_t<T>, bool> &&
    !std::same_as<std::remove_cv_t<T>, char> && !std::same_as<std::remove_cv_t<T>, wchar_t> &&
    !std::same_as<std::remove_cv_t<T>, char8_t> && !std::same_as<std::remove_cv_t<T>, char16_t> &&
    !std::same_as<std::remove_cv_t<T>, char32_t>;

class Value {
  public:
    // Int holds every integer that fits int64; UInt only those above INT64_MAX.
    // (g++ reports scoped enumerators named like a namespace-scope type as shadowing it.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
    enum class Type { Null, Bool, Int, UInt, Float, String, Array, Object };
#pragma GCC diagnostic pop

    Value() noexcept = default;
    Value(std::nullptr_t) noexcept {}
    Value(bool b) noexcept : v_(b) {}
    template <Integer T>
    Value(T n) noexcept {
        if constexpr (std::is_signed_v<T>) {
            v_ = static_cast<std::int64_t>(n);
        } else if (static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(INT64_MAX)) {
            v_ = static_cast<std::int64_t>(n);
        } else {
            v_ = static_cast<std::uint64_t>(n);
        }
    }
    // Any double is accepted here; the writers refuse NaN and infinities.
    Value(double d) noexcept : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) noexcept : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Array a) noexcept;
    Value(Object o) noexcept;

    [[nodiscard]] static Value array(std::initializer_list<Value> items = {});
    [[nodiscard]] static Value object(std::initializer_list<Member> members = {});

    [[nodiscard]] Type type() const { return static_cast<Type>(v_.index()); }
    [[nodiscard]] bool is_null() const { return type() == Type::Null; }
    [[nodiscard]] bool is_bool() const { return type() == Type::Bool; }
    [[nodiscard]] bool is_integer() const { return type() == Type::Int || type() == Type::UInt; }
    [[nodiscard]] bool is_float() const { return type() == Type::Float; }
    [[nodiscard]] bool is_number() const { return is_integer() || is_float(); }
    [[nodiscard]] bool is_string() const { return type() == Type::String; }
    [[nodiscard]] bool is_array() const { return type() == Type::Array; }
    [[nodiscard]] bool is_object() const { return type() == Type::Object; }

    // The held value, or nullptr when the value is of another type.
    [[nodiscard]] const bool* if_bool() const { return std::get_if<bool>(&v_); }
    [[nodiscard]] const std::int64_t* if_int() const { return std::get_if<std::int64_t>(&v_); }
    [[nodiscard]] const std::uint64_t* if_uint() const { return std::get_if<std::uint64_t>(&v_); }
    [[nodiscard]] const double* if_float() const { return std::get_if<double>(&v_); }
    [[nodiscard]] const std::string* if_string() const { return std::get_if<std::string>(&v_); }
    [[nodiscard]] const Array* if_array() const;
    [[nodiscard]] Array* if_array();
    [[nodiscard]] const Object* if_object() const;
    [[nodiscard]] Object* if_object();

    // Builder helpers. push() makes the value an empty array first when it is not an array;
    // set() makes it an empty object first when it is not an object (dropping what it held).
    // On a temporary they return the value itself, so that
    // `Value::object().set("a", 1).set("b", 2)` builds a value without a dangling reference.
    Value& push(Value item) &;
    Value& set(std::string key, Value value) &;
    [[nodiscard]] Value push(Value item) &&;
    [[nodiscard]] Value set(std::string key, Value value) &&;

    // Structural equality. An integer never equals a float (1 != 1.0); member order is not
    // significant; NaN equals NaN so that equality stays reflexive.
    friend bool operator==(const Value& a, const Value& b);

  private:
    std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array,
                 Object>
        v_;
};

// Defined here, where Value is complete.
inline std::size_t Object::size() const {
    return members_.size();
}
inline bool Object::empty() const {
    return members_.empty();
}

// ---- Reading and writing -------------------------------------------------------------------

[[nodiscard]] std::expected<Value, JsonError> parse(std::string_view text);

// Reads the text of a record whose object form has the members `known`. It differs from `parse`
// only in the members of an outermost object:
// - a member named in `known` is read as `parse` reads it, and the same known name a second time
//   is a DuplicateMember error whose `member` is that name;
// - any other member is skipped together with its value, whatever that value holds: its name
//   may repeat, and inside it repeated names and integers beyond 64 bits are accepted. The text
//   must still be well-formed JSON (syntax, UTF-8, nesting depth, and no float beyond the range
//   of a double, which the tokenizer refuses).
// The result holds the known members only, in the order read. Any other outermost value (an
// array of member values, a scalar) is read exactly as `parse` reads it.
[[nodiscard]] std::expected<Value, JsonError> parse_record(std::string_view text,
                                                           std::span<const std::string_view> known);

// ---- Reading with positions ----------------------------------------------------------------
//
// `parse_located` is the reader for documents whose errors must point into the text
// (configuration documents): the same tokenizer and rules as `parse`, with these differences.
// - Every value comes with where it ends in the text (`Locations`, a tree parallel to the value),
//   so a decoder can report "line l column c" for what it refuses.
// - A member name given twice in one object is not an error here: the later value replaces the
//   earlier one in its place and the name is listed in that object's `repeated`. The decoder
//   decides, per object, whether a repeat is an error (a record's member) or not (a map whose
//   later entry wins).
// - Nesting is limited by `options.max_depth` (the outermost container counts as one).
// - Error texts are short, name no value and carry no position; `JsonError::offset` gives the
//   position (bytes read), `line_column` turns it into a line and a column:
//     "EOF while parsing a value" (also "... an object", "... a list", "... a string"): the
//       text ends early (an empty text included);
//     "trailing characters": anything but white space after the value;
//     "recursion limit exceeded": nesting deeper than `max_depth`;
//     "invalid value: integer out of range", "invalid value: number out of range": a number
//       that does not fit 64 bits or a double;
//     "invalid unicode code point": invalid UTF-8 or a lone surrogate escape in a string;
//     "control character (\u0000-\u001F) found while parsing a string";
//     "syntax error while parsing <where>: <what was found>; expected <what>" otherwise.

// Where each part of a value read by `parse_located` ends: byte offsets into the text, each just
// past the last byte of the value (for a number, its last digit).
struct Locations {
    std::size_t end = 0;
    // Array elements, or object members in the object's member order.
    std::vector<Locations> items;
    // Objects: where each member's name ends (just past its closing quote), in member order.
    std::vector<std::size_t> name_ends;
    // Objects: each name given again after its first occurrence, with where that repeat's name
    // ends, in reading order.
    std::vector<std::pair<std::string, std::size_t>> repeated;
};

struct LocatedValue {
    Value value;
    Locations where;
};

struct LocatedOptions {
    // Deepest nesting accepted; the outermost array or object is at depth 1.
    std::size_t max_depth = kMaxDepth;
};

[[nodiscard]] std::expected<LocatedValue, JsonError> parse_located(
    std::string_view text, const LocatedOptions& options = {});

struct LineColumn {
    std::size_t line = 1;
    std::size_t column = 0;
};

// The line (from 1) and column of the byte at `offset` bytes read: the column counts the
// characters read on that line (0 when none), a line ends at a line feed.
[[nodiscard]] LineColumn line_column(std::string_view text, std::size_t offset);

[[nodiscard]] std::expected<std::string, JsonError> write_sorted(const Value& value);
[[nodiscard]] std::expected<std::string, JsonError> write_ordered(const Value& value);
[[nodiscard]] std::expected<std::string, JsonError> write_pretty(const Value& value);

// ---- Typed access for decoding -------------------------------------------------------------
//
// as_*: the value itself. get_*: a required member (absent is Missing; null or another kind is
// Type). optional_*: a member where absent and null both read as "no value".
// Floats: get_double/as_double accept integers too (converted to the nearest double); integer
// readers never accept floats, not even 1.0. Arrays and objects come back as pointers into the
// value read from (never null on success; optional_array/optional_object give nullptr when the
// member is absent or null).

namespace detail {
[[nodiscard]] JsonError type_error(std::string_view member, std::string_view expected,
                                   const Value& found);
[[nodiscard]] JsonError integer_range_error(std::string_view member, std::size_t bits,
                                            bool is_signed);
[[nodiscard]] JsonError missing_error(std::string_view member, std::string_view expected);
// The member's value (nullptr when absent or null).
[[nodiscard]] const Value* present_member(const Object& obj, std::string_view key);

template <Integer T>
[[nodiscard]] std::expected<T, JsonError> integer_from(const Value& v, std::string_view member) {
    if (const std::int64_t* i = v.if_int()) {
        if (std::in_range<T>(*i)) {
            return static_cast<T>(*i);
        }
    } else if (const std::uint64_t* u = v.if_uint()) {
        if (std::in_range<T>(*u)) {
            return static_cast<T>(*u);
        }
    } else {
        return std::unexpected(type_error(member, "an integer", v));
    }
    return std::unexpected(integer_range_error(member, sizeof(T) * 8, std::is_signed_v<T>));
}
}  // namespace detail

[[nodiscard]] std::expected<double, JsonError> as_double(const Value& v);
[[nodiscard]] std::expected<std::string, JsonError> as_string(const Value& v);
[[nodiscard]] std::expected<const Array*, JsonError> as_array(const Value& v);
[[nodiscard]] std::expected<const Object*, JsonError> as_object(const Value& v);
template <Integer T>
[[nodiscard]] std::expected<T, JsonError> as_integer(const Value& v) {
    return detail::integer_from<T>(v, {});
}

[[nodiscard]] std::expected<bool, JsonError> get_bool(const Object& obj, std::string_view key);
[[nodiscard]] std::expected<double, JsonError> get_double(const Object& obj, std::string_view key);
[[nodiscard]] std::expected<std::string, JsonError> get_string(const Object& obj,
                                                               std::string_view key);
[[nodiscard]] std::expected<const Array*, JsonError> get_array(const Object& obj,
                                                               std::string_view key);
[[nodiscard]] std::expected<const Object*, JsonError> get_object(const Object& obj,
                                                                 std::string_view key);
template <Integer T>
[[nodiscard]] std::expected<T, JsonError> get_integer(const Object& obj, std::string_view key) {
    const Value* v = obj.find(key);
    if (v == nullptr) {
        return std::unexpected(detail::missing_error(key, "an integer"));
    }
    return detail::integer_from<T>(*v, key);
}

[[nodiscard]] std::expected<std::optional<bool>, JsonError> optional_bool(const Object& obj,
                                                                          std::string_view key);
[[nodiscard]] std::expected<std::optional<double>, JsonError> optional_double(const Object& obj,
                                                                              std::string_view key);
[[nodiscard]] std::expected<std::optional<std::string>, JsonError> optional_string(
    const Object& obj, std::string_view key);
[[nodiscard]] std::expected<const Array*, JsonError> optional_array(const Object& obj,
                                                                    std::string_view key);
[[nodiscard]] std::expected<const Object*, JsonError> optional_object(const Object& obj,
                                                                      std::string_view key);
template <Integer T>
[[nodiscard]] std::expected<std::optional<T>, JsonError> optional_integer(const Object& obj,
                                                                          std::string_view key) {
    const Value* v = detail::present_member(obj, key);
    if (v == nullptr) {
        return std::optional<T>();
    }
    auto n = detail::integer_from<T>(*v, key);
    if (!n) {
        return std::unexpected(std::move(n.error()));
    }
    return std::optional<T>(*n);
}

}  // namespace corvanta_base::json
