/*
 * Decides which messages an automation rule applies to. rule_prefilter turns a rule into a broad
 * database filter, and rule_matches_message then gives the exact answer for each returned row, so
 * the filter may let too much through but must never drop a message the evaluator would accept.
 * Any tightening on one side has to be checked against the other. automation_match_count runs both
 * over pages of messages for a made-up archive rule, using one `now` throughout so that the two
 * agree on snoozes and ages.
 */
#include "automation/matching.hpp"

#include "automation/conditions.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "message_text/message_recipients.hpp"
#include "store/accounts/channel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace corvanta_core::automation {

namespace {

namespace json = corvanta_base::json;
using corvanta_base::text::ascii_lower;
using corvanta_base::text::to_lower;
using corvanta_base::text::trim_unicode_whitespace;

// Strips every leading "@", so "@@example.com" becomes "example.com"; a value made only of "@"
// becomes empty.
std::string_view without_leading_at(std::string_view value) {
    while (!value.empty() && value.front() == '@') {
        value.remove_prefix(1);
    }
    return value;
}

// Metadata that does not parse, is not an object or has no "label_ids" array counts as having no
// labels. Entries that are not strings are passed over without spoiling the rest.
bool has_label(std::string_view metadata, std::string_view label) {
    auto parsed = json::parse(metadata);
    if (!parsed) {
        return false;
    }
    const json::Object* object = parsed->if_object();
    const json::Value* ids = object != nullptr ? object->find("label_ids") : nullptr;
    const json::Array* list = ids != nullptr ? ids->if_array() : nullptr;
    if (list == nullptr) {
        return false;
    }
    return std::any_of(list->begin(), list->end(), [&](const json::Value& item) {
        const std::string* text = item.if_string();
        return text != nullptr && *text == label;
    });
}

// A value of the wrong type, a missing sender address or an unknown field makes the condition
// false, so doubtful input keeps a rule from acting. `address` must already be in the form
// sender_address returns, because only the rule's side is normalised here.
bool condition_holds(const RuleCondition& c, const store::Message& message,
                     const std::optional<std::string>& address, double now) {
    const std::string* text = c.value.if_string();
    if (c.field == kFieldSenderEmail) {
        return text != nullptr && address &&
               *address == ascii_lower(trim_unicode_whitespace(*text));
    }
    if (c.field == kFieldSenderDomain) {
        if (text == nullptr || !address) {
            return false;
        }
        // Searches from the end, so the domain is what follows the last "@".
        const std::size_t at = address->rfind('@');
        if (at == std::string::npos) {
            return false;
        }
        const std::string domain = ascii_lower(without_leading_at(trim_unicode_whitespace(*text)));
        const std::string_view tail = std::string_view(*address).substr(at + 1);
        // The character before the suffix must be a dot, so that only whole domain labels match.
        // For "example.com" (11 characters), "mail.example.com" (16) has a dot at index 4 and
        // matches, while "badexample.com" (14) has "d" at index 2 and does not.
        return tail == domain || (tail.size() > domain.size() && tail.ends_with(domain) &&
                                  tail[tail.size() - domain.size() - 1] == '.');
    }
    if (c.field == kFieldSubject) {
        return text != nullptr &&
               to_lower(message.title).find(to_lower(trim_unicode_whitespace(*text))) !=
                   std::string::npos;
    }
    if (c.field == kFieldAccount) {
        return text != nullptr && message.channel_id && *message.channel_id == *text;
    }
    if (c.field == kFieldLabel) {
        return text != nullptr && has_label(message.metadata, *text);
    }
    if (c.field == kFieldUnread) {
        const auto flag = condition_flag(c.value);
        // The flag states whether the message should be unread, hence the comparison with the
        // negated read state.
        return flag && *flag == !message.is_read;
    }
    if (c.field == kFieldAgeDays) {
        const auto days = condition_days(c.value);
        // The limit is inclusive: with 7 days and `now` at 1,700,000,000, a message stamped
        // 1,699,395,200 or earlier holds.
        return days && message.timestamp <= now - *days * kDaySeconds;
    }
    return false;
}

bool is_own_address(const std::string& address, std::span<const std::string> own_addresses) {
    return std::any_of(own_addresses.begin(), own_addresses.end(), [&](const std::string& own) {
        const auto reduced = sender_address(own);
        return reduced && *reduced == address;
    });
}

}  // namespace

