/*
 * Converts resource types to and from their text through a single table, which keeps the two
 * directions in step.
 */
#include "records/activity_resource.hpp"

#include "models/raw_values.hpp"

namespace corvanta::desktop {
namespace {

// A new resource type needs a row here, with the table size raised to match.
constexpr raw::RawTable<ActivityResource::ResourceType, 5> kResourceTypes{{
    {ActivityResource::ResourceType::message, "message"},
    {ActivityResource::ResourceType::thread, "thread"},
    {ActivityResource::ResourceType::contact, "contact"},
    {ActivityResource::ResourceType::document, "document"},
    {ActivityResource::ResourceType::link, "link"},
}};

}  // namespace

QString toText(ActivityResource::ResourceType v) {
    return raw::rawOf(kResourceTypes, v);
}

std::optional<ActivityResource::ResourceType> resourceTypeFromText(const QString& text) {
    return raw::fromRaw(kResourceTypes, text);
}

}  // namespace corvanta::desktop
