#pragma once

// Sender rules (`sender_rule`): a standing instruction about all mail from one address, and the
// receipt of the first successful unsubscribe request for it, kept apart from the action so
// that retries and restarts cannot lose it. One rule per address. Per device; no observers.

#include "db/database.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::store {

using db::Database;
using db::DatabaseError;
using db::DatabaseResult;

struct SenderRule {
    std::string id;
    // The bare lower-cased address the rule matches on.
    std::string sender_email;
    // "archive" or "unsubscribe_archive"; text, so a later action needs no schema change.
    std::string action;
    double created_at = 0;
    // The first successful unsubscribe request for this sender.
    std::optional<double> unsubscribed_at;

    friend bool operator==(const SenderRule&, const SenderRule&) = default;
};

// True exactly for "archive" and "unsubscribe_archive" (byte for byte), so an action this
// version does not know never archives.
[[nodiscard]] bool action_archives_messages(std::string_view action) noexcept;

class SenderRuleRepository {
  public:
    explicit SenderRuleRepository(std::shared_ptr<Database> database)
        : database_(std::move(database)) {}

    // Newest created_at first; equal times in no defined order.
    [[nodiscard]] DatabaseResult<std::vector<SenderRule>> list() const;
    // Stores the rule under the Unicode-lower-cased (untrimmed) address unless that address
    // already has a rule, which then stays exactly as it was.
    [[nodiscard]] DatabaseResult<> insert_if_new(const SenderRule& rule) const;
    // Trims and lower-cases the address; creates an "unsubscribe_archive" rule when none exists,
    // else turns "archive" into "unsubscribe_archive" and sets the receipt only when unset.
    [[nodiscard]] DatabaseResult<> record_unsubscribed(std::string_view sender_email,
                                                       double at) const;
    // Deletes the rule of the lower-cased (untrimmed) address; none is a success.
    [[nodiscard]] DatabaseResult<> remove(std::string_view sender_email) const;

  private:
    std::shared_ptr<Database> database_;
};

}  // namespace corvanta_core::store