db::DatabaseResult<std::vector<std::string>> self_addresses(
    const std::shared_ptr<db::Database>& database) {
    store::ChannelRepository channels(database);
    store::ChannelFilter filter;
    filter.capability = "email";
    auto listed = channels.list(filter);
    if (!listed) {
        return std::unexpected(std::move(listed.error()));
    }
    std::vector<std::string> out;
    for (const store::Channel& channel : *listed) {
        std::string lowered = to_lower(channel.name);
        if (lowered.find('@') != std::string::npos) {
            out.push_back(std::move(lowered));
        }
    }
    return out;
}

std::optional<std::string> sender_address(std::optional<std::string_view> sender) {
    if (!sender) {
        return std::nullopt;
    }
    // As a mail header writes it: an address inside a quoted display name never counts.
    const std::string address = message_text::extract_address_as_written(*sender);
    // `text` is a view into `address`, so that string has to stay a named local until ascii_lower
    // has built the result.
    const std::string_view text = corvanta_base::text::trim_spaces_tabs(address);
    if (text.empty()) {
        return std::nullopt;
    }
    return ascii_lower(text);
}

// Parameters that cannot be read make the rule non-retroactive, which limits it to newer mail. The
// string "true" does not count, only the JSON boolean.
bool rule_is_retroactive(const AutomationRule& rule) {
    if (rule.source == "migrated") {
        return true;
    }
    auto params = json::parse(rule.action_params);
    if (!params) {
        return false;
    }
    const json::Object* object = params->if_object();
    const json::Value* flag = object != nullptr ? object->find("retroactive") : nullptr;
    return flag != nullptr && flag->if_bool() != nullptr && *flag->if_bool();
}

// Conditions are joined by "and", so dropping one only widens the result. That is why a filter
// field that holds a single value can serve a rule with several conditions on the same field.
store::MessageFilter rule_prefilter(const AutomationRule& rule, double now) {
    store::MessageFilter filter;
    filter.visible_asof = now;
    filter.exclude_deleted = true;
    filter.exclude_favorited = true;
    filter.limit = kPrefilterPageSize;
    if (rule.action == "archive" || rule.action == "trash") {
        filter.status = "pending";
    }
    if (rule.action == "mark_read") {
        filter.unread_only = true;
    }
    auto parsed = parse_conditions(rule.conditions);
    if (!parsed) {
        // Returning the wide filter does no harm to the outcome, as rule_matches_message refuses
        // every message when the conditions do not parse.
        return filter;
    }
    for (const RuleCondition& c : parsed->all) {
        const std::string* text = c.value.if_string();
        // Unread and age are handled before the null-text test because their values need not be
        // strings; placed after it, a numeric or boolean value would be skipped.
        if (c.field == kFieldUnread) {
            // An empty optional compares unequal to true, so an unreadable flag adds no
            // restriction, and neither does false.
            if (condition_flag(c.value) == true) {
                filter.unread_only = true;
            }
        } else if (c.field == kFieldAgeDays) {
            if (const auto days = condition_days(c.value)) {
                filter.until_timestamp = now - *days * kDaySeconds;
            }
        } else if (text == nullptr) {
            continue;
        } else if (c.field == kFieldLabel) {
            // Compared byte for byte by the evaluator too: passed on unchanged.
            filter.label_external_id = *text;
        } else if (c.field == kFieldAccount) {
            filter.channel_id = *text;
        } else if (c.field == kFieldSubject) {
            filter.title_contains_loose = std::string(trim_unicode_whitespace(*text));
        } else if ((c.field == kFieldSenderEmail || c.field == kFieldSenderDomain) &&
                   !filter.sender_contains_ascii) {
            // The first sender condition is kept. The needle is looked for in the stored sender
            // text, where it may also occur outside the address, so condition_holds makes the real
            // comparison.
            std::string_view needle = trim_unicode_whitespace(*text);
            if (c.field == kFieldSenderDomain) {
                needle = without_leading_at(needle);
            }
            filter.sender_contains_ascii = std::string(needle);
        }
    }
    return filter;
}

