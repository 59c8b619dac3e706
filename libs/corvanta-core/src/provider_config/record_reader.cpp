/*
 * Turns a JSON configuration text into typed fields, or into a ConfigError that carries the line
 * and column of the problem. read_document parses the text into a LocatedValue owned by the caller
 * and returns a Node that points into it and into the text, so both must outlive the nodes and
 * readers made from them. RecordReader::open then matches an object's members, or an array's
 * positions, to a list of field specs, and the typed getters fetch a field by its index in that
 * list. Repeated names are refused: open checks the record itself, and the getters for maps and
 * raw values check what lies below.
 */
#include "provider_config/record_reader.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace corvanta_core::provider_config::detail {

namespace json = corvanta_base::json;
using Kind = ConfigError::Kind;

namespace {

// A member name from the document, shown in an error: control characters escaped and cut to a
// bounded length, so hostile names cannot flood a log.
std::string shown_name(std::string_view name) {
    constexpr std::size_t kMax = 64;
    std::string out;
    // The limit counts output characters and is tested before a whole escape is added, so the
    // result can run slightly over: 63 characters followed by a newline, written `\x0a`, make 67.
    for (std::size_t i = 0; i < name.size() && out.size() < kMax; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // The backtick is escaped as well because the messages put names between backticks. Each
        // escaped byte becomes two hex digits, high half first: 0x1F gives `\x1f`.
        if (c < 0x20 || c == 0x7F || c == '`') {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    // The cut may fall inside a multi-byte UTF-8 character. If the output ends in E2 82, the loop
    // drops the continuation byte 82 and the next test drops the lead byte E2. A complete
    // multi-byte character at the end is dropped the same way; an ASCII ending stays.
    if (out.size() >= kMax && name.size() > kMax) {
        // Cut back to a character boundary before marking the cut.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) {
            out.pop_back();
        }
        // A lead byte left without its continuation bytes would make the message invalid UTF-8.
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) {
            out.pop_back();
        }
        out += "...";
    }
    return out;
}

// The result starts with a space so that it can be appended directly to a message, and an empty
// field name adds nothing.
std::string for_field(std::string_view field) {
    if (field.empty()) {
        return {};
    }
    return " for field `" + std::string(field) + "`";
}

// Looks at this node's own members only; check_no_repeats is the one that walks down into the
// children.
std::expected<void, ConfigError> check_repeats_of(const Node& node) {
    if (!node.where->repeated.empty()) {
        const auto& [name, end] = node.where->repeated.front();
        return std::unexpected(error_at(node.text, end, Kind::DuplicateField,
                                        "duplicate field `" + shown_name(name) + "`"));
    }
    return {};
}

}  // namespace

// The node must be an array or an object and i must be below its size. For an object, i is the
// position in iteration order, the same order that open uses to index name_ends.
const Value& Node::item_value(std::size_t i) const {
    if (const auto* arr = value->if_array()) {
        return (*arr)[i];
    }
    return (value->if_object()->begin() + static_cast<std::ptrdiff_t>(i))->second;
}

std::expected<Node, ConfigError> read_document(std::string_view text, json::LocatedValue& out) {
    auto parsed = json::parse_located(text, json::LocatedOptions{.max_depth = kMaxConfigDepth});
    if (!parsed) {
        const json::JsonError& e = parsed.error();
        // Depth and range errors get kinds of their own, so that a caller can tell them from
        // malformed JSON.
        Kind kind = Kind::Syntax;
        if (e.kind == json::JsonError::Kind::TooDeep) {
            kind = Kind::RecursionLimit;
        } else if (e.kind == json::JsonError::Kind::Range) {
            kind = Kind::InvalidValue;
        }
        return std::unexpected(error_at(text, e.offset, kind, e.message));
    }
    // The move comes first because the returned node points into `out`; pointers into `parsed`
    // would dangle after the return. When parsing fails, `out` is left as it was.
    out = std::move(*parsed);
    return Node{&out.value, &out.where, text};
}

ConfigError error_at(std::string_view text, std::size_t offset, Kind kind, std::string message) {
    const json::LineColumn at = json::line_column(text, offset);
    return ConfigError{{kind, std::move(message)}, at.line, at.column};
}

// Places the error at the end offset recorded for the node, not at its start.
ConfigError error_at(const Node& node, Kind kind, std::string message) {
    return error_at(node.text, node.where->end, kind, std::move(message));
}

// Int and UInt share one word, since which of them holds a number is a storage detail the
// document's author cannot see.
std::string_view found_kind(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null:
            return "null";
        case Value::Type::Bool:
            return "boolean";
        case Value::Type::Int:
        case Value::Type::UInt:
            return "integer";
        case Value::Type::Float:
            return "floating point number";
        case Value::Type::String:
            return "string";
        case Value::Type::Array:
            return "sequence";
        case Value::Type::Object:
            return "map";
    }
    // Reached only for a value outside the enum. With no default label above, compilers that check
    // enum switches can warn when a type is added.
    return "value";
}

