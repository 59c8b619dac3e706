/*
 * Writes the dragged id of an activity or a group as a one-member JSON object, reads it back, and
 * picks the kind a drop is handled as. Both record types share one writer and one reader and
 * differ just in the member name. Failures come back as values with a description, never as a
 * partly filled record.
 */
#include "activities/activity_transfer.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

QByteArray oneMember(QLatin1StringView key, const QUuid& id) {
    // Written by hand so the bytes are exactly the one member, without spaces.
    return QByteArray("{\"") + QByteArray(key.data(), key.size()) + "\":\"" +
           uuidUpper(id).toLatin1() + "\"}";
}

std::expected<QUuid, TransferDecodeError> readMember(const std::optional<QByteArray>& bytes,
                                                     const std::optional<QString>& loadError,
                                                     QLatin1StringView key) {
    // A load error outranks the bytes, even if some came with it.
    if (loadError) {
        return std::unexpected(TransferDecodeError{*loadError});
    }
    QJsonParseError error{};
    // Absent bytes become an empty array, which fails to parse and so ends in the same error as
    // malformed text.
    const QJsonDocument document = QJsonDocument::fromJson(bytes.value_or(QByteArray()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::unexpected(TransferDecodeError{QStringLiteral("not a JSON object")});
    }
    const QJsonValue value = document.object().value(key);
    // An absent key yields an undefined value, so this one test covers both a missing member and
    // one of another type, such as a number.
    if (!value.isString()) {
        return std::unexpected(TransferDecodeError{QStringLiteral("missing ") + key});
    }
    const auto id = parseUuid(value.toString());
    if (!id) {
        return std::unexpected(TransferDecodeError{QStringLiteral("not a UUID text")});
    }
    return *id;
}

}  // namespace

QByteArray transferBytes(const ActivityTransfer& transfer) {
    return oneMember(QLatin1StringView("activityId"), transfer.activityId);
}

QByteArray transferBytes(const ActivityGroupTransfer& transfer) {
    return oneMember(QLatin1StringView("groupId"), transfer.groupId);
}

// The member name keeps the two kinds apart: the bytes of a group fail here with "missing
// activityId".
std::expected<ActivityTransfer, TransferDecodeError> decodeActivityTransfer(
    const std::optional<QByteArray>& bytes, const std::optional<QString>& loadError) {
    const auto id = readMember(bytes, loadError, QLatin1StringView("activityId"));
    if (!id) {
        return std::unexpected(id.error());
    }
    return ActivityTransfer{*id};
}

std::expected<ActivityGroupTransfer, TransferDecodeError> decodeActivityGroupTransfer(
    const std::optional<QByteArray>& bytes, const std::optional<QString>& loadError) {
    const auto id = readMember(bytes, loadError, QLatin1StringView("groupId"));
    if (!id) {
        return std::unexpected(id.error());
    }
    return ActivityGroupTransfer{*id};
}

std::optional<ActivityDropPayloadKind> resolveDropPayloadKind(ActivityDropKinds available,
                                                              ActivityDropKinds accepted) {
    using K = ActivityDropPayloadKind;
    // The order of this list sets the priority. With group and activity offered, and activity and
    // sidebarMessage accepted, group is skipped and activity is returned.
    for (const K kind : {K::group, K::activity, K::sidebarMessage, K::legacyMessage}) {
        if (available.contains(kind) && accepted.contains(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace corvanta::desktop
