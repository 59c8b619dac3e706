/*
 * Condenses stored mail into one statistic per bare sender address, and answers which unsubscribe
 * target a sender offers. `list_sender_stats` reads the user's own addresses, asks the cache, and
 * ranks the copy it gets; on a miss the cache runs `compute_sender_stats`. Snapshots are tied to a
 * process-wide generation counter, so an invalidation reaches every cache without knowing of it.
 * Storage failures are passed up as `AutomationError`, while a sender without a target is an
 * ordinary empty result.
 */
#include "automation/sender_stats.hpp"

#include "automation/matching.hpp"
#include "base/text.hpp"
#include "message_text/conversation.hpp"
#include "message_text/message_recipients.hpp"
#include "message_text/unsubscribe.hpp"
#include "store/mail/message.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace corvanta_core::automation {

namespace {

// Adds a 64-bit count to a 32-bit total and stops at the maximum: 4294967290 plus 10 gives
// 4294967295, not 4. Zero or negative counts change nothing. The 64-bit sum cannot wrap, as a
// 32-bit value plus the largest signed 64-bit one still fits unsigned.
std::uint32_t add_saturating(std::uint32_t total, std::int64_t more) {
    if (more <= 0) {
        return total;
    }
    const std::uint64_t sum = static_cast<std::uint64_t>(total) + static_cast<std::uint64_t>(more);
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

// Shared by every open database. Only invalidation raises it: an ordinary message write (a
// sync page, a read flag) leaves the snapshot to age out, so that the deck's refreshes during
// a burst of writes reuse one computation.
std::atomic<std::uint64_t> g_sender_stats_generation{0};

}  // namespace

void invalidate_sender_stats_cache() {
    // Touches no snapshot and takes no cache lock; a cache notices the new number at its next
    // `get`.
    g_sender_stats_generation.fetch_add(1, std::memory_order_seq_cst);
}

std::string sender_display_name(std::string_view raw) {
    // The display name as the message views read it (a name that spells another address gives
    // the real one); without a name of its own, the bare address.
    const std::string address = message_text::bare_address(raw);
    // Kept as a local string because `shown` is a view into it.
    const std::string name = message_text::extract_name(raw);
    const std::string_view shown = corvanta_base::text::trim_unicode_whitespace(name);
    // The address also wins when the name merely repeats it in other letter case, or when it is
    // the whole text, meaning there was no separate name.
    if (shown.empty() || corvanta_base::text::to_lower(shown) == address ||
        shown == corvanta_base::text::trim_unicode_whitespace(raw)) {
        return address;
    }
    return std::string(shown);
}

bool sender_rule_archives_messages(std::string_view action) {
    return action == "archive" || action == "unsubscribe_archive";
}

AutomationResult<std::vector<SenderStat>> compute_sender_stats(
    const std::shared_ptr<db::Database>& database, std::span<const std::string> self_addresses,
    double now) {
    // Both reads below use this bound, so the unsubscribe mark covers the same 90 days as the
    // counts. A `now` of 1700000000 gives 1692224000.
    const double since = now - kSenderStatsWindowSeconds;
    store::MessageRepository messages(database);
    const std::vector<std::string> own(self_addresses.begin(), self_addresses.end());
    // The own addresses matter to this read as well: the replied mark of a row depends on them.
    auto rows = messages.sender_stat_rows(since, own);
    if (!rows) {
        return std::unexpected(AutomationError::from_storage(std::move(rows.error())));
    }
    auto offering = messages.unsubscribe_senders(since);
    if (!offering) {
        return std::unexpected(AutomationError::from_storage(std::move(offering.error())));
    }
    std::set<std::string> own_bare;
    for (const std::string& address : own) {
        if (std::string bare = message_text::bare_address(address); !bare.empty()) {
            own_bare.insert(std::move(bare));
        }
    }
    std::set<std::string> unsubscribe;
    for (const std::string& sender : *offering) {
        if (std::string bare = message_text::bare_address(sender); !bare.empty()) {
            unsubscribe.insert(std::move(bare));
        }
    }
    std::map<std::string, SenderStat> merged;
    for (const store::SenderStatRow& row : *rows) {
        std::string email = message_text::bare_address(row.sender);
        // A sender such as "<>" has no address to be grouped under and is dropped.
        if (email.empty() || own_bare.contains(email)) {
            continue;
        }
        // The key is copied, not moved, since `email` is still needed below.
        auto [it, added] = merged.try_emplace(email);
        SenderStat& stat = it->second;
        if (added) {
            stat.email = email;
            stat.name = sender_display_name(row.sender);
        }
        // Rows of one address accumulate: counts add up, the latest time wins, and a flag once
        // true stays true.
        stat.total = add_saturating(stat.total, row.total);
        stat.unread = add_saturating(stat.unread, row.unread);
        stat.last_at = std::max(stat.last_at, row.last_at);
        stat.replied = stat.replied || row.replied != 0;
        stat.has_unsubscribe = stat.has_unsubscribe || unsubscribe.contains(email);
    }
    std::vector<SenderStat> out;
    out.reserve(merged.size());
    for (auto& [email, stat] : merged) {
        // The map is discarded afterwards, so its values can be moved out. Its address order is
        // incidental; ranking belongs to `order_sender_stats`.
        out.push_back(std::move(stat));
    }
    return out;
}

void order_sender_stats(std::vector<SenderStat>& stats) {
    std::stable_sort(stats.begin(), stats.end(), [](const SenderStat& a, const SenderStat& b) {
        if (a.total != b.total) {
            return a.total > b.total;
        }
        return a.email < b.email;
    });
}

std::set<std::string> noisy_sender_emails(const std::vector<SenderStat>& stats,
                                          std::int64_t min_total) {
    std::set<std::string> out;
    for (const SenderStat& stat : stats) {
        // An empty sender is dropped whatever the minimum, which also keeps the divisor below
        // above zero. A negative minimum lets any other total through.
        if (stat.total == 0 || static_cast<std::int64_t>(stat.total) < min_total || stat.replied) {
            continue;
        }
        // The bound is inclusive: 3 of 4 is exactly 0.75 and counts, 3 of 5 is 0.6 and does not.
        if (static_cast<double>(stat.unread) / static_cast<double>(stat.total) >= 0.75) {
            out.insert(stat.email);
        }
    }
    return out;
}

AutomationResult<std::vector<SenderStat>> SenderStatsCache::get(
    const std::shared_ptr<db::Database>& database, std::span<const std::string> self_addresses,
    double now) {
    // Read before the computation and stored with its result. If an invalidation arrives in
    // between, the snapshot carries the old number and the next call computes again; reading it
    // afterwards would mark old rows as current.
    const std::uint64_t generation = g_sender_stats_generation.load(std::memory_order_acquire);
    {
        std::lock_guard lock(mutex_);
        // Neither the database nor the own addresses are compared, so one cache must serve one
        // database, and changed own addresses show only after a recomputation.
        if (snapshot_ && snapshot_->generation == generation &&
            now - snapshot_->cached_at < kSenderStatsFreshSeconds) {
            return snapshot_->stats;
        }
    }
    auto computed = compute_sender_stats(database, self_addresses, now);
    if (!computed) {
        return computed;
    }
    std::lock_guard lock(mutex_);
    // The snapshot gets its own copy, so callers may reorder what they receive.
    snapshot_ = Snapshot{now, generation, *computed};
    return computed;
}

AutomationResult<std::vector<SenderStat>> list_sender_stats(
    const std::shared_ptr<db::Database>& database, SenderStatsCache& cache, double now) {
    auto own = self_addresses(database);
    if (!own) {
        return std::unexpected(AutomationError::from_storage(std::move(own.error())));
    }
    auto stats = cache.get(database, *own, now);
    if (stats) {
        // Ranks the caller's copy on each call, hits included; the snapshot keeps the order it was
        // computed in.
        order_sender_stats(*stats);
    }
    return stats;
}

AutomationResult<std::optional<SenderUnsubscribeTarget>> sender_unsubscribe_target(
    const std::shared_ptr<db::Database>& database, std::string_view sender_email) {
    // Answers without a database read when the text holds no address.
    if (message_text::extract_email(sender_email).empty()) {
        return std::optional<SenderUnsubscribeTarget>{};
    }
    store::MessageRepository messages(database);
    auto newest = messages.newest_unsubscribe_message(sender_email);
    if (!newest) {
        return std::unexpected(AutomationError::from_storage(std::move(newest.error())));
    }
    // The outer check means no message was found, the inner one that it has no unsubscribe header.
    if (!*newest || !(*newest)->list_unsubscribe) {
        return std::optional<SenderUnsubscribeTarget>{};
    }
    const store::Message& message = **newest;
    // A view into the message held by `newest`, which must outlive the parsing. Left empty when
    // the header is absent, so the parser can tell absent from blank.
    std::optional<std::string_view> post;
    if (message.list_unsubscribe_post) {
        post = *message.list_unsubscribe_post;
    }
    auto parsed = message_text::parse_list_unsubscribe(*message.list_unsubscribe, post);
    if (!parsed) {
        return std::optional<SenderUnsubscribeTarget>{};
    }
    SenderUnsubscribeTarget target;
    target.one_click_url = std::move(parsed->one_click_url);
    target.mailto_to = std::move(parsed->mailto_to);
    target.mailto_subject = std::move(parsed->mailto_subject);
    target.mailto_body = std::move(parsed->mailto_body);
    target.browse_url = std::move(parsed->browse_url);
    // A message without a channel yields an empty string here.
    target.channel_id = message.channel_id.value_or("");
    return std::optional<SenderUnsubscribeTarget>(std::move(target));
}

}  // namespace corvanta_core::automation