// An integer where a string belongs gives "invalid type: integer, expected a string for field
// `name`"; with an empty field name the last part is left out.
ConfigError type_error(const Node& node, std::string_view expected, std::string_view field) {
    return error_at(node, Kind::InvalidType,
                    "invalid type: " + std::string(found_kind(*node.value)) + ", expected " +
                        std::string(expected) + for_field(field));
}

// Checks the node before its children and stops at the first repeat found. The recursion ends at
// nodes without items, and for a document read by read_document its depth is limited by
// kMaxConfigDepth.
std::expected<void, ConfigError> check_no_repeats(const Node& node) {
    if (auto r = check_repeats_of(node); !r) {
        return r;
    }
    const std::size_t n = node.where->items.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (auto r = check_no_repeats(node.item(i)); !r) {
            return r;
        }
    }
    return {};
}

// ---- RecordReader --------------------------------------------------------------------------

std::expected<RecordReader, ConfigError> RecordReader::open(const Node& node,
                                                            std::string_view record,
                                                            std::span<const FieldSpec> fields,
                                                            std::string_view field) {
    RecordReader r;
    r.node_ = node;
    r.record_ = record;
    r.fields_ = fields;
    // One slot per field spec, in the same order, so the index a getter receives is the field's
    // position in `fields`. A slot stays empty until its member is found.
    r.found_.assign(fields.size(), std::nullopt);
    if (const auto* arr = node.value->if_array()) {
        r.array_form_ = true;
        // Only too many elements are refused here. A shorter array is accepted, and a getter
        // reports the gap if the field is required: with three fields, a two-element array fills
        // slots 0 and 1 and leaves slot 2 empty.
        if (arr->size() > fields.size()) {
            return std::unexpected(error_at(
                node, Kind::InvalidLength,
                "invalid length " + std::to_string(arr->size()) + ", expected struct " +
                    std::string(record) + " with " + std::to_string(fields.size()) + " elements"));
        }
        for (std::size_t i = 0; i < arr->size(); ++i) {
            r.found_[i] = node.item(i);
        }
        return r;
    }
    const auto* obj = node.value->if_object();
    if (obj == nullptr) {
        return std::unexpected(type_error(node, "struct " + std::string(record), field));
    }
    // The first repeat in reading order: a name given twice, or a member given under both its
    // name and its alias (reported under its name).
    std::optional<std::pair<std::size_t, std::string>> first_repeat;
    // Keeps the smallest offset seen, because the two searches below do not find repeats in
    // reading order between them.
    const auto note_repeat = [&](std::size_t at, std::string name) {
        if (!first_repeat || at < first_repeat->first) {
            first_repeat.emplace(at, std::move(name));
        }
    };
    // These are names written twice with the same spelling. A repeated alias is reported under its
    // field's name, and a repeated name that matches no field is refused too, although a single
    // unknown member is skipped without an error.
    for (const auto& [name, end] : node.where->repeated) {
        std::string reported = name;
        for (const FieldSpec& f : fields) {
            if (!f.alias.empty() && f.alias == name) {
                reported = std::string(f.name);
            }
        }
        // The name can be arbitrary text from the document, so it goes through shown_name first;
        // the repeats noted further down use the spec's own name.
        note_repeat(end, shown_name(reported));
    }
    // Counts members in step with the iteration, because name_ends and item() are addressed by
    // position.
    std::size_t i = 0;
    for (const auto& [name, _] : *obj) {
        for (std::size_t k = 0; k < fields.size(); ++k) {
            // An empty alias means the field has none. Without that test, a member with an empty
            // name would match every field that lacks an alias.
            if (name != fields[k].name && (fields[k].alias.empty() || name != fields[k].alias)) {
                continue;
            }
            if (r.found_[k]) {
                // A filled slot means the field was given under both its names. The slot's `where`
                // points into node.where->items, so subtracting the start of that array gives the
                // earlier member's index. Taking the larger name end puts the error at whichever
                // of the two comes later in the text.
                const std::size_t at = std::max(
                    node.where->name_ends[i], node.where->name_ends[static_cast<std::size_t>(
                                                  r.found_[k]->where - node.where->items.data())]);
                note_repeat(at, std::string(fields[k].name));
            } else {
                r.found_[k] = node.item(i);
            }
        }
        ++i;
    }
    // Reported only after the whole record has been scanned, so that the earliest repeat wins over
    // one that was merely found first.
    if (first_repeat) {
        return std::unexpected(error_at(node.text, first_repeat->first, Kind::DuplicateField,
                                        "duplicate field `" + first_repeat->second + "`"));
    }
    return r;
}

