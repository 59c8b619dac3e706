/*
 * Reads JSON text into Value trees, writes them back as text and gives typed access to object
 * members. The parse functions first refuse a byte order mark or NUL, then let nlohmann drive
 * SaxBuilder, which puts each value into the innermost open container and keeps the first error.
 * Plain and record reading reject duplicate names in the objects they build, while located reading
 * lets the later member win and builds a parallel tree of byte offsets from a counter that
 * CountingIterator updates. Writer walks a Value recursively and reports the path to whatever it
 * cannot write. The typed accessors share a few converters, so their error texts agree.
 */
#include "base/json.hpp"

#include "base/json_escape.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <iterator>
#include <nlohmann/json.hpp>

namespace corvanta_base::json {

// Reader access to an object's member list: appends without the replace-on-same-name rule, so
// the reader can detect duplicates itself.
struct ObjectAccess {
    // Appending here bypasses Object::set, so the caller has to deal with a repeated name.
    // SaxBuilder does so when a key arrives or when the object closes.
    static std::vector<Member>& members(Object& o) { return o.members_; }
    static const std::vector<Member>& members(const Object& o) { return o.members_; }
};

namespace {

// The parser's reason with its first " - " written as ": ". Built by appending: GCC 12 reports a
// false overflow for std::string::replace here at -O2.
std::string json_reason_with_colon(std::string_view reason) {
    const std::size_t p = reason.find(" - ");
    if (p == std::string_view::npos) {
        return std::string(reason);
    }
    std::string text;
    // " - " is three bytes and ": " is two, so the result is one byte shorter: "value - invalid
    // literal" becomes "value: invalid literal".
    text.reserve(reason.size() - 1);
    text.append(reason.substr(0, p)).append(": ").append(reason.substr(p + 3));
    return text;
}

// ---- UTF-8 ---------------------------------------------------------------------------------

// Length of the well-formed UTF-8 sequence starting at s[i] (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    // The cast matters where char is signed: without it, bytes from 0x80 up would compare as
    // negative numbers.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // Requires i < s.size(); this read and the subtraction in the length check below both rely on
    // it.
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t len = 0;
    // lo and hi bound the second byte only. Some first bytes narrow the range; later bytes use the
    // full 0x80 to 0xBF.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) {
            // A second byte below 0xA0 would encode a value under U+0800, which fits in two bytes.
            lo = 0xA0;
        } else if (b0 == 0xED) {
            // A second byte above 0x9F would encode a surrogate, U+D800 to U+DFFF.
            hi = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) {
            // A second byte below 0x90 would encode a value under U+10000, which fits in three
            // bytes.
            lo = 0x90;
        } else if (b0 == 0xF4) {
            // A second byte above 0x8F would go past U+10FFFF.
            hi = 0x8F;
        }
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, and the reads below stay in
    // range.
    if (s.size() - i < len) {
        return 0;
    }
    if (byte(i + 1) < lo || byte(i + 1) > hi) {
        return 0;
    }
    for (std::size_t k = 2; k < len; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return len;
}

bool is_valid_utf8(std::string_view s) {
    // Steps by whole sequences, so a continuation byte without a lead byte is met at the start of
    // a step and rejected. Empty text is valid.
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8_sequence_length(s, i);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

// A member name quoted for an error text: escaped, invalid bytes shown as U+FFFD, and cut to a
// bounded length so hostile input cannot flood a log.
std::string quote_name(std::string_view name) {
    // The limit applies to the cleaned name before escaping, so the quoted result can be longer
    // than 64 bytes.
    constexpr std::size_t kMaxBytes = 64;
    std::string clean;
    bool cut = false;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t n = utf8_sequence_length(name, i);
        const std::string_view piece =
            n == 0 ? std::string_view("\xEF\xBF\xBD") : name.substr(i, n);
        // Pieces are taken whole, so a cut does not split a character: after 63 ASCII bytes, a
        // three-byte character would make 66 and is dropped.
        if (clean.size() + piece.size() > kMaxBytes) {
            cut = true;
            break;
        }
        clean.append(piece);
        // A bad byte advances by one, so two bad bytes in a row show as two U+FFFD.
        i += n == 0 ? 1 : n;
    }
    std::string out = "\"";
    append_escaped(out, clean);
    // The dots stand outside the closing quote, which tells a cut name from one that itself ends
    // in dots.
    out += cut ? "\"..." : "\"";
    return out;
}

std::string_view kind_phrase(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null:
            return "null";
        case Value::Type::Bool:
            return "a boolean";
        // Signed and unsigned integers share one phrase, since the difference lies in how the
        // number is stored and not in the JSON text.
        case Value::Type::Int:
        case Value::Type::UInt:
            return "an integer";
        case Value::Type::Float:
            return "a float";
        case Value::Type::String:
            return "a string";
        case Value::Type::Array:
            return "an array";
        case Value::Type::Object:
            return "an object";
    }
    return "a value";
}

std::string member_prefix(std::string_view member) {
    // An empty name means there is no member to mention; as_double and its siblings call the
    // converters this way.
    if (member.empty()) {
        return {};
    }
    return "member " + quote_name(member) + ": ";
}

// ---- Reader --------------------------------------------------------------------------------

using nlohmann_json = nlohmann::json;

// Builds a Value from nlohmann's SAX events, enforcing the rules its parser does not.
//
// For `parse_record` it is given the known member names: the values of the outermost object's
// other members are then skipped (their events are counted through, nothing is built or
// checked beyond what the tokenizer checks).
class SaxBuilder {
  public:
    using number_integer_t = nlohmann_json::number_integer_t;
    using number_unsigned_t = nlohmann_json::number_unsigned_t;
    using number_float_t = nlohmann_json::number_float_t;
    using string_t = nlohmann_json::string_t;
    using binary_t = nlohmann_json::binary_t;

