#pragma once

// Sender rules (`sender_rule`): a standing instruction about all mail from one address, and the
// receipt of the first successful unsubscribe request for it, kept apart from the action so
// that retries and restarts cannot lose it. One rule per address. Per device; no observers.

#include "corvanta/sender_rule_records.hpp"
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

// The records are public (the storage handle hands them out).
using corvanta_core::SenderRule;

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
    // already has a rule, which then stays exactly as it was. A blank address (empty after
    // trimming) is invalid data "sender rule address cannot be blank"; nothing is written.
    [[nodiscard]] DatabaseResult<> insert_if_new(const SenderRule& rule) const;
    // Trims and lower-cases the address; creates an "unsubscribe_archive" rule when none exists,
    // else turns "archive" into "unsubscribe_archive" and sets the receipt only when unset. A
    // blank address is refused as by insert_if_new.
    [[nodiscard]] DatabaseResult<> record_unsubscribed(std::string_view sender_email,
                                                       double at) const;
    // Deletes the rule of the lower-cased (untrimmed) address; none is a success.
    [[nodiscard]] DatabaseResult<> remove(std::string_view sender_email) const;

  private:
    std::shared_ptr<Database> database_;
};

}  // namespace corvanta_core::store
