/*
 * Keeps a set of activity ids in memory and mirrors it in a JSON array on disk. The constructor
 * loads the array; claim and release change the set first and then have save rewrite the whole
 * file. interruptedEnrichments only reads the set, to tell this device's abandoned runs from other
 * enriching rows.
 */
#include "ai/enrichment/enrichment_claims.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <algorithm>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

EnrichmentClaims::EnrichmentClaims(QString path) : path_(std::move(path)) {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const auto doc = QJsonDocument::fromJson(file.readAll());
    for (const auto& v : doc.array()) {
        // An entry that parseUuid rejects is skipped and the rest still load.
        if (auto id = parseUuid(v.toString())) {
            claimed_.insert(*id);
        }
    }
}

bool EnrichmentClaims::contains(const QUuid& activityId) const {
    return claimed_.contains(activityId);
}

bool EnrichmentClaims::claim(const QUuid& activityId) {
    claimed_.insert(activityId);
    return save();
}

bool EnrichmentClaims::release(const QUuid& activityId) {
    claimed_.remove(activityId);
    return save();
}

bool EnrichmentClaims::save() const {
    QList<QString> ids;
    for (const auto& id : claimed_) {
        ids.append(uuidLower(id));
    }
    // QSet iterates in no defined order, so sorting makes equal sets produce equal files.
    std::sort(ids.begin(), ids.end());
    QJsonArray array;
    for (const auto& id : ids) {
        array.append(id);
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write leaves the earlier claims in place. commit also reports errors from write.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    return file.commit();
}

QList<Activity> interruptedEnrichments(const QList<Activity>& activities,
                                       const QSet<QUuid>& generating,
                                       const EnrichmentClaims& claims) {
    QList<Activity> out;
    for (const auto& a : activities) {
        if (a.status == Activity::Status::enriching && !generating.contains(a.id) &&
            claims.contains(a.id)) {
            out.append(a);
        }
    }
    return out;
}

}  // namespace corvanta::desktop
