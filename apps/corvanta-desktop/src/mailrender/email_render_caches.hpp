#pragma once

// In-memory caches of rendered mail bodies, one shared instance each, emptied at sign-out:
// the measured size of a body per rendering flags (least recently used of 50 dropped), and the
// prepared display content per message, guarded by a token of its source (the 10 oldest
// dropped when 50 are held). Both are safe from any thread.

#include <QHash>
#include <QString>
#include <QUuid>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>

#include "mailrender/email_display_content.hpp"

namespace corvanta::desktop {

struct EmailRenderMetrics {
    double height = 0;
    double preferredWidth = 0;

    friend bool operator==(const EmailRenderMetrics&, const EmailRenderMetrics&) = default;
};

class EmailRenderMetricsCache {
  public:
    static constexpr qsizetype capacity = 50;

    struct Key {
        qint64 contentHash = 0;
        qint64 utf8Count = 0;
        bool loadsRemoteContent = false;
        bool hidesQuotedContent = false;

        friend bool operator==(const Key&, const Key&) = default;
        // The key of a display HTML (not the document built from it) and its two flags.
        static Key of(const QString& html, bool loadsRemoteContent, bool hidesQuotedContent);
    };

    static EmailRenderMetricsCache& shared();

    // A hit counts as a use of the entry.
    std::optional<EmailRenderMetrics> metrics(const Key& key);
    // Ignored unless the height is finite and at least 100 and the width finite and above 0.
    void store(const EmailRenderMetrics& metrics, const Key& key);
    void removeAll();

    [[nodiscard]] qsizetype count() const;
    // The stamp of a key's last store or hit; for tests.
    [[nodiscard]] std::optional<quint64> accessOf(const Key& key) const;

  private:
    struct Entry {
        EmailRenderMetrics metrics;
        quint64 access = 0;
    };
    mutable std::mutex lock_;
    QHash<Key, Entry> entries_;
    quint64 clock_ = 0;
};

size_t qHash(const EmailRenderMetricsCache::Key& key, size_t seed = 0) noexcept;

class EmailContentCache {
  public:
    static constexpr qsizetype maxCacheSize = 50;
    static constexpr qsizetype evictionCount = 10;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The clock stamps stores; the system clock by default.
    explicit EmailContentCache(Clock clock = {});
    static EmailContentCache& shared();

    // The content stored for the message under the same token; a miss changes nothing.
    std::optional<EmailDisplayContent> content(const QUuid& messageId, qint64 token) const;
    void store(const EmailDisplayContent& content, const QUuid& messageId, qint64 token);
    void removeAll();

    [[nodiscard]] qsizetype count() const;
    [[nodiscard]] bool contains(const QUuid& messageId) const;

    // The token a message's content is cached under: the hash of its data text, or of its
    // preview when it has none.
    static qint64 tokenFor(const std::optional<QString>& data, const QString& preview);

  private:
    struct CachedContent {
        EmailDisplayContent displayContent;
        qint64 token = 0;
        std::chrono::system_clock::time_point timestamp;
        // Breaks ties between stores within one clock tick, oldest first.
        quint64 order = 0;
    };
    Clock clock_;
    mutable std::mutex lock_;
    QHash<QUuid, CachedContent> cache_;
    quint64 nextOrder_ = 0;
};

}  // namespace corvanta::desktop
