#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>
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

    SyncChangeCoalescer(ChangeCenter& center, Scheduler& scheduler);
    ~SyncChangeCoalescer();
    SyncChangeCoalescer(const SyncChangeCoalescer&) = delete;
    SyncChangeCoalescer& operator=(const SyncChangeCoalescer&) = delete;

    void receive(const QList<ChangeScope>& batch);

  private:
    // Absent sets mean "unknown rows".
    struct Pending {
        QString entityType;
        std::optional<QSet<QUuid>> rowIds;
        std::optional<QSet<QUuid>> channelIds;
    };

    void flush();

    ChangeCenter& center_;
    Scheduler& scheduler_;
    Scheduler::Handle wait_ = 0;
    // In order of first arrival, so the posts of one flush come out in a stable order.
    std::vector<Pending> pending_;
};

}  // namespace corvanta::desktop
