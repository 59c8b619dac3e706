// The conversions of what hangs off an activity: its resources and its checklist items.

#include "store/conversions/conversion_support.hpp"
#include "store/conversions/conversions.hpp"

namespace corvanta::desktop::Conversions {

using namespace detail;

// Builds a complete row from the resource alone, without looking at a stored one, so a caller that
// changes one field must pass a resource holding the current values of the others.
corvanta_core::ActivityResource coreActivityResource(const ActivityResource& resource) {
    corvanta_core::ActivityResource row;
    row.id = coreId(resource.id);
    row.activity_id = coreId(resource.activityId);
    row.resource_type = toCoreText(toText(resource.resourceType));
    row.resource_id = coreId(resource.resourceId);
    row.title = toCoreText(resource.title);
    row.url = toCoreText(resource.url);
    // Metadata travels as raw text in both directions and is not decoded, unlike that of focus
    // sessions and contact links.
    row.metadata = toCoreText(resource.metadata);
    row.created_at = resource.createdAt.secondsSince1970;
    row.updated_at = resource.updatedAt.secondsSince1970;
    return row;
}

// Both the resource's id and its activity's id must parse, and both are checked before they are
// dereferenced.
std::optional<ActivityResource> appActivityResource(const corvanta_core::ActivityResource& row) {
    const auto id = parseCoreId(row.id);
    const auto activityId = parseCoreId(row.activity_id);
    if (!id || !activityId) {
        return std::nullopt;
    }
    ActivityResource r;
    r.id = *id;
    r.activityId = *activityId;
    // An unknown type reads as link. If such a resource is then written with coreActivityResource,
    // the row gets the text for link in place of the unknown one.
    r.resourceType = resourceTypeFromText(fromCoreText(row.resource_type))
                         .value_or(ActivityResource::ResourceType::link);
    // Optional, unlike the two ids above: text that does not parse leaves it empty and the
    // resource is still returned.
    r.resourceId = parseCoreId(row.resource_id);
    r.title = fromCoreText(row.title);
    r.url = fromCoreText(row.url);
    r.metadata = fromCoreText(row.metadata);
    r.createdAt = Instant{row.created_at};
    r.updatedAt = Instant{row.updated_at};
    return r;
}

// The position is copied as it stands; nothing here renumbers items or checks that two of them
// differ.
corvanta_core::ActivityItem coreActivityItem(const ActivityItem& item) {
    corvanta_core::ActivityItem row;
    row.id = coreId(item.id);
    row.activity_id = coreId(item.activityId);
    row.title = toCoreText(item.title);
    row.is_completed = item.isCompleted;
    row.position = item.position;
    row.created_at = item.createdAt.secondsSince1970;
    row.updated_at = item.updatedAt.secondsSince1970;
    return row;
}

// Mirrors coreActivityItem field by field, so a new field has to be added to both. A row whose own
// id or activity id does not parse gives nothing.
std::optional<ActivityItem> appActivityItem(const corvanta_core::ActivityItem& row) {
    const auto id = parseCoreId(row.id);
    const auto activityId = parseCoreId(row.activity_id);
    if (!id || !activityId) {
        return std::nullopt;
    }
    ActivityItem item;
    item.id = *id;
    item.activityId = *activityId;
    item.title = fromCoreText(row.title);
    item.isCompleted = row.is_completed;
    item.position = row.position;
    item.createdAt = Instant{row.created_at};
    item.updatedAt = Instant{row.updated_at};
    return item;
}

}  // namespace corvanta::desktop::Conversions
