/*
 * Turns rule inputs into compiled matchers and decides whether one matches a stored message.
 * compile_detection_rule checks an input, prepares the needle or pattern its type needs and stamps
 * the fingerprint. message_facts parses the provider JSON once and walks it twice, first for
 * headers and attachment types, then for the body text. detection_rule_matches only reads those
 * two results. For domains, keywords, header names and MIME types ASCII case is folded in the rule
 * and in the message, so both sides must change together.
 */
#include "assist/detection/detection_rules.hpp"

#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "message_text/message_recipients.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace corvanta_core::detection {

namespace json = corvanta_base::json;
namespace text = corvanta_base::text;

namespace {

struct TypeName {
    std::string_view name;
    RuleType type;
};

// Names are compared byte for byte, so "Sender_domain" finds no entry. A new RuleType needs a row
// here and a case in both switches over the type below.
constexpr std::array<TypeName, 5> kTypeNames = {{
    {"sender_domain", RuleType::SenderDomain},
    {"subject_regex", RuleType::SubjectRegex},
    {"header_match", RuleType::HeaderMatch},
    {"body_keyword", RuleType::BodyKeyword},
    {"attachment_mime", RuleType::AttachmentMime},
}};

std::optional<RuleType> rule_type_named(std::string_view name) {
    for (const TypeName& t : kTypeNames) {
        if (t.name == name) {
            return t.type;
        }
    }
    return std::nullopt;
}

bool is_blank(std::string_view s) {
    return text::trim_unicode_whitespace(s).empty();
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

// A pattern from outside: capped in length and memory; RE2 never backtracks.
std::expected<std::shared_ptr<const re2::RE2>, std::string> compile_pattern(
    std::string_view pattern) {
    if (pattern.size() > kMaxPatternBytes) {
        return std::unexpected("pattern is longer than " + std::to_string(kMaxPatternBytes) +
                               " bytes");
    }
    RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(kPatternMaxMem);
    auto re =
        std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    // RE2 signals bad syntax or an exceeded memory budget through ok() and does not throw, so this
    // test must come before the pattern is used.
    if (!re->ok()) {
        return std::unexpected(re->error());
    }
    return re;
}

// ---- message facts ----------------------------------------------------------------------

std::vector<const json::Member*> members_by_name(const json::Object& object) {
    // Points into the object, so the result is valid only while the object lives unchanged.
    // Sorting makes the walks independent of the order in which the provider wrote its members.
    std::vector<const json::Member*> out;
    out.reserve(object.size());
    for (const json::Member& m : object) {
        out.push_back(&m);
    }
    std::sort(out.begin(), out.end(),
              [](const json::Member* a, const json::Member* b) { return a->first < b->first; });
    return out;
}

const std::string* string_member(const json::Object& object, std::string_view key) {
    const json::Value* v = object.find(key);
    return v == nullptr ? nullptr : v->if_string();
}

// A filename member, even a blank one or one that is not a string, keeps name from being looked
// at. So {"filename": "", "name": "logo.png"} is no attachment by its names.
bool is_attachment_part(const json::Object& part) {
    if (const json::Value* filename = part.find("filename"); filename != nullptr) {
        if (const std::string* s = filename->if_string(); s != nullptr && !is_blank(*s)) {
            return true;
        }
    } else if (const std::string* name = string_member(part, "name");
               name != nullptr && !is_blank(*name)) {
        return true;
    }
    // The mere presence of isInline counts, so "isInline": false makes a part an attachment too.
    return part.contains("isInline");
}

// Depth first: an array element by element, an object for itself and then its members in byte
// order of their names.
void collect_parts(const json::Value& value, MessageFacts& facts) {
    if (const json::Array* items = value.if_array(); items != nullptr) {
        for (const json::Value& item : *items) {
            collect_parts(item, facts);
        }
        return;
    }
    const json::Object* object = value.if_object();
    if (object == nullptr) {
        return;
    }
    const std::string* name = string_member(*object, "name");
    const std::string* header_value = string_member(*object, "value");
    // An object with string members name and value counts as a header wherever it stands in the
    // document, not just below a headers member.
    if (name != nullptr && header_value != nullptr) {
        facts.headers.emplace_back(*name, *header_value);
    }
    for (std::string_view key : {"mimeType", "contentType"}) {
        if (const std::string* type = string_member(*object, key);
            type != nullptr && is_attachment_part(*object)) {
            facts.attachment_types.push_back(text::ascii_lower(*type));
        }
    }
    for (const json::Member* member : members_by_name(*object)) {
        collect_parts(member->second, facts);
    }
}

// The order is the precedence within one object: content wins over body, body over bodyPreview,
// and snippet comes last.
constexpr std::array<std::string_view, 4> kBodyKeys = {"content", "body", "bodyPreview", "snippet"};

// The first body text below `value`. A member already searched through one of the body keys is
// not searched again among the object's members (same subtree, same answer): without that, a
// chain of nested "content" objects would be searched an exponential number of times.
const std::string* find_body(const json::Value& value) {
    const json::Object* object = value.if_object();
    // Arrays end the search too, unlike in collect_parts, so a body inside a list of parts is not
    // found.
    if (object == nullptr) {
        return nullptr;
    }
    std::set<const json::Value*> searched;
    for (std::string_view key : kBodyKeys) {
        const json::Value* member = object->find(key);
        if (member == nullptr) {
            continue;
        }
        // Blank text does not end the search; the next key gets its turn. Text that is found is
        // returned untrimmed, as a pointer into the document.
        if (const std::string* s = member->if_string(); s != nullptr && !is_blank(*s)) {
            return s;
        }
        if (const std::string* found = find_body(*member); found != nullptr) {
            return found;
        }
        searched.insert(member);
    }
    // Reached only when none of the body keys gave text. Members are tried in byte order, so of
    // "z" and "a" the body below "a" wins.
    for (const json::Member* member : members_by_name(*object)) {
        if (searched.contains(&member->second)) {
            continue;
        }
        if (const std::string* found = find_body(member->second); found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

// rule_index is left out, so a rule keeps its identity when its index changes. The digest covers
// the exact JSON text: another key name or number format gives new fingerprints.
std::string detection_rule_fingerprint(const DetectionRuleInput& input) {
    // Absent and empty differ: no header is written as null, an empty one as "".
    const auto text_or_null = [](const std::optional<std::string>& s) {
        return s ? json::Value(text::repair_utf8(*s)) : json::Value(nullptr);
    };
    json::Value object =
        json::Value::object()
            .set("confidence", input.confidence && std::isfinite(*input.confidence)
                                   ? json::Value(*input.confidence)
                                   : json::Value(nullptr))
            .set("header", text_or_null(input.header))
            .set("minimum",
                 input.match_count_min ? json::Value(*input.match_count_min) : json::Value(nullptr))
            .set("source", text::ascii_lower(
                               text::repair_utf8(text::trim_unicode_whitespace(input.source_slug))))
            .set("type", text::repair_utf8(input.rule_type))
            .set("value", text::repair_utf8(input.value));
    // The members are already in byte order; every value is writable.
    auto written = json::write_sorted(object);
    return corvanta_base::hash::sha256_hex(written ? *written : std::string());
}

std::expected<DetectionRule, std::string> compile_detection_rule(const DetectionRuleInput& input) {
    // The checks run in a fixed order and the first failure gives the error text. UTF-8 comes
    // first, so the unknown-type error below quotes valid text only.
    if (!text::is_valid_utf8(input.source_slug) || !text::is_valid_utf8(input.rule_type) ||
        !text::is_valid_utf8(input.value) ||
        (input.header && !text::is_valid_utf8(*input.header))) {
        return std::unexpected("rule text is not valid UTF-8");
    }
    if (is_blank(input.source_slug)) {
        return std::unexpected("source slug is empty");
    }
    // An empty keyword would be found in every body, and an empty pattern in every subject.
    if (is_blank(input.value)) {
        return std::unexpected("rule value is empty");
    }
    // NaN is neither below 0 nor above 1, so the range check after this one would let it through.
    if (input.confidence && !std::isfinite(*input.confidence)) {
        return std::unexpected("confidence is not finite");
    }
    if (input.confidence && (*input.confidence < 0 || *input.confidence > 1)) {
        return std::unexpected("confidence is out of range");
    }
    if (input.match_count_min && *input.match_count_min == 0) {
        return std::unexpected("match_count_min must be positive");
    }
    const std::optional<RuleType> type = rule_type_named(input.rule_type);
    if (!type) {
        return std::unexpected("unknown detection rule type: " + input.rule_type);
    }

    DetectionRule rule;
    rule.source_slug = input.source_slug;
    rule.rule_index = input.rule_index;
    rule.type = *type;
    rule.confidence = input.confidence;
    rule.match_count_min = input.match_count_min;
    rule.value = input.value;
    rule.header = input.header;
    switch (*type) {
        case RuleType::SenderDomain:
            rule.needle = text::ascii_lower(input.value);
            // An "@" anywhere in the value switches the rule from domain comparison to
            // whole-address comparison.
            rule.sender_is_address = input.value.find('@') != std::string::npos;
            break;
        case RuleType::BodyKeyword:
        case RuleType::AttachmentMime:
            rule.needle = text::ascii_lower(input.value);
            break;
        case RuleType::SubjectRegex: {
            auto pattern = compile_pattern(input.value);
            if (!pattern) {
                return std::unexpected("subject_regex pattern failed to compile: " +
                                       pattern.error());
            }
            rule.pattern = std::move(*pattern);
            break;
        }
        case RuleType::HeaderMatch: {
            if (!input.header) {
                return std::unexpected("header_match rule is missing the 'header' field");
            }
            auto pattern = compile_pattern(input.value);
            if (!pattern) {
                return std::unexpected("header_match pattern failed to compile: " +
                                       pattern.error());
            }
            // Here the needle is the header name, while the value serves as the pattern for the
            // header's text.
            rule.needle = text::ascii_lower(*input.header);
            rule.pattern = std::move(*pattern);
            break;
        }
    }
    rule.fingerprint = detection_rule_fingerprint(input);
    return rule;
}

MessageFacts message_facts(const Message& message) {
    MessageFacts facts;
    facts.sender = message.sender.value_or("");
    facts.subject = message.title;
    // body will point into document, so document is declared outside the if and must live until
    // set_body has copied the text.
    const std::string* body = nullptr;
    std::optional<json::Value> document;
    if (message.data) {
        if (auto parsed = json::parse(*message.data); parsed) {
            // The move comes before the walk because find_body returns a pointer into the value it
            // is given.
            document = std::move(*parsed);
            collect_parts(*document, facts);
            body = find_body(*document);
        }
    }
    facts.set_body(body != nullptr ? *body : message.preview);
    return facts;
}

std::string sender_bare_address(std::string_view sender) {
    // As a mail header writes it: an address inside a quoted display name never counts.
    return std::string(
        text::trim_unicode_whitespace(message_text::extract_address_as_written(sender)));
}

// depth counts the open "<": in "a<b>c</b>d" it goes 1, 0, 1, 0 and "acd" is left. Nothing
// replaces a tag, so "one<br>two" becomes "onetwo".
std::string strip_markup(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    std::size_t depth = 0;
    for (const char c : body) {
        if (c == '<') {
            ++depth;
        } else if (c == '>' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            out.push_back(c);
        }
    }
    return out;
}

void MessageFacts::set_body(std::string text) {
    // Must run before the move below takes the text away. The parameter hides the alias text, yet
    // text:: still works, because lookup of a name before :: ignores variables.
    visible_body = text::ascii_lower(strip_markup(text));
    body = std::move(text);
}

bool detection_rule_matches(const DetectionRule& rule, const MessageFacts& facts) {
    switch (rule.type) {
        case RuleType::SenderDomain: {
            const std::string address = text::ascii_lower(sender_bare_address(facts.sender));
            if (rule.sender_is_address) {
                return address == rule.needle;
            }
            const std::size_t at = address.rfind('@');
            if (at == std::string::npos) {
                return false;
            }
            const std::string_view domain = std::string_view(address).substr(at + 1);
            if (domain == rule.needle) {
                return true;
            }
            // A subdomain needs a dot just before the needle. For "mail.acme.com" and "acme.com"
            // the index is 13 - 8 - 1 = 4, a dot; for "notacme.com" it is 2, a "t", and the rule
            // fails. The size test comes first to keep the index from wrapping below zero.
            return domain.size() > rule.needle.size() && domain.ends_with(rule.needle) &&
                   domain[domain.size() - rule.needle.size() - 1] == '.';
        }
        case RuleType::SubjectRegex:
            return rule.pattern != nullptr && RE2::PartialMatch(facts.subject, *rule.pattern);
        case RuleType::HeaderMatch:
            if (rule.pattern == nullptr) {
                return false;
            }
            // A header name may occur several times, and one matching value is enough. The name is
            // compared first, so the pattern runs only on headers of that name.
            return std::any_of(facts.headers.begin(), facts.headers.end(), [&](const auto& h) {
                return equals_ascii_ci(h.first, rule.needle) &&
                       RE2::PartialMatch(h.second, *rule.pattern);
            });
        case RuleType::BodyKeyword:
            // A substring search, not a word search: "order" is also found in "reorder".
            return facts.visible_body.find(rule.needle) != std::string::npos;
        case RuleType::AttachmentMime:
            return std::any_of(
                facts.attachment_types.begin(), facts.attachment_types.end(),
                [&](const std::string& type) { return equals_ascii_ci(type, rule.needle); });
    }
    return false;
}

}  // namespace corvanta_core::detection