    SaxBuilder() = default;
    // record_ is set even when the list is empty, so a record read with no known names yields an
    // empty object rather than all members. The span is borrowed and must outlive the parse.
    explicit SaxBuilder(std::span<const std::string_view> known) : known_(known), record_(true) {}
    // Located reading: `read` is kept up to date with the number of bytes the tokenizer has read.
    SaxBuilder(std::string_view text, const std::size_t* read, std::size_t max_depth)
        : text_(text), read_(read), located_(true), max_depth_(max_depth) {}

    // Handlers return true to go on and false to stop the parser. Inside a skipped member they
    // update only the skip state and build no Value.
    bool null() { return skipping_ ? skip_scalar() : add(Value()); }
    bool boolean(bool b) { return skipping_ ? skip_scalar() : add(Value(b)); }
    bool number_integer(number_integer_t n) {
        return skipping_ ? skip_scalar() : add(Value(n), number_end());
    }
    bool number_unsigned(number_unsigned_t n) {
        return skipping_ ? skip_scalar() : add(Value(n), number_end());
    }
    bool number_float(number_float_t d, const string_t& token) {
        // Comes before the range checks, so an integer too large for 64 bits is accepted inside a
        // skipped member.
        if (skipping_) {
            return skip_scalar();
        }
        // An integer literal too large for int64/uint64 arrives here as a float.
        if (token.find_first_of(".eE") == string_t::npos) {
            // 18446744073709551616 has no point or exponent and is refused, since storing it as a
            // double could silently change an integer. 1.8e19 goes on as a float.
            return located_ ? fail_at(JsonError::Kind::Range, "invalid value: integer out of range",
                                      number_end())
                            : fail(JsonError::Kind::Range, "integer out of range" + where());
        }
        // Infinity has no JSON form and write_float refuses it, so it must not enter a tree.
        if (!std::isfinite(d)) {
            return located_ ? fail_at(JsonError::Kind::Range, "invalid value: number out of range",
                                      number_end())
                            : fail(JsonError::Kind::Range, "number out of range" + where());
        }
        return add(Value(d), number_end());
    }
    bool string(string_t& s) { return skipping_ ? skip_scalar() : add(Value(std::move(s))); }
    bool binary(binary_t& /*unused*/) {
        return fail(JsonError::Kind::Syntax, "binary values are not JSON");
    }
    bool start_object(std::size_t /*unused*/) {
        return skipping_ ? skip_open() : open(Value(Object()));
    }
    bool key(string_t& k) {
        // Names inside a skipped container are ignored; skipping ends with the container and not
        // with a key.
        if (skipping_) {
            return true;
        }
        if (located_) {
            return located_key(k);
        }
        if (in_record_object()) {
            if (std::find(known_.begin(), known_.end(), k) == known_.end()) {
                skipping_ = true;  // the value that follows
                return true;
            }
            // Found before the second value is read. This error also carries the raw name in its
            // member field, which check_unique_names leaves empty.
            if (stack_.back()->if_object()->contains(k)) {
                return fail(JsonError::Kind::DuplicateMember, "duplicate member " + quote_name(k),
                            k);
            }
        }
        // One slot is enough: the value that follows uses the name up in place(), before a nested
        // object can deliver its own keys.
        key_ = std::move(k);
        return true;
    }
    bool end_object() {
        if (skipping_) {
            return skip_close();
        }
        // Located reading has already replaced repeated members as they came, so its objects have
        // unique names here.
        if (!located_ && !check_unique_names(*stack_.back()->if_object())) {
            return false;
        }
        return close();
    }
    bool start_array(std::size_t /*unused*/) {
        return skipping_ ? skip_open() : open(Value(Array()));
    }
    bool end_array() { return skipping_ ? skip_close() : close(); }

    bool parse_error(std::size_t position, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& ex) {
        // nlohmann's texts can quote the offending input ("last read: '...'", the number in an
        // overflow message); only the parts naming what was wrong are kept.
        const std::string_view what = ex.what();
        if (located_) {
            return located_parse_error(ex);
        }
        const std::string at = " at byte " + std::to_string(position);
        // 406 is nlohmann's id for a number that overflows; its message quotes the number, so a
        // fixed text is used instead.
        if (ex.id == 406) {
            return fail(JsonError::Kind::Range, "number out of range" + at);
        }
        std::string_view reason = what;
        // Drops nlohmann's own prefix with the exception name, line and column; the byte position
        // is added back below.
        if (std::size_t p = reason.find("syntax error"); p != std::string_view::npos) {
            reason.remove_prefix(p);
        }
        if (std::size_t p = reason.find("; last read:"); p != std::string_view::npos) {
            reason = reason.substr(0, p);
        }
        // With position 1, "syntax error while parsing value - invalid literal; last read: 'x'"
        // ends up as "syntax error at byte 1 while parsing value: invalid literal".
        std::string text = json_reason_with_colon(reason);
        // "syntax error while parsing value: ..." -> "syntax error at byte N while parsing ..."
        if (text.starts_with("syntax error")) {
            text.insert(std::string_view("syntax error").size(), at);
        } else {
            text += at;
        }
        // nlohmann reports bad encoding as an ordinary syntax error, so the kind is chosen by its
        // wording. An unpaired surrogate escape counts as InvalidUtf8 too.
        const bool bad_text = text.find("ill-formed UTF-8") != std::string::npos ||
                              text.find("surrogate") != std::string::npos;
        return fail(bad_text ? JsonError::Kind::InvalidUtf8 : JsonError::Kind::Syntax,
                    std::move(text));
    }

