#pragma once

// Sender statistics: one view of the people and services that send the user mail, a 90-day
// aggregate per bare lower-cased address, cached per open database for 15 minutes; and the two
// sender questions of the application (the unsubscribe target a sender offers, whether a
// sender-rule action archives).

#include "automation/automation_error.hpp"
#include "corvanta/sender_stat_records.hpp"
#include "db/database.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::automation {

inline constexpr double kSenderStatsWindowSeconds = 7'776'000;  // 90 days
inline constexpr double kSenderStatsFreshSeconds = 900;         // 15 minutes

using corvanta_core::SenderStat;
using corvanta_core::SenderUnsubscribeTarget;

// One per open database (the storage handle owns it). Snapshots are dropped by age and by the
// process-wide generation, which only `invalidate_sender_stats_cache` raises (after a bulk
// archive or a sender's rule, and when the provider queue empties after a sync that wrote
// mail); the writes of a sync's pages show at its end, or once the snapshot ages out.
class SenderStatsCache {
  public:
    // The cached list when it was computed at the current generation less than 15 minutes
    // before `now` (a `now` before the computation counts as fresh), else a fresh computation,
    // which is then stored. The lock is never held during the reads: two concurrent misses both
    // compute and the later store wins; a failure leaves the cache as it was.
    [[nodiscard]] AutomationResult<std::vector<SenderStat>> get(
        const std::shared_ptr<db::Database>& database, std::span<const std::string> self_addresses,
        double now);

  private:
    struct Snapshot {
        double cached_at = 0;
        std::uint64_t generation = 0;
        std::vector<SenderStat> stats;
    };
    std::mutex mutex_;
    std::optional<Snapshot> snapshot_;
};

// Makes every cached snapshot of every database stale at once.
void invalidate_sender_stats_cache();

// The aggregate without the cache, in no defined order: rows of one address (with and without
// a display name) merge, the name from the first row read; the user's own mail (a sender that
// is one of `self_addresses`) is left out.
[[nodiscard]] AutomationResult<std::vector<SenderStat>> compute_sender_stats(
    const std::shared_ptr<db::Database>& database, std::span<const std::string> self_addresses,
    double now);

// The stats ranked: most messages first, then by address (byte order); stable.
void order_sender_stats(std::vector<SenderStat>& stats);

// The senders the user ignores: at least `min_total` messages (and at least one), never replied
// to, three quarters or more of them unread.
[[nodiscard]] std::set<std::string> noisy_sender_emails(const std::vector<SenderStat>& stats,
                                                        std::int64_t min_total);

// The ranked stats at `now` through the cache, the own addresses read from the channels.
[[nodiscard]] AutomationResult<std::vector<SenderStat>> list_sender_stats(
    const std::shared_ptr<db::Database>& database, SenderStatsCache& cache, double now);

// The display name before "<" (trimmed, double quotes stripped from both ends) when there is
// one, else the bare address of the text.
[[nodiscard]] std::string sender_display_name(std::string_view raw);

// True for exactly "archive" and "unsubscribe_archive".
[[nodiscard]] bool sender_rule_archives_messages(std::string_view action);

// The unsubscribe target of the newest live message whose sender address is exactly that of
// `sender_email`; none when the address is empty, no such message exists or its headers offer
// no usable target.
[[nodiscard]] AutomationResult<std::optional<SenderUnsubscribeTarget>> sender_unsubscribe_target(
    const std::shared_ptr<db::Database>& database, std::string_view sender_email);

}  // namespace corvanta_core::automation
