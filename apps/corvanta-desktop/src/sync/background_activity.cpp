/*
 * Keeps the process-wide list of running work and emits activitiesChanged after each change to it.
 * A producer appends an entry, then updates and finally removes it by the same id. Calls for an id
 * that is not listed change nothing and emit nothing, so progress that arrives after the removal
 * is dropped.
 */
#include "sync/background_activity.hpp"

#include <algorithm>

namespace corvanta::desktop {

// Covers the same four fields as operator==, so equal kinds hash alike; a new field belongs in
// both.
size_t qHash(const SyncKind& kind, size_t seed) {
    return qHashMulti(seed, int(kind.kind), kind.attempt, kind.channelId, kind.source);
}

BackgroundActivityCenter& BackgroundActivityCenter::shared() {
    // Never deleted, so no destructor runs during static teardown at exit.
    static auto* center = new BackgroundActivityCenter;
    return *center;
}

void BackgroundActivityCenter::add(const BackgroundActivity& activity) {
    // Ids are not checked for duplicates: with two entries of one id, updates reach only the
    // first, while remove takes both.
    activities_.append(activity);
    emit activitiesChanged();
}

void BackgroundActivityCenter::remove(const QUuid& id) {
    if (activities_.removeIf([&](const BackgroundActivity& a) { return a.id == id; }) > 0) {
        emit activitiesChanged();
    }
}

void BackgroundActivityCenter::updateProgress(const ActivityProgress& progress, const QUuid& id) {
    const auto it = std::find_if(activities_.begin(), activities_.end(),
                                 [&](const BackgroundActivity& a) { return a.id == id; });
    if (it == activities_.end()) {
        return;
    }
    // The signal follows even when the new value equals the old one.
    it->progress = progress;
    emit activitiesChanged();
}

void BackgroundActivityCenter::updateLabel(const QString& label, const QUuid& id) {
    const auto it = std::find_if(activities_.begin(), activities_.end(),
                                 [&](const BackgroundActivity& a) { return a.id == id; });
    if (it == activities_.end()) {
        return;
    }
    it->label = label;
    emit activitiesChanged();
}

}  // namespace corvanta::desktop

#include "moc_background_activity.cpp"