// A written null counts as absent unless keep_null is set. The required getters set it, so that
// null is reported as a wrong type and not as a missing field. The index must be below the number
// of fields.
std::optional<Node> RecordReader::get(std::size_t i, bool keep_null) const {
    const auto& n = found_[i];
    if (!n || (!keep_null && n->value->is_null())) {
        return std::nullopt;
    }
    return n;
}

// In the array form the mistake is a length, so the message gives the count and not a field name:
// one element for a record of three reads "invalid length 1, expected struct ... with 3 elements".
ConfigError RecordReader::missing(std::size_t i) const {
    if (array_form_) {
        return error_at(node_, Kind::InvalidLength,
                        "invalid length " + std::to_string(node_.value->if_array()->size()) +
                            ", expected struct " + std::string(record_) + " with " +
                            std::to_string(fields_.size()) + " elements");
    }
    return error_at(node_, Kind::MissingField, "missing field `" + std::string(name(i)) + "`");
}

std::expected<std::string, ConfigError> RecordReader::required_string(std::size_t i) const {
    auto n = get(i, true);
    if (!n) {
        return std::unexpected(missing(i));
    }
    if (const auto* s = n->value->if_string()) {
        return *s;
    }
    return std::unexpected(type_error(*n, "a string", name(i)));
}

// Absent and null both give an empty optional, but a value of another type is still an error and
// is not ignored.
std::expected<std::optional<std::string>, ConfigError> RecordReader::optional_string(
    std::size_t i) const {
    auto n = get(i);
    if (!n) {
        return std::optional<std::string>();
    }
    if (const auto* s = n->value->if_string()) {
        return std::optional<std::string>(*s);
    }
    return std::unexpected(type_error(*n, "a string", name(i)));
}

std::expected<std::optional<bool>, ConfigError> RecordReader::optional_bool(std::size_t i) const {
    auto n = get(i);
    if (!n) {
        return std::optional<bool>();
    }
    if (const auto* b = n->value->if_bool()) {
        return std::optional<bool>(*b);
    }
    return std::unexpected(type_error(*n, "a boolean", name(i)));
}

// Separates two failures: a number outside lo..hi is an invalid value, while anything that is not
// an integer is an invalid type. A float such as 3.0 is therefore refused by type.
std::expected<std::int64_t, ConfigError> RecordReader::signed_from(const Node& n, std::size_t i,
                                                                   std::int64_t lo, std::int64_t hi,
                                                                   std::string_view need) const {
    // A UInt falls through to the range error without being compared with the bounds, which relies
    // on integers that fit in int64 being held as Int.
    if (const auto* v = n.value->if_int()) {
        if (*v >= lo && *v <= hi) {
            return *v;
        }
    } else if (!n.value->if_uint()) {
        return std::unexpected(type_error(n, need, name(i)));
    }
    return std::unexpected(error_at(
        n, Kind::InvalidValue,
        "invalid value: integer out of range, expected " + std::string(need) + for_field(name(i))));
}

std::expected<std::int64_t, ConfigError> RecordReader::required_i64(std::size_t i) const {
    auto n = get(i, true);
    if (!n) {
        return std::unexpected(missing(i));
    }
    // With the full int64 range as bounds, any Int passes and only a UInt can be out of range.
    return signed_from(*n, i, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max(), "a signed 64-bit integer");
}

std::expected<std::optional<std::int64_t>, ConfigError> RecordReader::optional_i64(
    std::size_t i) const {
    auto n = get(i);
    if (!n) {
        return std::optional<std::int64_t>();
    }
    auto v = signed_from(*n, i, std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max(), "a signed 64-bit integer");
    if (!v) {
        return std::unexpected(std::move(v.error()));
    }
    return std::optional<std::int64_t>(*v);
}

std::expected<std::optional<std::int32_t>, ConfigError> RecordReader::optional_i32(
    std::size_t i) const {
    auto n = get(i);
    if (!n) {
        return std::optional<std::int32_t>();
    }
    auto v = signed_from(*n, i, std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max(), "a signed 32-bit integer");
    if (!v) {
        return std::unexpected(std::move(v.error()));
    }
    // The cast cannot lose anything, since signed_from has already refused values outside the
    // int32 range; 3000000000, for instance, ends as an out-of-range error.
    return std::optional<std::int32_t>(static_cast<std::int32_t>(*v));
}

