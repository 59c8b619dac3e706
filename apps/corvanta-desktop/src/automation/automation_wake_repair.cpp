/*
 * Brings snooze wake-ups back in line with the messages after changes noted in two id lists kept
 * in the automation state. `repairSnoozeWakes` reads both lists and their messages on the storage
 * queue, schedules or cancels a wake-up per id through the service's targets, then acknowledges
 * the ids on the storage queue again. Acknowledging comes last, so a repair that stops early
 * leaves the lists stored for a later one. The generation is compared again after suspensions,
 * since the service may have moved on meanwhile.
 */
#include "automation/automation_wake_repair.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <algorithm>

#include "automation/automation_service.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

namespace {

constexpr auto kWakeKey = "pending_snooze_wake_repair";
constexpr auto kCancelKey = "pending_snooze_cancel_repair";

// A key with no stored value reads as an empty list, while text that doesn't parse, isn't an array
// or holds a non-string element is an error. One bad element fails the whole list rather than
// being skipped.
core::StorageResult<QStringList> readIdList(const core::StorageHandle& storage, const char* key) {
    auto stored = storage.get_automation_state(key);
    if (!stored) {
        return std::unexpected(stored.error());
    }
    const QByteArray text =
        stored->has_value() ? QByteArray::fromStdString(**stored) : QByteArrayLiteral("[]");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::unexpected(
            core::CoreStorageError::other(std::string(key) + " is not a JSON array of texts"));
    }
    QStringList ids;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString()) {
            return std::unexpected(
                core::CoreStorageError::other(std::string(key) + " is not a JSON array of texts"));
        }
        ids << value.toString();
    }
    return ids;
}

std::vector<std::string> toStd(const QStringList& ids) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(ids.size()));
    for (const QString& id : ids) {
        out.push_back(id.toStdString());
    }
    return out;
}

}  // namespace

// The set removes ids found twice or in both lists, and the sort is needed because `QSet` has no
// stable order. Wake ids b, a with cancel ids b, c give a, b, c.
QStringList wakeRepairIds(const AutomationWakeRepairSnapshot& snapshot) {
    QSet<QString> set(snapshot.wakeIds.cbegin(), snapshot.wakeIds.cend());
    set.unite(QSet<QString>(snapshot.cancelIds.cbegin(), snapshot.cancelIds.cend()));
    QStringList ids(set.cbegin(), set.cend());
    std::sort(ids.begin(), ids.end());
    return ids;
}

core::StorageResult<AutomationWakeRepairSnapshot> readWakeRepairSnapshot(
    const core::StorageHandle& storage) {
    AutomationWakeRepairSnapshot snapshot;
    auto wake = readIdList(storage, kWakeKey);
    if (!wake) {
        return std::unexpected(wake.error());
    }
    auto cancel = readIdList(storage, kCancelKey);
    if (!cancel) {
        return std::unexpected(cancel.error());
    }
    snapshot.wakeIds = std::move(*wake);
    snapshot.cancelIds = std::move(*cancel);
    for (const QString& id : wakeRepairIds(snapshot)) {
        const auto message = storage.get_message(id.toStdString());
        if (!message) {
            // The id stays in its list though it gets no entry here, so the repair later treats it
            // as having no snooze and cancels its wake-up.
            continue;
        }
        snapshot.messages.push_back(
            {id, QString::fromStdString(message->title), message->snoozed_until});
    }
    return snapshot;
}

core::StorageResult<> acknowledgeWakeRepair(const core::StorageHandle& storage,
                                            const QStringList& wakeIds,
                                            const QStringList& cancelIds) {
    // A failure here returns before the cancel list is touched, so both lists keep their ids.
    if (auto done = storage.acknowledge_automation_state_ids(kWakeKey, toStd(wakeIds)); !done) {
        return done;
    }
    return storage.acknowledge_automation_state_ids(kCancelKey, toStd(cancelIds));
}

QCoro::Task<> AutomationService::repairSnoozeWakes(std::weak_ptr<core::StorageHandle> storage,
                                                   std::uint64_t generation) {
    // The service can be destroyed while the coroutine is suspended, so `self` is checked after
    // each wait before a member is used.
    const QPointer<AutomationService> self(this);
    auto read =
        onStorage(storage, [](const core::StorageHandle& h) { return readWakeRepairSnapshot(h); });
    const auto outcome = co_await read;
    // An empty optional at either level means there is no read result, and the repair ends
    // quietly; a storage error one level further in is logged.
    if (!self || !outcome || !*outcome) {
        co_return;
    }
    if (!**outcome) {
        log(QStringLiteral("[AutomationService] wake repair read failed: ") +
            QString::fromStdString((**outcome).error().display()));
        co_return;
    }
    if (generation_ != generation) {
        co_return;
    }
    const AutomationWakeRepairSnapshot snapshot = ***outcome;
    QHash<QString, AutomationWakeRepair> byId;
    for (const auto& entry : snapshot.messages) {
        byId.insert(entry.id, entry);
    }
    // Taken once, so the ids of one repair are judged against the same moment.
    const Instant t = now();
    // The message's present snooze decides what happens, not the list that named the id, so an id
    // from the cancel list is scheduled if its message is snoozed again.
    for (const QString& id : wakeRepairIds(snapshot)) {
        if (generation_ != generation) {
            co_return;
        }
        // Wake-ups are named by the message's UUID; an id of another form has none to change.
        const auto uuid = parseUuid(id);
        const auto found = byId.constFind(id);
        // At time 1000 a snooze end of 1500 is scheduled, while an end of 1000, no end, or no
        // message found leads to a cancel.
        if (found != byId.cend() && found->until && *found->until > t.secondsSince1970) {
            if (uuid && options_.targets) {
                auto scheduled = options_.targets->scheduleSnoozeWake(*uuid, found->title,
                                                                      Instant{*found->until}, t);
                co_await scheduled;
                if (!self) {
                    co_return;
                }
            }
        } else if (uuid && options_.targets) {
            options_.targets->cancelSnoozeWake(*uuid);
        }
    }
    // The last scheduling call may have suspended, so the generation is checked once more before
    // the lists change.
    if (generation_ != generation) {
        co_return;
    }
    // Sends the ids as they were read, not the lists as they stand now, so an id added only since
    // the read stays pending. Ids that weren't valid UUIDs are acknowledged too, though nothing
    // was done for them.
    auto acknowledged = onStorage(storage, [wake = snapshot.wakeIds, cancel = snapshot.cancelIds](
                                               const core::StorageHandle& h) {
        return acknowledgeWakeRepair(h, wake, cancel);
    });
    const auto ack = co_await acknowledged;
    if (self && ack && *ack && !**ack) {
        log(QStringLiteral("[AutomationService] wake repair acknowledgement failed: ") +
            QString::fromStdString((**ack).error().display()));
    }
}

}  // namespace corvanta::desktop
