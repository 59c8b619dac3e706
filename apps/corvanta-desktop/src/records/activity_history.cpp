/*
 * Recognises history rows of the auto-scheduler by parsing the author text and comparing it with
 * one fixed UUID.
 */
#include "records/activity_history.hpp"

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

const QUuid& ActivityHistory::schedulerUserId() {
    static const QUuid id = *parseUuid(QStringView(u"00000000-0000-0000-0000-000000000001"));
    return id;
}

bool ActivityHistory::isSchedulerEntry() const {
    // Text that is no UUID parses to nothing and counts as another author.
    const auto parsed = parseUuid(userId);
    return parsed && *parsed == schedulerUserId();
}

}  // namespace corvanta::desktop