std::expected<std::optional<std::uint64_t>, ConfigError> RecordReader::optional_u64(
    std::size_t i) const {
    auto n = get(i);
    if (!n) {
        return std::optional<std::uint64_t>();
    }
    if (const auto* u = n->value->if_uint()) {
        return std::optional<std::uint64_t>(*u);
    }
    // Non-negative numbers may be held as Int, so both forms are accepted. A negative one such as
    // -1 is an integer of the wrong range, not of the wrong type.
    if (const auto* v = n->value->if_int()) {
        if (*v >= 0) {
            return std::optional<std::uint64_t>(static_cast<std::uint64_t>(*v));
        }
        return std::unexpected(error_at(*n, Kind::InvalidValue,
                                        "invalid value: integer out of range, expected an "
                                        "unsigned 64-bit integer" +
                                            for_field(name(i))));
    }
    return std::unexpected(type_error(*n, "an unsigned 64-bit integer", name(i)));
}

std::expected<std::optional<double>, ConfigError> RecordReader::optional_f64(std::size_t i) const {
    auto n = get(i);
    if (!n) {
        return std::optional<double>();
    }
    if (const auto* d = n->value->if_float()) {
        return std::optional<double>(*d);
    }
    // Whole numbers are accepted, so 3 reads as 3.0. Beyond 2^53 the conversion may round:
    // 9007199254740993 becomes 9007199254740992.
    if (const auto* v = n->value->if_int()) {
        return std::optional<double>(static_cast<double>(*v));
    }
    if (const auto* u = n->value->if_uint()) {
        return std::optional<double>(static_cast<double>(*u));
    }
    return std::unexpected(type_error(*n, "a number", name(i)));
}

// Null is a legitimate value here and is returned as such. Repeats are checked at all depths now,
// because the returned Value no longer has the positions needed to report them.
std::expected<Value, ConfigError> RecordReader::required_value(std::size_t i) const {
    auto n = get(i, true);
    if (!n) {
        return std::unexpected(missing(i));
    }
    if (auto r = check_no_repeats(*n); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return *n->value;
}

// Differs from required_value in that a written null reads as absent.
std::expected<std::optional<Value>, ConfigError> RecordReader::optional_value(std::size_t i) const {
    auto n = get(i);
    if (!n) {
        return std::optional<Value>();
    }
    if (auto r = check_no_repeats(*n); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return std::optional<Value>(*n->value);
}

std::expected<std::vector<std::string>, ConfigError> RecordReader::string_list(
    std::size_t i) const {
    // An absent field gives an empty list, but null is kept and handed to read_list like any other
    // value.
    auto n = get(i, true);
    if (!n) {
        return std::vector<std::string>();
    }
    return read_list<std::string>(*n, name(i),
                                  [&](const Node& item) -> std::expected<std::string, ConfigError> {
                                      if (const auto* s = item.value->if_string()) {
                                          return *s;
                                      }
                                      return std::unexpected(type_error(item, "a string", name(i)));
                                  });
}

std::expected<std::optional<std::vector<std::string>>, ConfigError>
RecordReader::optional_string_list(std::size_t i) const {
    // Null has to be caught here because string_list does not treat it as absent. The empty
    // optional lets a caller tell a field that was not given from a list without items.
    if (!get(i)) {
        return std::optional<std::vector<std::string>>();
    }
    auto list = string_list(i);
    if (!list) {
        return std::unexpected(std::move(list.error()));
    }
    return std::optional<std::vector<std::string>>(std::move(*list));
}

std::expected<std::map<std::string, std::string>, ConfigError> RecordReader::string_map(
    std::size_t i, bool null_is_absent) const {
    auto n = get(i, !null_is_absent);
    if (!n) {
        return std::map<std::string, std::string>();
    }
    // Repeats must be found before the map is built, since a std::map keeps one value per key. One
    // level is enough because each entry has to be a string. Values that are not objects are left
    // to read_named_map.
    if (n->value->is_object()) {
        if (auto r = check_repeats_of(*n); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    return read_named_map<std::string>(
        *n, name(i),
        [&](const Node& entry, const std::string&) -> std::expected<std::string, ConfigError> {
            if (const auto* s = entry.value->if_string()) {
                return *s;
            }
            return std::unexpected(type_error(entry, "a string", name(i)));
        });
}

std::expected<std::map<std::string, Value>, ConfigError> RecordReader::value_map(
    std::size_t i, bool null_is_absent) const {
    auto n = get(i, !null_is_absent);
    if (!n) {
        return std::map<std::string, Value>();
    }
    // Entries may be nested JSON of any shape and are copied without their positions, so this
    // check covers the whole subtree, unlike the one in string_map.
    if (n->value->is_object()) {
        if (auto r = check_no_repeats(*n); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    return read_named_map<Value>(
        *n, name(i),
        [](const Node& entry, const std::string&) -> std::expected<Value, ConfigError> {
            return *entry.value;
        });
}

}  // namespace corvanta_core::provider_config::detail