    std::optional<JsonError>& error() { return error_; }
    Value& root() { return root_; }

    Locations& root_where() { return root_where_; }

  private:
    bool fail(JsonError::Kind kind, std::string message, std::string member = {}) {
        // The first error wins, so a later report cannot hide the cause. The false result lets a
        // handler return this call directly and stop the parser.
        if (!error_) {
            error_ = JsonError{
                {kind, std::move(message)}, std::move(member), located_ ? *read_ : std::size_t{0}};
        }
        return false;
    }

    bool fail_at(JsonError::Kind kind, std::string message, std::size_t offset) {
        // Same first-error rule as fail, but with an offset from the caller; number errors need
        // one because the tokenizer may have read past the number.
        if (!error_) {
            error_ = JsonError{{kind, std::move(message)}, {}, offset};
        }
        return false;
    }

    // Where the value just read ends (located reading).
    [[nodiscard]] std::size_t value_end() const { return located_ ? *read_ : 0; }
    // The tokenizer reads one byte past a number to see that it ended.
    [[nodiscard]] std::size_t number_end() const {
        if (!located_) {
            return 0;
        }
        std::size_t end = *read_;
        // A JSON number ends in a digit, so a last byte that is not one was read ahead. In
        // "[12,3]" the comma makes the count 4 when 12 is reported, and the end becomes 3. For
        // "12" alone the count is 2 and stays 2.
        if (end > 0 && end <= text_.size() && (text_[end - 1] < '0' || text_[end - 1] > '9')) {
            --end;
        }
        return end;
    }

