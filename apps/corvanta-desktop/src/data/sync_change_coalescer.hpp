#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "live/change_center.hpp"
#include "live/scheduler.hpp"

namespace corvanta::desktop {

// What the core reports of one change: the entity type ("message", "activity", ...) and the
// texts of the row and channel ids it names (either list may be empty).
struct ChangeScope {
    QString entityType;
    QStringList rowIds;
    QStringList channelIds;
};

// A scope whose ids have been read already (off the owner's thread, say): a set only when the
// list was not empty, every entry a UUID and none repeated; absent means "unknown rows".
struct ReadChangeScope {
    QString entityType;
    std::optional<QSet<QUuid>> rowIds;
    std::optional<QSet<QUuid>> channelIds;
};

ReadChangeScope readChangeScope(const ChangeScope& scope);

// The data name posted for a changed entity type; nothing for a type no collection follows.
std::optional<QString> changeNameForEntity(const QString& entityType);

// Turns changes that land from sync into one post per entity type. Scopes of one type merge
// while they wait: id sets unite, and a scope that names no usable ids makes the whole entry
// "any row may have changed". Every batch restarts a quiet window; when a window ends
// untouched, each pending type is posted once with {"origin": "sync"} and the ids it still
// knows. Owner's thread only (the scheduler's callbacks run there too).
class SyncChangeCoalescer {
  public:
    static constexpr std::chrono::milliseconds kWindow{150};
    // Called after a flush that posted from a non-empty batch, with the entity types it held in
    // order of first arrival (types without a post included).
    using Flushed = std::function<void(const QStringList& entityTypes)>;

    SyncChangeCoalescer(ChangeCenter& center, Scheduler& scheduler);
    ~SyncChangeCoalescer();
    SyncChangeCoalescer(const SyncChangeCoalescer&) = delete;
    SyncChangeCoalescer& operator=(const SyncChangeCoalescer&) = delete;

    // An empty batch still restarts the window.
    void receive(const QList<ChangeScope>& batch);
    void receive(const QList<ReadChangeScope>& batch);
    // Posts what is pending now and drops the running window (sign-out, a stop of the engines).
    void flushNow();
    void setFlushed(Flushed flushed) { flushed_ = std::move(flushed); }
    [[nodiscard]] bool hasPending() const { return !pending_.empty(); }

  private:
    using Pending = ReadChangeScope;

    void flush();

    ChangeCenter& center_;
    Scheduler& scheduler_;
    Scheduler::Handle wait_ = 0;
    Flushed flushed_;
    // In order of first arrival, so the posts of one flush come out in a stable order.
    std::vector<Pending> pending_;
};

}  // namespace corvanta::desktop
