// Read conversions of the records that the data manager loads whole (focus sessions, contact
// links, activity groups and their history) and the write of activity groups.

#include "store/conversions/conversion_support.hpp"
#include "store/conversions/conversions.hpp"

namespace corvanta::desktop::Conversions {

using namespace detail;

// Only the session's own id is required. An activity id that does not parse leaves activityId
// empty and the session is still returned.
std::optional<FocusSession> appFocusSession(const corvanta_core::FocusSession& row) {
    const auto id = parseCoreId(row.id);
    if (!id) {
        return std::nullopt;
    }
    FocusSession s;
    s.id = *id;
    s.activityId = parseCoreId(row.activity_id);
    // A status text the app does not know reads as running, so the session is kept and not
    // dropped.
    s.status = focusSessionStatusFromText(fromCoreText(row.status))
                   .value_or(FocusSession::Status::running);
    s.startedAt = Instant{row.started_at};
    s.endedAt = instant(row.ended_at);
    s.durationSeconds = row.duration_seconds;
    s.notes = fromCoreText(row.notes);
    s.metadata = decodeMetadata(row.metadata);
    s.createdAt = Instant{row.created_at};
    s.updatedAt = Instant{row.updated_at};
    return s;
}

// A link needs its own id and both of its ends. If, say, id and contact_id parse but channel_id
// does not, the whole row is refused, because contactId and channelId are plain ids that cannot be
// left empty.
std::optional<ContactChannel> appContactChannel(const corvanta_core::ContactChannel& row) {
    const auto id = parseCoreId(row.id);
    const auto contactId = parseCoreId(row.contact_id);
    const auto channelId = parseCoreId(row.channel_id);
    if (!id || !contactId || !channelId) {
        return std::nullopt;
    }
    ContactChannel link;
    link.id = *id;
    link.contactId = *contactId;
    link.channelId = *channelId;
    link.externalId = fromCoreText(row.external_id);
    link.externalEtag = fromCoreText(row.external_etag);
    link.isPrimary = row.is_primary;
    link.lastSyncedAt = instant(row.last_synced_at);
    link.metadata = decodeMetadata(row.metadata);
    link.createdAt = Instant{row.created_at};
    link.updatedAt = Instant{row.updated_at};
    // The status stays plain text here, unlike the session and group statuses, so an unknown value
    // passes through unchanged.
    link.status = fromCoreText(row.status);
    return link;
}

// The inverse of appActivityGroup, and it cannot fail. The two must cover the same fields: one
// that is read but not written here would be lost when a group is loaded, changed and stored.
// Times go out as seconds since 1970, the form in which the read side takes them.
corvanta_core::ActivityGroup coreActivityGroup(const ActivityGroup& group) {
    corvanta_core::ActivityGroup row;
    row.id = coreId(group.id);
    row.name = toCoreText(group.name);
    row.sort_order = group.sortOrder;
    row.is_auto_grouped = group.isAutoGrouped;
    row.grouping_key = toCoreText(group.groupingKey);
    // Two steps: the enum to the app's text, then that text to the core's string type.
    row.status = toCoreText(toText(group.status));
    row.created_at = group.createdAt.secondsSince1970;
    row.updated_at = group.updatedAt.secondsSince1970;
    return row;
}

// Returns nothing only when the id does not parse; the other fields never cause a refusal.
std::optional<ActivityGroup> appActivityGroup(const corvanta_core::ActivityGroup& row) {
    const auto id = parseCoreId(row.id);
    if (!id) {
        return std::nullopt;
    }
    ActivityGroup g;
    g.id = *id;
    g.name = fromCoreText(row.name);
    g.sortOrder = row.sort_order;
    g.isAutoGrouped = row.is_auto_grouped;
    g.groupingKey = fromCoreText(row.grouping_key);
    // There is no fallback at this call, so the treatment of an unknown status is left to
    // activityGroupStatusFromText.
    g.status = activityGroupStatusFromText(fromCoreText(row.status));
    g.createdAt = Instant{row.created_at};
    g.updatedAt = Instant{row.updated_at};
    return g;
}

// An entry without a valid activity id is refused like one without its own id, since it could not
// be tied to an activity. Old and new values stay text whatever field they describe.
std::optional<ActivityHistory> appActivityHistory(const corvanta_core::ActivityHistory& row) {
    const auto id = parseCoreId(row.id);
    const auto activityId = parseCoreId(row.activity_id);
    if (!id || !activityId) {
        return std::nullopt;
    }
    ActivityHistory h;
    h.id = *id;
    h.activityId = *activityId;
    h.userId = fromCoreText(row.user_id);
    h.fieldName = fromCoreText(row.field_name);
    h.oldValue = fromCoreText(row.old_value);
    h.newValue = fromCoreText(row.new_value);
    h.changeType = fromCoreText(row.change_type);
    h.createdAt = Instant{row.created_at};
    h.updatedAt = Instant{row.updated_at};
    return h;
}

}  // namespace corvanta::desktop::Conversions