    bool located_key(string_t& k) {
        const auto& members = ObjectAccess::members(*stack_.back()->if_object());
        // Cleared for each name, so that a new name is appended and not written over an earlier
        // member.
        replace_at_.reset();
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (members[i].first == k) {
                replace_at_ = i;
                // The count read at this moment is the offset just past the repeated name's
                // closing quote, before the colon is read.
                where_stack_.back()->repeated.emplace_back(k, *read_);
                break;
            }
        }
        name_end_ = *read_;
        key_ = std::move(k);
        return true;
    }

    bool located_parse_error(const nlohmann::detail::exception& ex) {
        const std::string_view what = ex.what();
        const auto has = [&](std::string_view part) {
            return what.find(part) != std::string_view::npos;
        };
        // Must come first: once the root is complete, whatever else the tokenizer complains about
        // is extra text, as in "1 2".
        if (root_done_ && stack_.empty()) {
            return fail(JsonError::Kind::Syntax, "trailing characters");
        }
        if (ex.id == 406) {
            // Uses number_end because the tokenizer may already have read the byte after the
            // number.
            return fail_at(JsonError::Kind::Range, "invalid value: number out of range",
                           number_end());
        }
        if (has("ill-formed UTF-8") || has("surrogate")) {
            return fail(JsonError::Kind::InvalidUtf8, "invalid unicode code point");
        }
        if (has("control character")) {
            return fail(JsonError::Kind::Syntax,
                        "control character (\\u0000-\\u001F) found while parsing a string");
        }
        // A missing quote counts as an early end only when the whole text has been read.
        const bool at_end = *read_ >= text_.size();
        if (has("unexpected end of input") || (at_end && has("missing closing quote"))) {
            // Names what was left open: `[1` ends in a list, `{"a":` ends in a value because the
            // parser was waiting for one, and an open quote ends in a string.
            std::string_view what_ended = "a value";
            if (has("missing closing quote")) {
                what_ended = "a string";
            } else if (!stack_.empty() && !has("while parsing value")) {
                what_ended = stack_.back()->is_object() ? "an object" : "a list";
            }
            return fail(JsonError::Kind::Syntax, "EOF while parsing " + std::string(what_ended));
        }
        // Trimmed as in parse_error, but no byte position is put into the text, since fail stores
        // the offset in the error.
        std::string_view reason = what;
        if (std::size_t p = reason.find("syntax error"); p != std::string_view::npos) {
            reason.remove_prefix(p);
        }
        if (std::size_t p = reason.find("; last read:"); p != std::string_view::npos) {
            reason = reason.substr(0, p);
        }
        std::string text = json_reason_with_colon(reason);
        return fail(JsonError::Kind::Syntax, std::move(text));
    }

    // Directly inside the outermost object of a record.
    [[nodiscard]] bool in_record_object() const {
        // Only names directly in the root object are filtered. Objects nested in a known member
        // are read whole, and so are objects in a root array.
        return record_ && stack_.size() == 1 && stack_.back() == &root_ && root_.is_object();
    }

    // A skipped member's value: scalars end it at its own level, containers when they close.
    bool skip_scalar() {
        // At depth 0 the scalar is the skipped member's whole value. Deeper down it is just an
        // element, and skipping goes on until the container closes.
        if (skip_depth_ == 0) {
            skipping_ = false;
        }
        return true;
    }
    bool skip_open() {
        // Open containers and skipped ones are counted together, so a skipped value is held to the
        // same depth limit as one that is built.
        if (stack_.size() + skip_depth_ >= kMaxDepth) {
            return fail(JsonError::Kind::TooDeep,
                        "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        ++skip_depth_;
        return true;
    }
    bool skip_close() {
        // For a skipped `[{}]` the depth goes 1, 2, 1, 0, and reading resumes with the next
        // member.
        if (--skip_depth_ == 0) {
            skipping_ = false;
        }
        return true;
    }

    std::string where() const {
        // key_ still holds the current name, because this runs before place() moves it away.
        // Inside an array there is no name to give.
        if (!stack_.empty() && stack_.back()->is_object()) {
            return " in member " + quote_name(key_);
        }
        return {};
    }

    // Places a finished value into the innermost open container (or as the root) and returns
    // where it now lives.
    Value* place(Value v, std::size_t end) {
        if (located_) {
            return place_located(std::move(v), end);
        }
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Value& parent = *stack_.back();
        if (Array* a = parent.if_array()) {
            // The returned address holds until the parent grows again, which cannot happen while
            // this value is the innermost open container.
            a->push_back(std::move(v));
            return &a->back();
        }
        auto& members = ObjectAccess::members(*parent.if_object());
        // Appends without looking for the name; end_object checks the complete list once.
        members.emplace_back(std::move(key_), std::move(v));
        return &members.back().second;
    }

    // Located reading: the value's place in the location tree mirrors its place in the value;
    // a repeated member name replaces the earlier member's value (and location) in its place.
    Value* place_located(Value v, std::size_t end) {
        Locations loc;
        // Containers arrive with 0 here, and close() fills in the real end.
        loc.end = end;
        if (stack_.empty()) {
            root_ = std::move(v);
            root_where_ = std::move(loc);
            last_where_ = &root_where_;
            // A scalar root is complete at once, while a container root is complete when close()
            // empties the stack. located_parse_error relies on this to recognise trailing text.
            root_done_ = !root_.is_array() && !root_.is_object();
            return &root_;
        }
        Value& parent = *stack_.back();
        Locations& parent_where = *where_stack_.back();
        if (Array* a = parent.if_array()) {
            a->push_back(std::move(v));
            parent_where.items.push_back(std::move(loc));
            last_where_ = &parent_where.items.back();
            return &a->back();
        }
        auto& members = ObjectAccess::members(*parent.if_object());
        // members, items and name_ends share one index, so all three are updated at i.
        // `{"a":1,"b":2,"a":3}` gives a as 3 and then b as 2, with the second a listed in
        // repeated.
        if (replace_at_) {
            const std::size_t i = *replace_at_;
            replace_at_.reset();
            members[i].second = std::move(v);
            parent_where.items[i] = std::move(loc);
            parent_where.name_ends[i] = name_end_;
            last_where_ = &parent_where.items[i];
            return &members[i].second;
        }
        members.emplace_back(std::move(key_), std::move(v));
        parent_where.items.push_back(std::move(loc));
        parent_where.name_ends.push_back(name_end_);
        // open() reads last_where_ straight after placing a container, to push the matching
        // location.
        last_where_ = &parent_where.items.back();
        return &members.back().second;
    }

    bool add(Value v) {
        // For strings, true, false and null the tokenizer stops right at their last byte, so the
        // count is their end. Numbers use the other overload.
        place(std::move(v), value_end());
        return true;
    }
    bool add(Value v, std::size_t end) {
        place(std::move(v), end);
        return true;
    }

    // A container's children are only added while it is the innermost open one, so pointers to
    // open containers stay valid while their parents do not grow.
    bool open(Value container) {
        if (located_) {
            // With a limit of 1, `[]` is accepted and `[[]]` is refused. With 0 only scalars can
            // be read.
            if (stack_.size() + 1 > max_depth_) {
                return fail(JsonError::Kind::TooDeep, "recursion limit exceeded");
            }
        } else if (stack_.size() >= kMaxDepth) {
            return fail(JsonError::Kind::TooDeep,
                        "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        // The empty container is placed first and filled where it lies, so closing it needs no
        // move into the parent.
        stack_.push_back(place(std::move(container), 0));
        if (located_) {
            where_stack_.push_back(last_where_);
        }
        return true;
    }

    bool close() {
        stack_.pop_back();
        if (located_) {
            // The closing bracket has just been read, so the count is the offset right after it.
            where_stack_.back()->end = *read_;
            where_stack_.pop_back();
            // True only when the container just closed was the root.
            root_done_ = stack_.empty();
        }
        return true;
    }

    bool check_unique_names(const Object& obj) {
        const auto& members = ObjectAccess::members(obj);
        if (members.size() < 2) {
            return true;
        }
        if (members.size() <= 16) {  // records are small: compare pairs without allocating
            // Reports the first name in text order that repeats an earlier one.
            for (std::size_t i = 1; i < members.size(); ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (members[i].first == members[j].first) {
                        return fail(JsonError::Kind::DuplicateMember,
                                    "duplicate member " + quote_name(members[i].first));
                    }
                }
            }
            return true;
        }
        // The views point into the members, so the list must not change while they are in use.
        std::vector<std::string_view> names;
        names.reserve(members.size());
        for (const Member& m : members) {
            names.emplace_back(m.first);
        }
        std::sort(names.begin(), names.end());
        // Sorting brings equal names together. With several duplicates, the one reported is the
        // first in sorted order, not the first in the text.
        auto dup = std::adjacent_find(names.begin(), names.end());
        if (dup != names.end()) {
            return fail(JsonError::Kind::DuplicateMember, "duplicate member " + quote_name(*dup));
        }
        return true;
    }

    Value root_;
    // The open containers from the root inwards, as pointers into root_, so root_ must stay in
    // place during a parse.
    std::vector<Value*> stack_;
    std::string key_;
    std::optional<JsonError> error_;
    // Record reading: the members taken from the outermost object.
    std::span<const std::string_view> known_;
    bool record_ = false;
    // Inside a skipped member's value, and how many of its containers are open.
    bool skipping_ = false;
    std::size_t skip_depth_ = 0;
    // Located reading.
    std::string_view text_;
    // Points to the counter in parse_located, which CountingIterator writes; null in the other
    // modes, so it is read only when located_ is set.
    const std::size_t* read_ = nullptr;
    bool located_ = false;
    std::size_t max_depth_ = kMaxDepth;
    Locations root_where_;
    // Runs in step with stack_ in located reading: both are pushed in open() and popped in
    // close().
    std::vector<Locations*> where_stack_;
    Locations* last_where_ = nullptr;
    // Index of the earlier member with the same name, set by located_key and used up by the next
    // placed value.
    std::optional<std::size_t> replace_at_;
    std::size_t name_end_ = 0;
    bool root_done_ = false;
};

// Walks the text for the tokenizer and records how many bytes it has read, so the reader can
// tell where each value ends.
class CountingIterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator() = default;
    // base is the start of the text. Copies share the same counter through read.
    CountingIterator(const char* at, const char* base, std::size_t* read)
        : at_(at), base_(base), read_(read) {}

    // Stores an absolute count rather than adding one, so reading the same byte twice does not
    // count it twice. Reading index 3 sets the counter to 4.
    reference operator*() const {
        *read_ = static_cast<std::size_t>(at_ - base_) + 1;
        return *at_;
    }
    CountingIterator& operator++() {
        ++at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++at_;
        return old;
    }
    // Compares positions only, so both iterators must come from the same text.
    friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
        return a.at_ == b.at_;
    }

  private:
    const char* at_ = nullptr;
    const char* base_ = nullptr;
    std::size_t* read_ = nullptr;
};

