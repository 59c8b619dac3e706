#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace corvanta::desktop {

// The anchor of an activity's reference to a conversation: the conversation's latest message
// when the link was made. Kept as JSON text in the resource's metadata.
struct ActivityThreadReferenceMetadata {
    QUuid anchorMessageId;

    friend bool operator==(const ActivityThreadReferenceMetadata&,
                           const ActivityThreadReferenceMetadata&) = default;
};

// {"anchor_message_id":"<UPPER-CASE UUID>"}, compact.
QString threadReferenceMetadataText(const ActivityThreadReferenceMetadata& metadata);
// The anchor of a JSON object whose "anchor_message_id" is a UUID string (either case; other
// members ignored); nothing for anything else, silently.
std::optional<ActivityThreadReferenceMetadata> threadReferenceMetadata(
    const std::optional<QString>& text);

}  // namespace corvanta::desktop