// Each test can only refuse, and the rule's JSON conditions are parsed last, once the message has
// passed the cheaper checks on its own fields.
bool rule_matches_message(const AutomationRule& rule, const store::Message& message,
                          std::span<const std::string> own_addresses, double now) {
    if (!rule.enabled || rule_support(rule) != RuleSupport::Supported) {
        return false;
    }
    // A message's stored time is whole seconds (the sync stamps it so) while a rule's is the
    // instant it was saved: mail stored within the second the rule was saved counts as after it.
    if (!rule_is_retroactive(rule) && message.created_at < std::floor(rule.created_at)) {
        // A rule saved at 1000.7 is floored to 1000, so a message stored at 1000 passes and one
        // stored at 999 is refused.
        return false;
    }
    if (message.status == "deleted" || message.is_favorited) {
        return false;
    }
    if (message.snoozed_until && *message.snoozed_until > now) {
        return false;
    }
    // Worked out once, for both the own-address test and the sender conditions. Without an address
    // the own-address test is skipped, though conditions on the sender still fail.
    const auto address = sender_address(message.sender);
    if (address && is_own_address(*address, own_addresses)) {
        return false;
    }
    if (rule.action == "archive" || rule.action == "trash") {
        if (message.status != "pending") {
            return false;
        }
    } else if (rule.action == "mark_read") {
        if (message.is_read) {
            return false;
        }
    } else if (rule.action != "snooze") {
        // Snooze needs no state test of its own, since messages snoozed beyond `now` were refused
        // above. Any other action matches nothing.
        return false;
    }
    auto parsed = parse_conditions(rule.conditions);
    if (!parsed) {
        return false;
    }
    return std::all_of(parsed->all.begin(), parsed->all.end(), [&](const RuleCondition& c) {
        return condition_holds(c, message, address, now);
    });
}

AutomationResult<std::uint32_t> automation_match_count(
    const std::shared_ptr<db::Database>& database, std::string_view conditions, double now) {
    AutomationRule preview;
    preview.id = "preview";
    preview.entity_type = "message";
    preview.conditions = std::string(conditions);
    preview.action = "archive";
    // Needed because created_at is `now`: without the flag, mail stored before this second would
    // be refused and the preview would miss nearly all of it.
    preview.action_params = R"({"retroactive":true})";
    preview.enabled = true;
    preview.source = "manual";
    preview.created_at = now;
    preview.updated_at = now;
    if (rule_support(preview) != RuleSupport::Supported) {
        return 0u;
    }
    auto own = self_addresses(database);
    if (!own) {
        return std::unexpected(AutomationError::from_storage(std::move(own.error())));
    }
    store::MessageRepository messages(database);
    store::MessageFilter filter = rule_prefilter(preview, now);
    filter.limit = kMatchCountPageSize;
    std::uint32_t count = 0;
    // Offsets run 0, 200, 400 and so on, advancing by rows fetched rather than rows matched.
    // Nothing is changed between pages, so this loop does not shift its own offsets.
    for (std::uint32_t offset = 0;; offset += kMatchCountPageSize) {
        filter.offset = offset;
        auto page = messages.list(filter);
        if (!page) {
            return std::unexpected(AutomationError::from_storage(std::move(page.error())));
        }
        for (const store::Message& message : *page) {
            if (rule_matches_message(preview, message, *own, now) &&
                count < std::numeric_limits<std::uint32_t>::max()) {
                ++count;
            }
        }
        // A short page means the rows have run out; when the last page is exactly full, one more
        // read is needed to find that out.
        if (page->size() < kMatchCountPageSize || count >= kMatchCountCap) {
            break;
        }
    }
    // The cap is tested only after a whole page, so a count of 9,999 can grow to 10,199 before the
    // loop ends.
    return std::min(count, kMatchCountCap);
}

}  // namespace corvanta_core::automation
