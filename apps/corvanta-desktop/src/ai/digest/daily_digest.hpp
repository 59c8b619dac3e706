#pragma once

#include <QByteArray>
#include <QString>
#include <mutex>
#include <optional>

#include "models/instant.hpp"

namespace corvanta::desktop {

// A finished digest: the model's text, the moment it describes, the signature of the snapshot
// it was written from and the user it belongs to (lower-case UUID text).
struct DailyDigest {
    QString summary;
    Instant generatedAt;
    QString signature;
    QString userId;

    friend bool operator==(const DailyDigest&, const DailyDigest&) = default;

    // One JSON object: "summary", "generatedAt" (seconds since 2001 with fraction), "signature",
    // "userId".
    [[nodiscard]] QByteArray toJson() const;
    // All four keys with their types, or nothing; other keys are ignored.
    [[nodiscard]] static std::optional<DailyDigest> fromJson(const QByteArray& bytes);
};

// The last digest, kept in its own file readable by the owner only (0600) so that the Today
// card shows it again after a restart. Calls from any thread are serialised.
class DailyDigestCache {
  public:
    explicit DailyDigestCache(QString path);

    // Nothing when absent or unreadable (the file is left as it is).
    [[nodiscard]] std::optional<DailyDigest> load() const;
    void save(const DailyDigest& digest);
    void clear();

    [[nodiscard]] const QString& path() const { return path_; }
    // "<app config>/daily-digest.json".
    [[nodiscard]] static QString defaultPath();

  private:
    QString path_;
    mutable std::mutex mutex_;
};

}  // namespace corvanta::desktop