// ---- Writers -------------------------------------------------------------------------------

enum class Order { Declared, Sorted };

// Builds the text for one value; run() moves the output away, so a Writer is used once.
class Writer {
  public:
    Writer(Order order, bool pretty) : order_(order), pretty_(pretty) {}

    std::expected<std::string, JsonError> run(const Value& v) {
        if (!write(v, 0)) {
            // The segments were collected from the inside out and are joined in reverse. A NaN at
            // index 1 of the array in member a gives `$."a"[1]`.
            std::string path = "$";
            for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
                path += *it;
            }
            return std::unexpected(
                JsonError{JsonError::Kind::Unwritable, std::string(error_what_) + " at " + path});
        }
        return std::move(out_);
    }

  private:
    bool fail(std::string_view what) {
        // Keeps only a view, so the text passed in must outlive the Writer; the callers pass
        // literals.
        error_what_ = what;
        return false;
    }

    void newline(std::size_t level) {
        // Two spaces per level in pretty mode and nothing at all in compact mode.
        if (pretty_) {
            out_ += '\n';
            out_.append(level * 2, ' ');
        }
    }

    bool write_string(std::string_view s) {
        // Checked before anything is appended, since the reader would refuse such text.
        if (!is_valid_utf8(s)) {
            return fail("text that is not valid UTF-8");
        }
        out_ += '"';
        append_escaped(out_, s);
        out_ += '"';
        return true;
    }

    bool write_float(double d) {
        // JSON has no notation for NaN or infinity.
        if (!std::isfinite(d)) {
            return fail("a NaN or infinite number");
        }
        char buf[64];
        // Gives the shortest text that reads back as the same double, which fits easily in 64
        // bytes.
        auto res = std::to_chars(buf, buf + sizeof buf, d);
        std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
        out_ += text;
        // Keeps the value a float when it is read back: "1" would read as an integer.
        if (text.find_first_of(".e") == std::string_view::npos) {
            // 1.0 is formatted as "1" and written as "1.0"; 1e100 is formatted as "1e+100" and
            // left as it is.
            out_ += ".0";
        }
        return true;
    }

    template <class N>
    void write_integer(N n) {
        // A 64-bit integer needs at most 20 characters, sign included.
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof buf, n);
        out_.append(buf, res.ptr);
    }

    bool write(const Value& v, std::size_t level) {
        // The type picks the accessor, so the pointers dereferenced below are not null.
        switch (v.type()) {
            case Value::Type::Null:
                out_ += "null";
                return true;
            case Value::Type::Bool:
                out_ += *v.if_bool() ? "true" : "false";
                return true;
            case Value::Type::Int:
                write_integer(*v.if_int());
                return true;
            case Value::Type::UInt:
                write_integer(*v.if_uint());
                return true;
            case Value::Type::Float:
                return write_float(*v.if_float());
            case Value::Type::String:
                return write_string(*v.if_string());
            case Value::Type::Array:
                return write_array(*v.if_array(), level);
            case Value::Type::Object:
                return write_object(*v.if_object(), level);
        }
        return true;
    }

    bool write_array(const Array& a, std::size_t level) {
        out_ += '[';
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i > 0) {
                out_ += ',';
            }
            newline(level + 1);
            if (!write(a[i], level + 1)) {
                // Segments are added only while a failure unwinds, so a successful write builds no
                // path.
                path_.push_back("[" + std::to_string(i) + "]");
                return false;
            }
        }
        // An empty array stays "[]" in pretty mode as well.
        if (!a.empty()) {
            newline(level);
        }
        out_ += ']';
        return true;
    }

    bool write_object(const Object& o, std::size_t level) {
        const auto& members = ObjectAccess::members(o);
        // Sorts pointers, so the value itself is neither copied nor reordered.
        std::vector<const Member*> ordered;
        ordered.reserve(members.size());
        for (const Member& m : members) {
            ordered.push_back(&m);
        }
        if (order_ == Order::Sorted) {
            // Names are compared byte by byte. They are unique within an object, so the unstable
            // sort still gives one fixed order.
            std::sort(ordered.begin(), ordered.end(),
                      [](const Member* a, const Member* b) { return a->first < b->first; });
        }
        out_ += '{';
        bool first = true;
        for (const Member* m : ordered) {
            if (!first) {
                out_ += ',';
            }
            first = false;
            newline(level + 1);
            if (!write_string(m->first)) {
                // The name may be the invalid text itself; quote_name shows its bad bytes as
                // U+FFFD, so the error text stays valid UTF-8.
                path_.push_back("." + quote_name(m->first));
                return false;
            }
            out_ += pretty_ ? ": " : ":";
            if (!write(m->second, level + 1)) {
                path_.push_back("." + quote_name(m->first));
                return false;
            }
        }
        if (!members.empty()) {
            newline(level);
        }
        out_ += '}';
        return true;
    }

    Order order_;
    bool pretty_;
    std::string out_;
    std::vector<std::string> path_;  // innermost segment first, filled while unwinding
    std::string_view error_what_;
};

