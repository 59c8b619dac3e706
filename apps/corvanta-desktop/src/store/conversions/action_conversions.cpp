// The conversion of queued actions into rows of the core's action queue.

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "store/conversions/conversion_support.hpp"
#include "store/conversions/conversions.hpp"

namespace corvanta::desktop::Conversions {

using namespace detail;

namespace {

// Whether the value can be written as JSON as it is: a non-finite number cannot (the writer
// would silently turn it into null).
bool writable(const QJsonValue& value) {
    if (value.isDouble()) {
        return std::isfinite(value.toDouble());
    }
    // Arrays and objects are searched to any depth, so one infinite number in a nested list makes
    // the whole value unwritable. An empty array or object passes.
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(),
                           [](const QJsonValue& member) { return writable(member); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(),
                           [](const QJsonValue& member) { return writable(member); });
    }
    // Null, booleans and texts pass; undefined has no JSON form and does not.
    return !value.isUndefined();
}

}  // namespace

// Gives nothing when the payload cannot be written faithfully. This differs from encodeObject,
// which puts "{}" in its place: here the caller learns of the failure.
std::optional<std::string> actionPayloadJSON(const AnyMap& payload) {
    // This check has to precede the writing. Afterwards a NaN would already be null, and the text
    // would pass the read-back below.
    for (const AnyCodable& value : payload) {
        if (!writable(value.value())) {
            return std::nullopt;
        }
    }
    const QJsonObject object = writeAnyMap(payload);
    std::string text = compactJson(object);
    const auto back = parseJson(text);
    if (!back || !back->isObject()) {
        return std::nullopt;
    }
    return text;
}

// The payload is converted first, and an unwritable one means no row at all, so an action is never
// queued with a missing or altered payload.
std::optional<corvanta_core::ActionQueueEntry> coreActionQueueEntry(const Action& action) {
    auto payload = actionPayloadJSON(action.payload);
    if (!payload) {
        return std::nullopt;
    }
    corvanta_core::ActionQueueEntry row;
    row.id = coreId(action.id);
    row.action_type = toCoreText(toText(action.actionType));
    row.entity_type = toCoreText(action.entityType);
    row.entity_id = coreId(action.entityId);
    row.channel_id = coreId(action.channelId);
    row.connection_id = coreId(action.connectionId);
    row.payload = std::move(*payload);
    row.status = toCoreText(toText(action.status));
    row.retries = action.retries;
    row.max_retries = action.maxRetries;
    row.scheduled_for = seconds(action.scheduledFor);
    row.created_at = action.createdAt.secondsSince1970;
    row.updated_at = action.updatedAt.secondsSince1970;
    row.queue = toCoreText(action.queue);
    // The row carries no error text or class, whatever status the action has.
    row.last_error.reset();
    row.error_class.reset();
    return row;
}

}  // namespace corvanta::desktop::Conversions
