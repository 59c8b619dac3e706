#pragma once

// The sender command center's reads: the ranked 90-day statistics per sender (cached per open
// account for 15 minutes), their invalidation when the user acts on a sender, the unsubscribe
// target of a sender's newest live message, and whether a sender-rule action archives mail.

#include "corvanta/sender_stat_records.hpp"
#include "corvanta/storage_error.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace corvanta_core {

class StorageHandle;

// The stats at the system clock (whole seconds), most messages first, then by address. The
// user's own mail is left out.
[[nodiscard]] StorageResult<std::vector<SenderStat>> list_sender_stats(
    const StorageHandle& storage);

// Makes every cached snapshot of every open account stale at once.
void invalidate_sender_stats_cache();

// True for exactly "archive" and "unsubscribe_archive".
[[nodiscard]] bool sender_rule_archives_messages(std::string_view action);

// None when the address is empty, no live message has that sender or its headers offer no
// usable target.
[[nodiscard]] StorageResult<std::optional<SenderUnsubscribeTarget>> sender_unsubscribe_target(
    const StorageHandle& storage, std::string_view sender_email);

}  // namespace corvanta_core
