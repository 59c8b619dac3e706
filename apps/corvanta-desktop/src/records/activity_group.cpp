#include "records/activity_group.hpp"

namespace corvanta::desktop {

QString toText(ActivityGroup::Status v) {
    return v == ActivityGroup::Status::deleted ? QStringLiteral("deleted")
                                               : QStringLiteral("pending");
}

ActivityGroup::Status activityGroupStatusFromText(const QString& text) {
    return text == QLatin1String("deleted") ? ActivityGroup::Status::deleted
                                            : ActivityGroup::Status::pending;
}

}  // namespace corvanta::desktop
