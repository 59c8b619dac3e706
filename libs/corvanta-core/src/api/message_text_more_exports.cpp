// Contact duplicates, the daily digest prompt and conversation text for the public API: thin
// wrappers, records copied field for field.

#include "ai/daily_digest.hpp"
#include "corvanta/contact_duplicates.hpp"
#include "corvanta/conversation_text.hpp"
#include "corvanta/daily_digest.hpp"
#include "message_text/conversation.hpp"
#include "store/contacts/contact_duplicates.hpp"
#include "store/contacts/contact_merge.hpp"

#include <utility>

namespace corvanta_core {

std::vector<DuplicateGroup> find_duplicate_contacts(const std::vector<Contact>& contacts) {
    std::vector<DuplicateGroup> out;
    // Groups are appended in the order the store function gives them. The non-const reference lets
    // the contact lists be moved out of the groups instead of copied.
    for (auto& group : store::find_duplicate_contacts(contacts)) {
        out.push_back(
            {std::move(group.reason), std::move(group.match_value), std::move(group.contacts)});
    }
    return out;
}

std::vector<ContactMergeConflict> contact_merge_conflicts(const Contact& primary,
                                                          const Contact& secondary) {
    std::vector<ContactMergeConflict> out;
    for (auto& conflict : store::contact_merge_conflicts(primary, secondary)) {
        // Filled by position, so the primary value has to stay ahead of the secondary one.
        out.push_back({std::move(conflict.key), std::move(conflict.label),
                       std::move(conflict.primary_value), std::move(conflict.secondary_value)});
    }
    return out;
}

// The time comes from the caller as now; no clock is read here.
Contact merge_contacts(const Contact& primary, const Contact& secondary,
                       const std::map<std::string, std::string, std::less<>>& resolutions,
                       double now) {
    return store::merge_contacts(primary, secondary, resolutions, now);
}

std::string compose_daily_digest_prompt(const DigestContext& context) {
    // Builds the internal context field by field. The argument is const, so its strings are copied
    // and the caller's context stays usable afterwards.
    ai::DigestContext in;
    in.now_ms = context.now_ms;
    in.utc_offset_seconds = context.utc_offset_seconds;
    in.unread_count = context.unread_count;
    in.recent_unread_subjects = context.recent_unread_subjects;
    for (const auto& event : context.events_today) {
        in.events_today.push_back({event.title, event.start_ms, event.is_all_day});
    }
    for (const auto& task : context.overdue_tasks) {
        in.overdue_tasks.push_back({task.title, task.end_ms});
    }
    // The count is carried over separately, not taken from the list's size, so it may differ from
    // the number of tasks pushed above.
    in.overdue_count = context.overdue_count;
    return ai::compose_daily_digest_prompt(in);
}

QuotedReplyText strip_quoted_reply_text(std::string_view text) {
    auto stripped = message_text::strip_quoted_reply_text(text);
    // did_strip is handed on so that callers can tell whether quoted text was removed without
    // comparing strings.
    return {std::move(stripped.text), stripped.did_strip};
}

bool is_near_duplicate(std::string_view first, std::string_view second) {
    return message_text::is_near_duplicate(first, second);
}

}  // namespace corvanta_core
