/*
 * Both caches guard their state with a mutex held for the whole lookup or change, and they hand
 * out copies, so a result outlives the eviction of its entry. The metrics cache orders entries by
 * a counter that stores and hits advance, and trims itself after an insert. The content cache
 * orders them by store time alone, and makes room before an insert.
 */
#include "mailrender/email_render_caches.hpp"

#include <algorithm>
#include <vector>

namespace corvanta::desktop {

// Hashes the same four fields that the key's equality compares, so equal keys land in the same
// bucket.
size_t qHash(const EmailRenderMetricsCache::Key& key, size_t seed) noexcept {
    return qHashMulti(seed, key.contentHash, key.utf8Count, key.loadsRemoteContent,
                      key.hidesQuotedContent);
}

EmailRenderMetricsCache::Key EmailRenderMetricsCache::Key::of(const QString& html,
                                                              bool loadsRemoteContent,
                                                              bool hidesQuotedContent) {
    // The text itself is not kept: its hash and its UTF-8 byte count stand for it.
    return Key{qint64(::qHash(html)), qint64(html.toUtf8().size()), loadsRemoteContent,
               hidesQuotedContent};
}

EmailRenderMetricsCache& EmailRenderMetricsCache::shared() {
    static EmailRenderMetricsCache instance;
    return instance;
}

std::optional<EmailRenderMetrics> EmailRenderMetricsCache::metrics(const Key& key) {
    const std::lock_guard guard(lock_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    // The new stamp makes this entry the most recent one, which is why the lookup cannot be const.
    found->access = ++clock_;
    return found->metrics;
}

void EmailRenderMetricsCache::store(const EmailRenderMetrics& metrics, const Key& key) {
    // NaN compares false with every bound, so the range tests alone would let it through.
    if (!std::isfinite(metrics.height) || metrics.height < 100 ||
        !std::isfinite(metrics.preferredWidth) || metrics.preferredWidth <= 0) {
        return;
    }
    const std::lock_guard guard(lock_);
    entries_.insert(key, Entry{metrics, ++clock_});
    // An insert adds at most one entry, so one removal restores the bound. The entry just stored
    // has the highest stamp and is not the one chosen.
    if (entries_.size() > capacity) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->access < oldest->access) {
                oldest = it;
            }
        }
        entries_.erase(oldest);
    }
}

void EmailRenderMetricsCache::removeAll() {
    const std::lock_guard guard(lock_);
    entries_.clear();
    clock_ = 0;
}

qsizetype EmailRenderMetricsCache::count() const {
    const std::lock_guard guard(lock_);
    return entries_.size();
}

std::optional<quint64> EmailRenderMetricsCache::accessOf(const Key& key) const {
    const std::lock_guard guard(lock_);
    const auto found = entries_.constFind(key);
    if (found == entries_.cend()) {
        return std::nullopt;
    }
    return found->access;
}

EmailContentCache::EmailContentCache(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

EmailContentCache& EmailContentCache::shared() {
    static EmailContentCache instance;
    return instance;
}

std::optional<EmailDisplayContent> EmailContentCache::content(const QUuid& messageId,
                                                              qint64 token) const {
    const std::lock_guard guard(lock_);
    const auto found = cache_.constFind(messageId);
    // An entry under another token stays in place until a store replaces it or eviction drops it.
    if (found == cache_.cend() || found->token != token) {
        return std::nullopt;
    }
    return found->displayContent;
}

void EmailContentCache::store(const EmailDisplayContent& content, const QUuid& messageId,
                              qint64 token) {
    const std::lock_guard guard(lock_);
    // The check ignores whether the message is already held: a new id takes 50 entries to 41, a
    // surviving one to 40.
    if (cache_.size() >= maxCacheSize) {
        std::vector<std::pair<std::pair<std::chrono::system_clock::time_point, quint64>, QUuid>>
            byAge;
        byAge.reserve(std::size_t(cache_.size()));
        for (auto it = cache_.cbegin(); it != cache_.cend(); ++it) {
            byAge.push_back({{it->timestamp, it->order}, it.key()});
        }
        // Pairs sort by timestamp, then by order, which is unique, so the id never decides.
        std::sort(byAge.begin(), byAge.end());
        const std::size_t drop = std::min<std::size_t>(evictionCount, byAge.size());
        for (std::size_t i = 0; i < drop; ++i) {
            cache_.remove(byAge[i].second);
        }
    }
    cache_.insert(messageId, CachedContent{content, token, clock_(), nextOrder_++});
}

void EmailContentCache::removeAll() {
    const std::lock_guard guard(lock_);
    cache_.clear();
}

qsizetype EmailContentCache::count() const {
    const std::lock_guard guard(lock_);
    return cache_.size();
}

bool EmailContentCache::contains(const QUuid& messageId) const {
    const std::lock_guard guard(lock_);
    return cache_.contains(messageId);
}

// Data that is present but empty is still hashed; the preview counts only when there is no data.
qint64 EmailContentCache::tokenFor(const std::optional<QString>& data, const QString& preview) {
    return qint64(::qHash(data ? *data : preview));
}

}  // namespace corvanta::desktop