std::expected<std::string, JsonError> write_with(const Value& v, Order order, bool pretty) {
    // Running out of memory becomes an ordinary error result, and the partly built text is dropped
    // with the Writer.
    try {
        return Writer(order, pretty).run(v);
    } catch (const std::bad_alloc&) {
        return std::unexpected(JsonError{JsonError::Kind::TooLarge, "out of memory"});
    }
}

}  // namespace

// ---- JsonError -----------------------------------------------------------------------------

corvanta_base::error::Format error_format(JsonErrorKind kind) noexcept {
    // Every kind but Unwritable gets the "invalid JSON" prefix, including the type and
    // missing-member errors of the typed accessors.
    return corvanta_base::error::prefixed(kind == JsonErrorKind::Unwritable ? "cannot write JSON: "
                                                                            : "invalid JSON: ");
}

// ---- Object --------------------------------------------------------------------------------

Object::Object(std::initializer_list<Member> members) {
    // Members go through set, so for a repeated name the last value wins and the first position is
    // kept: a=1, b=2, a=3 gives a=3, b=2.
    members_.reserve(members.size());
    for (const Member& m : members) {
        set(m.first, m.second);
    }
}

const Value* Object::find(std::string_view key) const {
    // A linear search in member order. The pointer returned is good until the member list changes.
    for (const Member& m : members_) {
        if (m.first == key) {
            return &m.second;
        }
    }
    return nullptr;
}

Value* Object::find(std::string_view key) {
    for (Member& m : members_) {
        if (m.first == key) {
            return &m.second;
        }
    }
    return nullptr;
}

Object& Object::set(std::string key, Value value) {
    // An existing member keeps its place in the order and changes only its value.
    if (Value* existing = find(key)) {
        *existing = std::move(value);
    } else {
        members_.emplace_back(std::move(key), std::move(value));
    }
    return *this;
}

bool Object::erase(std::string_view key) {
    auto it = std::find_if(members_.begin(), members_.end(),
                           [&](const Member& m) { return m.first == key; });
    if (it == members_.end()) {
        return false;
    }
    // Moves the later members up by one, so their order is kept but pointers to them from find no
    // longer fit.
    members_.erase(it);
    return true;
}

std::vector<Member>::const_iterator Object::begin() const {
    return members_.begin();
}
std::vector<Member>::const_iterator Object::end() const {
    return members_.end();
}

bool operator==(const Object& a, const Object& b) {
    if (a.members_.size() != b.members_.size()) {
        return false;
    }
    // Member order does not count for equality, so both sides are compared through lists of
    // pointers sorted by name. With unique names, equal objects then line up index by index.
    const auto sorted = [](const std::vector<Member>& members) {
        std::vector<const Member*> out;
        out.reserve(members.size());
        for (const Member& m : members) {
            out.push_back(&m);
        }
        std::sort(out.begin(), out.end(),
                  [](const Member* x, const Member* y) { return x->first < y->first; });
        return out;
    };
    const auto sa = sorted(a.members_);
    const auto sb = sorted(b.members_);
    for (std::size_t i = 0; i < sa.size(); ++i) {
        if (sa[i]->first != sb[i]->first || !(sa[i]->second == sb[i]->second)) {
            return false;
        }
    }
    return true;
}

// ---- Value ---------------------------------------------------------------------------------

Value::Value(Array a) noexcept : v_(std::move(a)) {}
Value::Value(Object o) noexcept : v_(std::move(o)) {}

Value Value::array(std::initializer_list<Value> items) {
    return Value(Array(items));
}
Value Value::object(std::initializer_list<Member> members) {
    // Goes through Object's list constructor, so the last of several equal names wins.
    return Value(Object(members));
}

const Array* Value::if_array() const {
    return std::get_if<Array>(&v_);
}
Array* Value::if_array() {
    return std::get_if<Array>(&v_);
}
const Object* Value::if_object() const {
    return std::get_if<Object>(&v_);
}
Object* Value::if_object() {
    return std::get_if<Object>(&v_);
}

Value& Value::push(Value item) & {
    // A value of another type is replaced by an empty array first and its old content is lost. A
    // null value thus becomes an array on its first push.
    if (!is_array()) {
        v_ = Array();
    }
    std::get<Array>(v_).push_back(std::move(item));
    return *this;
}

Value& Value::set(std::string key, Value value) & {
    // As in push, a value that is not an object is discarded and replaced by an empty object.
    if (!is_object()) {
        v_ = Object();
    }
    std::get<Object>(v_).set(std::move(key), std::move(value));
    return *this;
}

Value Value::push(Value item) && {
    // Inside the body *this is an lvalue, so this calls the & overload and does not recurse. The
    // && form lets calls be chained on a temporary.
    push(std::move(item));
    return std::move(*this);
}

