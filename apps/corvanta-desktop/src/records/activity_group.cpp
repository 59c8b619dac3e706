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

JsonResult<ActivityGroup> readActivityGroup(const QJsonValue& v, const JsonCoder& coder) {
    return readRecord<ActivityGroup>(v, coder, [](JsonReader& r, ActivityGroup& g) {
        g.id = r.uuid(QStringLiteral("id"));
        g.name = r.text(QStringLiteral("name"));
        g.sortOrder = r.integer(QStringLiteral("sortOrder"));
        g.isAutoGrouped = r.boolean(QStringLiteral("isAutoGrouped"));
        g.groupingKey = r.optText(QStringLiteral("groupingKey"));
        g.status = r.required(QStringLiteral("status"), raw::enumReader(kGroupStatuses));
        g.createdAt = r.instant(QStringLiteral("createdAt"));
        g.updatedAt = r.instant(QStringLiteral("updatedAt"));
    });
}

QJsonObject writeActivityGroup(const ActivityGroup& g, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), g.id);
    w.put(QStringLiteral("name"), g.name);
    w.put(QStringLiteral("sortOrder"), g.sortOrder);
    w.put(QStringLiteral("isAutoGrouped"), g.isAutoGrouped);
    w.put(QStringLiteral("groupingKey"), g.groupingKey);
    w.put(QStringLiteral("status"), toText(g.status));
    w.put(QStringLiteral("createdAt"), g.createdAt);
    w.put(QStringLiteral("updatedAt"), g.updatedAt);
    return w.take();
}

void activityGroupArraySort(QList<ActivityGroup>& groups) {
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
