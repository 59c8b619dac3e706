#pragma once

// The activities this device set to `enriching`, kept in a file of this device only (activity
// rows replicate to the user's other devices, this record does not). An interrupted generation
// is released only when this device claimed it, so a row another device is still enriching is
// left alone.

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include "models/activity.hpp"

namespace corvanta::desktop {

class EnrichmentClaims {
  public:
    // `path`: a JSON file in the device's own data folder; read once here (a missing or
    // unreadable file is no claims).
    explicit EnrichmentClaims(QString path);

    [[nodiscard]] bool contains(const QUuid& activityId) const;
    // Each writes the file at once (0600); false when the write failed (the set in memory
    // holds the change either way).
    bool claim(const QUuid& activityId);
    bool release(const QUuid& activityId);

  private:
    bool save() const;

    QString path_;
    QSet<QUuid> claimed_;
};

// The activities whose generation was interrupted on this device: `enriching`, claimed here and
// not being generated in this process, in the order given.
[[nodiscard]] QList<Activity> interruptedEnrichments(const QList<Activity>& activities,
                                                     const QSet<QUuid>& generating,
                                                     const EnrichmentClaims& claims);

}  // namespace corvanta::desktop