Value Value::set(std::string key, Value value) && {
    set(std::move(key), std::move(value));
    return std::move(*this);
}

bool operator==(const Value& a, const Value& b) {
    // Types must match, so the integer 1 and the float 1.0 are different values.
    if (a.type() != b.type()) {
        return false;
    }
    if (const double* x = a.if_float()) {
        const double y = *b.if_float();
        // NaN equals NaN here, unlike for plain doubles, so a value containing one still equals
        // its copy.
        return *x == y || (std::isnan(*x) && std::isnan(y));
    }
    // Arrays and objects compare their elements with this same operator, so the NaN rule holds at
    // every depth.
    return a.v_ == b.v_;
}

// ---- Reading and writing -------------------------------------------------------------------

namespace {

std::expected<Value, JsonError> parse_with(std::string_view text, SaxBuilder& builder) {
    // nlohmann skips a leading byte order mark; JSON text must not carry one.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(
            JsonError{JsonError::Kind::Syntax, "a byte order mark is not allowed at byte 1"});
    }
    // nlohmann's lexer takes a NUL byte for the end of the input, so "1\0junk" would read as
    // 1. A NUL is never valid in JSON text (inside strings it must be escaped).
    if (std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        // Positions in these messages count from 1, hence nul + 1.
        return std::unexpected(
            JsonError{JsonError::Kind::Syntax,
                      "a NUL byte is not allowed at byte " + std::to_string(nul + 1)});
    }
    try {
        const bool ok = nlohmann_json::sax_parse(text.begin(), text.end(), &builder,
                                                 nlohmann_json::input_format_t::json,
                                                 /*strict=*/true, /*ignore_comments=*/false);
        // Looked at before ok, because a builder that stopped the parser also makes ok false, and
        // its own error says more.
        if (builder.error()) {
            return std::unexpected(std::move(*builder.error()));
        }
        if (!ok) {
            return std::unexpected(JsonError{JsonError::Kind::Syntax, "syntax error"});
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(JsonError{JsonError::Kind::TooLarge, "out of memory"});
    } catch (const std::exception&) {
        return std::unexpected(JsonError{JsonError::Kind::Syntax, "syntax error"});
    }
    return std::move(builder.root());
}

}  // namespace

std::expected<Value, JsonError> parse(std::string_view text) {
    SaxBuilder builder;
    return parse_with(text, builder);
}

std::expected<Value, JsonError> parse_record(std::string_view text,
                                             std::span<const std::string_view> known) {
    // Same path as parse; the known names alone switch the builder to record mode.
    SaxBuilder builder(known);
    return parse_with(text, builder);
}

std::expected<LocatedValue, JsonError> parse_located(std::string_view text,
                                                     const LocatedOptions& options) {
    // Shared by the iterators, which write it, and the builder, which reads it, so it is declared
    // before both and outlives them.
    std::size_t read = 0;
    const auto fail_at = [](std::string message, std::size_t offset) {
        return std::unexpected(
            JsonError{{JsonError::Kind::Syntax, std::move(message)}, {}, offset});
    };
    if (text.starts_with("\xEF\xBB\xBF")) {
        // Offsets count the bytes read up to and including the offending one, so the first byte
        // gives 1.
        return fail_at("expected value", 1);
    }
    if (std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        return fail_at("invalid character: NUL byte", nul + 1);
    }
    SaxBuilder builder(text, &read, options.max_depth);
    try {
        // Both iterators get the same base, so a count is measured from the start of the text.
        const CountingIterator first(text.data(), text.data(), &read);
        const CountingIterator last(text.data() + text.size(), text.data(), &read);
        const bool ok =
            nlohmann_json::sax_parse(first, last, &builder, nlohmann_json::input_format_t::json,
                                     /*strict=*/true, /*ignore_comments=*/false);
        if (builder.error()) {
            return std::unexpected(std::move(*builder.error()));
        }
        if (!ok) {
            return fail_at("syntax error", read);
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(JsonError{{JsonError::Kind::TooLarge, "out of memory"}, {}, read});
    } catch (const std::exception&) {
        return fail_at("syntax error", read);
    }
    return LocatedValue{std::move(builder.root()), std::move(builder.root_where())};
}

LineColumn line_column(std::string_view text, std::size_t offset) {
    // The offset is a count of bytes, so the result is the position of the last byte counted. For
    // "a\nbc" and offset 4, the newline starts a new line at column 0 and b and c bring the column
    // to 2.
    LineColumn at;
    // An offset past the end is treated as the end of the text.
    const std::size_t end = std::min(offset, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++at.line;
            at.column = 0;
        } else if ((c & 0xC0) != 0x80) {  // continuation bytes belong to the character before
            ++at.column;
        }
    }
    return at;
}

std::expected<std::string, JsonError> write_sorted(const Value& value) {
    // Values that differ only in member order give the same text, at every level.
    return write_with(value, Order::Sorted, false);
}

std::expected<std::string, JsonError> write_ordered(const Value& value) {
    return write_with(value, Order::Declared, false);
}

std::expected<std::string, JsonError> write_pretty(const Value& value) {
    // Pretty output is sorted by name as well, so it does not show the order in which members were
    // set.
    return write_with(value, Order::Sorted, true);
}

// ---- Typed access --------------------------------------------------------------------------

