#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include "models/instant.hpp"

namespace corvanta::desktop {

// What part of sync a sync activity is about.
struct SyncKind {
    enum class Case { streamCatchup, streamRealtime, streamReconnecting, channel };
    Case kind = Case::streamRealtime;
    int attempt = 0;  // streamReconnecting
    QUuid channelId;  // channel
    QString source;   // channel

    friend bool operator==(const SyncKind& a, const SyncKind& b) {
        return a.kind == b.kind && a.attempt == b.attempt && a.channelId == b.channelId &&
               a.source == b.source;
    }
};
size_t qHash(const SyncKind& kind, size_t seed = 0);

struct BackgroundActivityKind {
    enum class Case {
        sync,
        aiModelDownload,
        aiModelLoad,
        aiEnrichment,
        referenceData,
        encryptionUnlock
    };
    Case kind = Case::sync;
    SyncKind sync;    // sync
    QString modelId;  // aiModelDownload

    friend bool operator==(const BackgroundActivityKind& a, const BackgroundActivityKind& b) {
        return a.kind == b.kind && a.sync == b.sync && a.modelId == b.modelId;
    }
};

// How far a piece of work is: a fraction from 0 to 1, or unknown.
struct ActivityProgress {
    std::optional<double> fraction;

    static ActivityProgress indeterminate() { return {}; }
    static ActivityProgress determinate(double fraction) { return {fraction}; }
    friend bool operator==(const ActivityProgress&, const ActivityProgress&) = default;
};

struct BackgroundActivity {
    QUuid id;
    BackgroundActivityKind kind;
    QString label;
    ActivityProgress progress;
    Instant startedAt;

    friend bool operator==(const BackgroundActivity& a, const BackgroundActivity& b) {
        return a.id == b.id && a.kind == b.kind && a.label == b.label && a.progress == b.progress &&
               a.startedAt.secondsSince1970 == b.startedAt.secondsSince1970;
    }
};

// Items done out of a total, or unknown.
struct SyncProgress {
    struct Counts {
        qint64 completed = 0;
        qint64 total = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };
    std::optional<Counts> counts;
    friend bool operator==(const SyncProgress&, const SyncProgress&) = default;
};

struct SyncActivity {
    QUuid id;
    SyncKind kind;
    SyncProgress progress;
    Instant startedAt;

    friend bool operator==(const SyncActivity& a, const SyncActivity& b) {
        return a.id == b.id && a.kind == b.kind && a.progress == b.progress &&
               a.startedAt.secondsSince1970 == b.startedAt.secondsSince1970;
    }
};

// The long-running work the user sees. Each producer adds its own entry, changes it by its id
// and removes it when its work ends. GUI thread only.
class BackgroundActivityCenter final : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    static BackgroundActivityCenter& shared();

    [[nodiscard]] const QList<BackgroundActivity>& activities() const { return activities_; }
    // Appends at the end.
    void add(const BackgroundActivity& activity);
    // Removes every entry with this id, keeping the order of the others; no change when none.
    void remove(const QUuid& id);
    // Change the first entry with this id; no change (and no signal) when there is none.
    void updateProgress(const ActivityProgress& progress, const QUuid& id);
    void updateLabel(const QString& label, const QUuid& id);

  signals:
    // Once per change of the list.
    void activitiesChanged();

  private:
    QList<BackgroundActivity> activities_;
};

}  // namespace corvanta::desktop
