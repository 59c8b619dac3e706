/*
 * Converts a group's status to and from text, puts groups in order and steps from one identifier
 * to its neighbour. The neighbour search knows nothing of status, so a caller who wants to step
 * past deleted groups passes it the identifiers of the listed groups.
 */
#include "records/activity_group.hpp"

#include <algorithm>

#include "models/raw_values.hpp"

namespace corvanta::desktop {
namespace {

constexpr raw::RawTable<ActivityGroup::Status, 2> kGroupStatuses{{
    {ActivityGroup::Status::pending, "pending"},
    {ActivityGroup::Status::deleted, "deleted"},
}};

}  // namespace

QString toText(ActivityGroup::Status v) {
    return raw::rawOf(kGroupStatuses, v);
}

ActivityGroup::Status activityGroupStatusFromText(const QString& text) {
    return text == QLatin1String("deleted") ? ActivityGroup::Status::deleted
                                            : ActivityGroup::Status::pending;
}

void activityGroupArraySort(QList<ActivityGroup>& groups) {
    // The comparison has to stay a strict `<`; with `<=` equal positions would break the ordering
    // rule that std::stable_sort requires.
    std::stable_sort(
        groups.begin(), groups.end(),
        [](const ActivityGroup& a, const ActivityGroup& b) { return a.sortOrder < b.sortOrder; });
}

QList<ActivityGroup> listedActivityGroups(const QList<ActivityGroup>& groups) {
    QList<ActivityGroup> out;
    out.reserve(groups.size());
    for (const ActivityGroup& g : groups) {
        if (g.status != ActivityGroup::Status::deleted) {
            out.push_back(g);
        }
    }
    activityGroupArraySort(out);
    return out;
}

std::optional<QUuid> neighbourUUID(const QUuid& id, const QList<QUuid>& ids, bool forward) {
    const qsizetype at = ids.indexOf(id);
    // A missing identifier gives -1; without this check a forward step would reach index 0 and
    // return the first identifier.
    if (at < 0) {
        return std::nullopt;
    }
    const qsizetype next = forward ? at + 1 : at - 1;
    if (next < 0 || next >= ids.size()) {
        return std::nullopt;
    }
    return ids.at(next);
}

}  // namespace corvanta::desktop
