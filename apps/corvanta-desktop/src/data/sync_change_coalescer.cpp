/*
 * Gathers sync changes by entity type in `pending_` and posts them to the change center once a
 * quiet window has passed. `receive` reads the id texts into sets, merges them into the waiting
 * entries and restarts the timer; the timer or `flushNow` then leads to `flush`. There the entity
 * types become change names, entries with the same name merge again, and one notification per name
 * goes out before the `flushed_` callback runs. A `wait_` of 0 means that no timer is running, and
 * the timer, `flushNow` and the destructor depend on that.
 */
#include "data/sync_change_coalescer.hpp"

#include <QHash>
#include <QVariant>
#include <algorithm>

#include "data/change_names.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

// A set only when the list is not empty, every entry is a UUID and none repeats; otherwise
// the scope does not say which rows it touched.
std::optional<QSet<QUuid>> idSet(const QStringList& texts) {
    if (texts.empty()) {
        return std::nullopt;
    }
    QSet<QUuid> ids;
    ids.reserve(texts.size());
    for (const QString& text : texts) {
        const std::optional<QUuid> id = parseUuid(text);
        // One bad or repeated entry discards the whole list: the texts A, B, A give no set, not
        // the set of A and B.
        if (!id || ids.contains(*id)) {
            return std::nullopt;
        }
        ids.insert(*id);
    }
    return ids;
}

// Unknown on either side stays unknown.
void mergeInto(std::optional<QSet<QUuid>>& into, const std::optional<QSet<QUuid>>& more) {
    // {A} and {B} become {A, B}, while {A} and unknown become unknown. An entry that has become
    // unknown stays so, because a later {C} finds `into` empty and resets it again.
    if (into && more) {
        into->unite(*more);
    } else {
        into.reset();
    }
}

}  // namespace

ReadChangeScope readChangeScope(const ChangeScope& scope) {
    // The two lists are judged apart, so a scope with good row ids and no channel ids keeps its
    // rows and has unknown channels.
    return ReadChangeScope{scope.entityType, idSet(scope.rowIds), idSet(scope.channelIds)};
}

std::optional<QString> changeNameForEntity(const QString& entityType) {
    static const QHash<QString, QString> names{
        {QStringLiteral("message"), changes::messagesUpdated},
        {QStringLiteral("thread"), changes::threadsUpdated},
        {QStringLiteral("label"), changes::labelsUpdated},
        {QStringLiteral("message_group"), changes::messageGroupsUpdated},
        {QStringLiteral("activity"), changes::activitiesUpdated},
        // Calendar providers deliver their events under this type; they are stored as
        // activities like any other.
        {QStringLiteral("event"), changes::activitiesUpdated},
        {QStringLiteral("activity_history"), changes::activityHistoryUpdated},
        {QStringLiteral("activity_item"), changes::activityItemsUpdated},
        {QStringLiteral("activity_resource"), changes::activityResourcesUpdated},
        {QStringLiteral("contact"), changes::contactsUpdated},
        {QStringLiteral("contact_channel"), changes::contactChannelsUpdated},
        {QStringLiteral("contact_note"), changes::contactNotesUpdated},
        {QStringLiteral("focus_session"), changes::focusSessionsUpdated},
        {QStringLiteral("work_log"), changes::workLogsUpdated},
        {QStringLiteral("channel"), changes::channelsUpdated},
        {QStringLiteral("connection"), changes::connectionsUpdated},
    };
    // The match is exact, letter case included.
    const auto it = names.constFind(entityType);
    if (it == names.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

SyncChangeCoalescer::SyncChangeCoalescer(ChangeCenter& center, Scheduler& scheduler)
    : center_(center), scheduler_(scheduler) {}

SyncChangeCoalescer::~SyncChangeCoalescer() {
    // The scheduled callback holds `this`, so it must not fire after destruction. Changes still
    // pending are dropped without a post.
    if (wait_ != 0) {
        scheduler_.cancel(wait_);
    }
}

void SyncChangeCoalescer::receive(const QList<ChangeScope>& batch) {
    QList<ReadChangeScope> read;
    read.reserve(batch.size());
    for (const ChangeScope& scope : batch) {
        read.append(readChangeScope(scope));
    }
    receive(read);
}

void SyncChangeCoalescer::receive(const QList<ReadChangeScope>& batch) {
    for (const ReadChangeScope& incoming : batch) {
        auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
            return p.entityType == incoming.entityType;
        });
        if (it == pending_.end()) {
            // The first scope of a type is copied as it is; merging it into a blank entry would
            // turn its ids into unknown.
            pending_.push_back(incoming);
        } else {
            mergeInto(it->rowIds, incoming.rowIds);
            mergeInto(it->channelIds, incoming.channelIds);
        }
    }
    // Batches at 0, 100 and 200 ms lead to one flush at 350 ms, because each one replaces the
    // timer of the batch before.
    if (wait_ != 0) {
        scheduler_.cancel(wait_);
    }
    wait_ = scheduler_.after(kWindow, [this] {
        // Cleared before flushing: an observer may call `receive` during the posts, and clearing
        // afterwards would wipe the handle of the timer it has just started.
        wait_ = 0;
        flush();
    });
}

void SyncChangeCoalescer::flushNow() {
    if (wait_ != 0) {
        scheduler_.cancel(wait_);
        wait_ = 0;
    }
    flush();
}

void SyncChangeCoalescer::flush() {
    // Taken before posting, so a batch that arrives from an observer starts a new window.
    const std::vector<Pending> due = std::exchange(pending_, {});
    // A window started by an empty batch can end here, with neither a post nor a `flushed_` call.
    if (due.empty()) {
        return;
    }
    QStringList types;
    types.reserve(qsizetype(due.size()));
    // Types that share a name ("activity" and "event") merge into one post, at the place of
    // the first of them.
    std::vector<std::pair<QString, Pending>> posts;
    for (const Pending& p : due) {
        // Recorded before the name lookup, so a type without a change name still reaches
        // `flushed_`.
        types << p.entityType;
        const std::optional<QString> name = changeNameForEntity(p.entityType);
        if (!name) {
            continue;
        }
        auto it = std::find_if(posts.begin(), posts.end(),
                               [&](const auto& post) { return post.first == *name; });
        if (it == posts.end()) {
            posts.emplace_back(*name, p);
        } else {
            // "activity" with {A} and "event" with unknown rows give one post without row ids.
            mergeInto(it->second.rowIds, p.rowIds);
            mergeInto(it->second.channelIds, p.channelIds);
        }
    }
    for (const auto& [name, p] : posts) {
        QVariantMap info{{changes::originKey, changes::originSync}};
        // Unknown ids are left out of the map, so an observer must read a missing key as any row,
        // not as no rows. The same holds for the channels below.
        if (p.rowIds) {
            info.insert(changes::touchedIdsKey, QVariant::fromValue(*p.rowIds));
        }
        if (p.channelIds) {
            info.insert(changes::touchedChannelIdsKey, QVariant::fromValue(*p.channelIds));
        }
        center_.post(ChangeNotification{name, info});
    }
    if (flushed_) {
        flushed_(types);
    }
}

}  // namespace corvanta::desktop