namespace detail {

JsonError type_error(std::string_view member, std::string_view expected, const Value& found) {
    // An integer in member port, read as a string, gives `member "port": expected a string, found
    // an integer`.
    return JsonError{JsonError::Kind::Type, member_prefix(member) + "expected " +
                                                std::string(expected) + ", found " +
                                                std::string(kind_phrase(found))};
}

JsonError integer_range_error(std::string_view member, std::size_t bits, bool is_signed) {
    return JsonError{JsonError::Kind::Range, member_prefix(member) + "integer out of range for a " +
                                                 std::to_string(bits) + "-bit " +
                                                 (is_signed ? "signed" : "unsigned") + " integer"};
}

JsonError missing_error(std::string_view member, std::string_view expected) {
    return JsonError{JsonError::Kind::Missing, "missing member " + quote_name(member) +
                                                   " (expected " + std::string(expected) + ")"};
}

const Value* present_member(const Object& obj, std::string_view key) {
    const Value* v = obj.find(key);
    // For optional members, null counts the same as absent. The required getters do not come
    // through here.
    return v == nullptr || v->is_null() ? nullptr : v;
}

}  // namespace detail

namespace {

std::expected<bool, JsonError> bool_from(const Value& v, std::string_view member) {
    if (const bool* b = v.if_bool()) {
        return *b;
    }
    return std::unexpected(detail::type_error(member, "a boolean", v));
}

std::expected<double, JsonError> double_from(const Value& v, std::string_view member) {
    if (const double* d = v.if_float()) {
        return *d;
    }
    // Integers are accepted where a number is asked for. Beyond 2^53 the conversion may round to a
    // nearby double.
    if (const std::int64_t* i = v.if_int()) {
        return static_cast<double>(*i);
    }
    if (const std::uint64_t* u = v.if_uint()) {
        return static_cast<double>(*u);
    }
    return std::unexpected(detail::type_error(member, "a number", v));
}

std::expected<std::string, JsonError> string_from(const Value& v, std::string_view member) {
    if (const std::string* s = v.if_string()) {
        return *s;
    }
    return std::unexpected(detail::type_error(member, "a string", v));
}

std::expected<const Array*, JsonError> array_from(const Value& v, std::string_view member) {
    if (const Array* a = v.if_array()) {
        // Points into v, so the result is usable only while v lives and is not changed.
        return a;
    }
    return std::unexpected(detail::type_error(member, "an array", v));
}

std::expected<const Object*, JsonError> object_from(const Value& v, std::string_view member) {
    if (const Object* o = v.if_object()) {
        return o;
    }
    return std::unexpected(detail::type_error(member, "an object", v));
}

template <class F>
auto required(const Object& obj, std::string_view key, std::string_view expected, F convert)
    -> decltype(convert(std::declval<const Value&>(), key)) {
    // Uses find and not present_member, so a member that is null is reported as a wrong type and
    // not as missing.
    const Value* v = obj.find(key);
    if (v == nullptr) {
        return std::unexpected(detail::missing_error(key, expected));
    }
    return convert(*v, key);
}

template <class T, class F>
std::expected<std::optional<T>, JsonError> optional_member(const Object& obj, std::string_view key,
                                                           F convert) {
    // An absent or null member gives an empty optional. A member of the wrong type is still an
    // error, not an empty result.
    const Value* v = detail::present_member(obj, key);
    if (v == nullptr) {
        return std::optional<T>();
    }
    auto r = convert(*v, key);
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return std::optional<T>(std::move(*r));
}

template <class T, class F>
std::expected<const T*, JsonError> optional_ptr(const Object& obj, std::string_view key,
                                                F convert) {
    // Here a null pointer stands for an absent or null member, so callers check the result for an
    // error first and then the pointer for null.
    const Value* v = detail::present_member(obj, key);
    if (v == nullptr) {
        return static_cast<const T*>(nullptr);
    }
    return convert(*v, key);
}

}  // namespace

std::expected<double, JsonError> as_double(const Value& v) {
    // The empty name leaves the member prefix out of the error text.
    return double_from(v, {});
}
std::expected<std::string, JsonError> as_string(const Value& v) {
    return string_from(v, {});
}
std::expected<const Array*, JsonError> as_array(const Value& v) {
    return array_from(v, {});
}
std::expected<const Object*, JsonError> as_object(const Value& v) {
    return object_from(v, {});
}

std::expected<bool, JsonError> get_bool(const Object& obj, std::string_view key) {
    return required(obj, key, "a boolean", bool_from);
}
std::expected<double, JsonError> get_double(const Object& obj, std::string_view key) {
    return required(obj, key, "a number", double_from);
}
std::expected<std::string, JsonError> get_string(const Object& obj, std::string_view key) {
    return required(obj, key, "a string", string_from);
}
std::expected<const Array*, JsonError> get_array(const Object& obj, std::string_view key) {
    return required(obj, key, "an array", array_from);
}
std::expected<const Object*, JsonError> get_object(const Object& obj, std::string_view key) {
    return required(obj, key, "an object", object_from);
}

std::expected<std::optional<bool>, JsonError> optional_bool(const Object& obj,
                                                            std::string_view key) {
    return optional_member<bool>(obj, key, bool_from);
}
std::expected<std::optional<double>, JsonError> optional_double(const Object& obj,
                                                                std::string_view key) {
    return optional_member<double>(obj, key, double_from);
}
std::expected<std::optional<std::string>, JsonError> optional_string(const Object& obj,
                                                                     std::string_view key) {
    return optional_member<std::string>(obj, key, string_from);
}
std::expected<const Array*, JsonError> optional_array(const Object& obj, std::string_view key) {
    return optional_ptr<Array>(obj, key, array_from);
}
std::expected<const Object*, JsonError> optional_object(const Object& obj, std::string_view key) {
    return optional_ptr<Object>(obj, key, object_from);
}

}  // namespace corvanta_base::json
