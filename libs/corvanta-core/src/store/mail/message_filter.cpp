#include "store/mail/message_filter.hpp"

#include "base/text.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kEffectiveThread =
    "COALESCE(NULLIF(thread_id, ''), CASE WHEN INSTR(key, ':') > 0 THEN "
    "NULLIF(SUBSTR(key, INSTR(key, ':') + 1), '') END, id)";

constexpr std::string_view kDraftCondition =
    "lower(status) != 'draft' AND NOT (CASE WHEN json_valid(metadata) THEN "
    "COALESCE(json_extract(metadata, '$.is_draft'), 0) = 1 OR EXISTS (SELECT 1 FROM "
    "json_each(metadata, '$.label_ids') WHERE upper(value) = 'DRAFT') ELSE 0 END)";

// The conversation row of the message; the obligation and priority conditions are appended
// before the closing parenthesis.
constexpr std::string_view kThreadRowCondition =
    "EXISTS (SELECT 1 FROM thread t INDEXED BY idx_thread_channel_external WHERE "
    "t.status != 'deleted' AND t.channel_id IS message.channel_id AND t.external_id = "
    "COALESCE(NULLIF(message.thread_id, ''), CASE WHEN INSTR(message.key, ':') > 0 THEN "
    "NULLIF(SUBSTR(message.key, INSTR(message.key, ':') + 1), '') ELSE NULL END, message.id)";

// Invalid metadata makes a row not match instead of failing the whole statement: only CASE
// guarantees that json_each never sees it.
constexpr std::string_view kLabelCondition =
    "CASE WHEN json_valid(metadata) THEN EXISTS (SELECT 1 FROM json_each(metadata, "
    "'$.label_ids') WHERE value = ?) ELSE 0 END";

bool is_blank(const std::optional<std::string>& value) {
    return !value || corvanta_base::text::trim_unicode_whitespace(*value).empty();
}

// Trimmed of Unicode white space, then of `strip` characters at both ends (`both_ends`) or at
// the front only.
std::string_view stripped(std::string_view value, std::string_view strip, bool both_ends) {
    value = corvanta_base::text::trim_unicode_whitespace(value);
    while (!value.empty() && strip.find(value.front()) != std::string_view::npos) {
        value.remove_prefix(1);
    }
    while (both_ends && !value.empty() && strip.find(value.back()) != std::string_view::npos) {
        value.remove_suffix(1);
    }
    return value;
}

}  // namespace

DatabaseResult<Where> message_filter_sql(const MessageFilter& f) {
    using corvanta_base::text::to_lower;
    Where where;
    const bool effective = f.effective_thread_ids.has_value() && !f.effective_thread_ids->empty();

    where.add_if(effective ? "COALESCE(channel_id, '') = ?" : "channel_id = ?", f.channel_id);
    where.add_if("thread_id = ?", f.thread_id);
    where.add_if("status = ?", f.status);
    where.add_flag("is_read = 0", f.unread_only);
    where.add_flag("status != 'deleted'", f.exclude_deleted);
    where.add_flag(kDraftCondition, f.exclude_drafts);
    where.add_if("timestamp >= ?", f.since_timestamp);
    if (!is_blank(f.sender_contains)) {
        where.add("instr(lower(sender), ?) > 0", to_lower(*f.sender_contains));
    }
    if (f.sender_exact) {
        if (const auto address = stripped(*f.sender_exact, "<>", true); !address.empty()) {
            where.add(std::string(kSenderAddressSql) + " = ?", to_lower(address));
        }
    }
    if (f.sender_domain) {
        if (const auto domain = stripped(*f.sender_domain, "@", false); !domain.empty()) {
            std::string condition = "substr(";
            condition.append(kSenderAddressSql)
                .append(", instr(")
                .append(kSenderAddressSql)
                .append(", '@') + 1) = ?");
            where.add(condition, to_lower(domain));
        }
    }
    if (!is_blank(f.title_contains)) {
        where.add("instr(lower(title), ?) > 0", to_lower(*f.title_contains));
    }
    if (auto added = where.add_in_list("thread_id", f.thread_ids); !added) {
        return std::unexpected(std::move(added.error()));
    }
    where.add_if("timestamp <= ?", f.until_timestamp);
    if (auto added = where.add_in_list("channel_id", f.channel_ids); !added) {
        return std::unexpected(std::move(added.error()));
    }
    where.add_if("priority = ?", f.priority);
    const bool obligation = !is_blank(f.thread_obligation);
    const bool thread_priority = !is_blank(f.thread_priority);
    if (obligation || thread_priority) {
        std::string condition(kThreadRowCondition);
        std::vector<sqlite::Value> values;
        if (obligation) {
            condition.append(" AND t.obligation_status = ?");
            values.emplace_back(*f.thread_obligation);
        }
        if (thread_priority) {
            condition.append(" AND t.priority = ?");
            values.emplace_back(*f.thread_priority);
        }
        condition.append(")");
        where.add_all(condition, std::move(values));
    }
    where.add_if("(snoozed_until IS NULL OR snoozed_until <= ?)", f.visible_asof);
    where.add_flag("is_favorited = 0", f.exclude_favorited);
    where.add_if(kLabelCondition, f.label_external_id);
    if (auto added = where.add_in_list(kEffectiveThread, f.effective_thread_ids); !added) {
        return std::unexpected(std::move(added.error()));
    }
    if (!is_blank(f.sender_contains_ascii)) {
        where.add("instr(lower(sender), ?) > 0",
                  corvanta_base::text::ascii_lower(
                      corvanta_base::text::trim_unicode_whitespace(*f.sender_contains_ascii)));
    }
    if (!is_blank(f.title_contains_loose)) {
        where.add("(instr(lower(title), ?) > 0 OR length(CAST(title AS BLOB)) <> length(title))",
                  to_lower(corvanta_base::text::trim_unicode_whitespace(*f.title_contains_loose)));
    }
    if (f.after) {
        // The first condition lets the timestamp indexes seek to the page's start.
        where.add_all("timestamp <= ? AND (timestamp < ? OR id < ?)",
                      {f.after->timestamp, f.after->timestamp, f.after->id});
    }
    return where;
}

}  // namespace corvanta_core::store
