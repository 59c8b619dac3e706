#include "records/activity_resource.hpp"

#include "models/raw_values.hpp"

namespace corvanta::desktop {
namespace {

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

JsonResult<ActivityResource> readActivityResource(const QJsonValue& v, const JsonCoder& coder) {
    return readRecord<ActivityResource>(v, coder, [](JsonReader& r, ActivityResource& a) {
        a.id = r.uuid(QStringLiteral("id"));
        a.activityId = r.uuid(QStringLiteral("activityId"));
        a.resourceType =
            r.required(QStringLiteral("resourceType"), raw::enumReader(kResourceTypes));
        a.resourceId = r.optUuid(QStringLiteral("resourceId"));
        a.title = r.text(QStringLiteral("title"));
        a.url = r.optText(QStringLiteral("url"));
        a.metadata = r.optText(QStringLiteral("metadata"));
        a.createdAt = r.instant(QStringLiteral("createdAt"));
        a.updatedAt = r.instant(QStringLiteral("updatedAt"));
    });
}

QJsonObject writeActivityResource(const ActivityResource& a, const JsonCoder& coder) {
    JsonWriter w(coder);
    w.put(QStringLiteral("id"), a.id);
    w.put(QStringLiteral("activityId"), a.activityId);
    w.put(QStringLiteral("resourceType"), toText(a.resourceType));
    w.put(QStringLiteral("resourceId"), a.resourceId);
    w.put(QStringLiteral("title"), a.title);
    w.put(QStringLiteral("url"), a.url);
    w.put(QStringLiteral("metadata"), a.metadata);
    w.put(QStringLiteral("createdAt"), a.createdAt);
    w.put(QStringLiteral("updatedAt"), a.updatedAt);
    return w.take();
}

}  // namespace corvanta::desktop
