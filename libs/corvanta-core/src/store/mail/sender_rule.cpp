/*
 * Keeps one rule per sender address and records unsubscribe requests on it. Both writing paths
 * bring the address to lower case and refuse a blank one before touching the database, then leave
 * it to the conflict clause on `sender_email` to decide what happens to an existing rule. That
 * makes each write one statement, with no separate lookup that another writer could slip behind.
 */
#include "store/mail/sender_rule.hpp"

#include "base/text.hpp"
#include "base/uuid.hpp"
#include "store/common/records.hpp"

#include <utility>

namespace corvanta_core::store {

namespace {

constexpr std::string_view kListSql =
    "SELECT id, sender_email, action, created_at, unsubscribed_at FROM sender_rule ORDER BY "
    "created_at DESC";
// Only a clash of addresses is ignored; a clash of ids is still reported as a constraint error.
constexpr std::string_view kInsertSql =
    "INSERT INTO sender_rule (id, sender_email, action, created_at, unsubscribed_at) VALUES "
    "(?1,?2,?3,?4,?5) ON CONFLICT(sender_email) DO NOTHING";
// `?4` serves as creation time and receipt of a new rule. On conflict, `sender_rule.` names the
// stored row: other actions than 'archive' stay as they are, and COALESCE keeps an earlier
// receipt, so requests at 100 and then 200 leave 100.
constexpr std::string_view kRecordUnsubscribedSql =
    "INSERT INTO sender_rule (id, sender_email, action, created_at, unsubscribed_at) VALUES "
    "(?1, ?2, ?3, ?4, ?4) ON CONFLICT(sender_email) DO UPDATE SET action = CASE WHEN "
    "sender_rule.action = 'archive' THEN 'unsubscribe_archive' ELSE sender_rule.action END, "
    "unsubscribed_at = COALESCE(sender_rule.unsubscribed_at, excluded.unsubscribed_at)";
constexpr std::string_view kDeleteSql = "DELETE FROM sender_rule WHERE sender_email = ?1";

// A rule for the empty address would match every message whose sender has no address.
DatabaseResult<> check_address(std::string_view normalised) {
    // Trimming is for this test only; the caller stores the address as it passed it.
    if (corvanta_base::text::trim_unicode_whitespace(normalised).empty()) {
        return std::unexpected(DatabaseError::invalid_data("sender rule address cannot be blank"));
    }
    return {};
}

constexpr RecordMapper<SenderRule, std::string, std::string, std::string, double,
                       std::optional<double>>
    rule_from_row{};

}  // namespace

bool action_archives_messages(std::string_view action) noexcept {
    return action == "archive" || action == "unsubscribe_archive";
}

DatabaseResult<std::vector<SenderRule>> SenderRuleRepository::list() const {
    return database_->with_read_conn(
        [](sqlite::Connection& conn) { return db::query_list(conn, kListSql, rule_from_row); });
}

DatabaseResult<> SenderRuleRepository::insert_if_new(const SenderRule& rule) const {
    const std::string email = corvanta_base::text::to_lower(rule.sender_email);
    if (auto ok = check_address(email); !ok) {
        return ok;
    }
    return run(*database_, kInsertSql, rule.id, email, rule.action, rule.created_at,
               rule.unsubscribed_at);
}

DatabaseResult<> SenderRuleRepository::record_unsubscribed(std::string_view sender_email,
                                                           double at) const {
    const std::string email =
        corvanta_base::text::to_lower(corvanta_base::text::trim_unicode_whitespace(sender_email));
    if (auto ok = check_address(email); !ok) {
        return ok;
    }
    // The id is made before it is known whether a rule exists. On a conflict it goes unused,
    // because the update does not set `id`.
    auto id = corvanta_base::uuid::new_v4_string();
    if (!id) {
        return std::unexpected(DatabaseError::invalid_data(id.error().display()));
    }
    return run(*database_, kRecordUnsubscribedSql, *id, email, "unsubscribe_archive", at);
}

DatabaseResult<> SenderRuleRepository::remove(std::string_view sender_email) const {
    return run(*database_, kDeleteSql, corvanta_base::text::to_lower(sender_email));
}

}  // namespace corvanta_core::store
