/*
 * Decides which kind of payload a drag carries, drives the hover indicators and hands the dropped
 * ids to callbacks. `DropInfo` answers what is offered; the delegates for mixed content narrow
 * that to one kind with `resolveDropPayloadKind`, so validation, hover and drop follow the same
 * choice. Dropping ends in the `deliver...` helpers or the whole-message branch, which queue one
 * call per payload and return before anything is decoded. A true result therefore means that
 * payloads were present, not that they could be read.
 */
#include "activities/drop_engine.hpp"

#include <QMetaObject>
#include <QObject>
#include <cmath>

#include "records/message_drag_payload.hpp"

namespace corvanta::desktop {
namespace {

using Kind = ActivityDropPayloadKind;

const QString kActivityType = QString(activityContentType);
const QString kGroupType = QString(activityGroupContentType);
const QString kMessageType = QString(messageContentType);
const QString kPlainText = QStringLiteral("text/plain");

bool isCustomType(QStringView type) {
    return type == kActivityType || type == kGroupType || type == kMessageType;
}

// Runs `work` on `context`'s thread after the current call returns.
template <class Work>
void deliverLater(QObject* context, Work work) {
    // A null context drops the work. Qt also discards a queued call when its context is destroyed
    // before the call runs, so callbacks tied to that object's lifetime are not reached
    // afterwards.
    if (context) {
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
    }
}

// Each `deliver...` answers whether the drop had items for its callback (false without one).
bool deliverActivities(const DropInfo& info, QObject* context,
                       const std::function<void(const QUuid&)>& onDrop) {
    const QList<QByteArray> items = info.payloads(kActivityType);
    if (!onDrop || items.isEmpty()) {
        return false;
    }
    for (const QByteArray& bytes : items) {
        // The bytes and the callback are captured by value, because the `DropInfo` and the
        // delegate may be gone when the queued call runs.
        deliverLater(context, [bytes, onDrop] {
            // A payload that does not decode is skipped silently; the others have their own queued
            // calls and are unaffected.
            if (const auto transfer = decodeActivityTransfer(bytes); transfer && onDrop) {
                onDrop(transfer->activityId);
            }
        });
    }
    return true;
}

bool deliverGroups(const DropInfo& info, QObject* context, ReorderDropPlacement placement,
                   const std::function<void(const QUuid&, ReorderDropPlacement)>& onDrop) {
    const QList<QByteArray> items = info.payloads(kGroupType);
    if (!onDrop || items.isEmpty()) {
        return false;
    }
    for (const QByteArray& bytes : items) {
        // `placement` is fixed at the moment of the drop, so later pointer movement cannot change
        // where the group lands.
        deliverLater(context, [bytes, placement, onDrop] {
            if (const auto transfer = decodeActivityGroupTransfer(bytes); transfer && onDrop) {
                onDrop(transfer->groupId, placement);
            }
        });
    }
    return true;
}

// Each plain-text item read as the sidebar's message payload; anything else calls nothing.
bool deliverMessages(const DropInfo& info, QObject* context,
                     const std::function<void(const QStringList&)>& onThreads,
                     const std::function<void(const QList<QUuid>&)>& onMessageIds) {
    const QList<QByteArray> items = info.payloads(kPlainText);
    if (items.isEmpty()) {
        return false;
    }
    for (const QByteArray& bytes : items) {
        // The limit applies to each item: exactly 65536 bytes still passes, a larger item is
        // skipped and the rest go out. The drop answers true even when every item was skipped.
        if (bytes.size() > DropInfo::maxPlainTextBytes) {
            continue;
        }
        deliverLater(context, [bytes, onThreads, onMessageIds] {
            const auto payload = decodeSidebarMessageDrag(bytes);
            if (!payload) {
                return;
            }
            // Message ids and conversation ids go to different callbacks, and a payload whose
            // callback is unset is ignored.
            if (payload->kind == SidebarMessageDragPayload::Kind::messages) {
                if (onMessageIds) {
                    onMessageIds(payload->messageUUIDs());
                }
            } else if (onThreads) {
                onThreads(payload->ids);
            }
        });
    }
    return true;
}

}  // namespace

// ---- DropInfo

const QStringList& DropInfo::plainTextTypes() {
    // The order matters to `payloads`, which takes the first match: an item with both forms yields
    // the one that names its charset.
    static const QStringList types{QStringLiteral("text/plain;charset=utf-8"), kPlainText};
    return types;
}

DropInfo DropInfo::single(Item data, QPointF location, bool fromThisProcess) {
    DropInfo info;
    info.items.push_back(std::move(data));
    info.location = location;
    info.fromThisProcess = fromThisProcess;
    return info;
}

bool DropInfo::hasItemsConforming(QStringView type) const {
    // The application's own types look absent when the drag came from elsewhere. `payloads`
    // repeats this test, so a type refused on hover yields no bytes on drop either.
    if (isCustomType(type) && !fromThisProcess) {
        return false;
    }
    // Only the presence of a key is tested, never its bytes, since these are empty during a hover.
    for (const Item& item : items) {
        if (type == kPlainText) {
            for (const QString& t : plainTextTypes()) {
                if (item.contains(t)) {
                    return true;
                }
            }
        } else if (item.contains(type.toString())) {
            return true;
        }
    }
    return false;
}

QList<QByteArray> DropInfo::payloads(QStringView type) const {
    QList<QByteArray> out;
    if (isCustomType(type) && !fromThisProcess) {
        return out;
    }
    for (const Item& item : items) {
        if (type == kPlainText) {
            for (const QString& t : plainTextTypes()) {
                if (const auto it = item.constFind(t); it != item.cend()) {
                    out.push_back(*it);
                    // Stops at the first form found, so an item offering both plain-text types is
                    // delivered once, not twice.
                    break;
                }
            }
        } else if (const auto it = item.constFind(type.toString()); it != item.cend()) {
            out.push_back(*it);
        }
    }
    return out;
}

// Several kinds can be present at once, for example when an item carries its own type and plain
// text as well. Choosing among them is left to `resolveDropPayloadKind`.
ActivityDropKinds DropInfo::offeredKinds(bool withLegacyMessage) const {
    ActivityDropKinds kinds;
    if (hasItemsConforming(kGroupType)) {
        kinds.insert(Kind::group);
    }
    if (hasItemsConforming(kActivityType)) {
        kinds.insert(Kind::activity);
    }
    if (hasItemsConforming(kPlainText)) {
        kinds.insert(Kind::sidebarMessage);
    }
    if (withLegacyMessage && hasItemsConforming(kMessageType)) {
        kinds.insert(Kind::legacyMessage);
    }
    return kinds;
}

ReorderDropPlacement dropPlacement(double y, double midpoint) {
    return y < midpoint ? ReorderDropPlacement::before : ReorderDropPlacement::after;
}

// ---- ActivityTransferDropDelegate

bool ActivityTransferDropDelegate::validateDrop(const DropInfo& info) const {
    return info.hasItemsConforming(kActivityType);
}

void ActivityTransferDropDelegate::dropEntered(const DropInfo& /*info*/) const {
    if (onTargetChange) {
        onTargetChange(true);
    }
}

void ActivityTransferDropDelegate::dropExited(const DropInfo& /*info*/) const {
    if (onTargetChange) {
        onTargetChange(false);
    }
}

bool ActivityTransferDropDelegate::performDrop(const DropInfo& info, QObject* context) const {
    if (onTargetChange) {
        // The highlight is cleared before delivery and whatever its outcome, so a drop without
        // usable items does not leave the zone lit.
        onTargetChange(false);
    }
    return deliverActivities(info, context, onDrop);
}

// ---- ActivityGroupTransferDropDelegate

bool ActivityGroupTransferDropDelegate::validateDrop(const DropInfo& info) const {
    return info.hasItemsConforming(kGroupType);
}

void ActivityGroupTransferDropDelegate::dropEntered(const DropInfo& info) const {
    if (onTargetChange) {
        onTargetChange(dropPlacement(info.location.y(), midpoint));
    }
}

DropProposal ActivityGroupTransferDropDelegate::dropUpdated(const DropInfo& info) const {
    // Entering and moving report the same thing, so the line follows the pointer as it crosses
    // `midpoint`. The callback runs on each update, even when the side is unchanged.
    dropEntered(info);
    return DropProposal::move;
}

void ActivityGroupTransferDropDelegate::dropExited(const DropInfo& /*info*/) const {
    if (onTargetChange) {
        onTargetChange(std::nullopt);
    }
}

bool ActivityGroupTransferDropDelegate::performDrop(const DropInfo& info, QObject* context) const {
    // Worked out again from the drop's own location instead of remembered from the last hover, as
    // the delegate keeps no hover state.
    const ReorderDropPlacement placement = dropPlacement(info.location.y(), midpoint);
    if (onTargetChange) {
        onTargetChange(std::nullopt);
    }
    return deliverGroups(info, context, placement, onDrop);
}

// ---- SidebarActivityTargetDropDelegate

std::optional<ActivityDropPayloadKind> SidebarActivityTargetDropDelegate::payloadKind(
    const DropInfo& info) const {
    // Plain text is accepted by every zone; groups and activities depend on what the zone says at
    // that moment, since this set is rebuilt on each call.
    ActivityDropKinds accepted{Kind::sidebarMessage};
    if (drops.takesGroups()) {
        accepted.insert(Kind::group);
    }
    if (drops.takesActivities()) {
        accepted.insert(Kind::activity);
    }
    return resolveDropPayloadKind(info.offeredKinds(false), accepted);
}

bool SidebarActivityTargetDropDelegate::validateDrop(const DropInfo& info) const {
    return payloadKind(info).has_value();
}

void SidebarActivityTargetDropDelegate::updateDropTargets(const DropInfo& info) const {
    const auto kind = payloadKind(info);
    // The insertion line and the lit zone exclude each other: each branch turns one off before
    // setting the other. Without an acceptable kind both end up off, because the comparison with
    // an empty optional is false.
    if (kind == Kind::group) {
        highlight.showContentTarget(false);
        highlight.showGroupLine(dropPlacement(info.location.y(), midpoint));
        return;
    }
    highlight.showGroupLine(std::nullopt);
    highlight.showContentTarget(kind.has_value());
}

void SidebarActivityTargetDropDelegate::dropEntered(const DropInfo& info) const {
    updateDropTargets(info);
}

DropProposal SidebarActivityTargetDropDelegate::dropUpdated(const DropInfo& info) const {
    updateDropTargets(info);
    // `legacyMessage` stands in for "no kind" here. It cannot be a real result, being neither
    // offered by `offeredKinds(false)` nor accepted by `payloadKind`, so that case gives `none`.
    switch (payloadKind(info).value_or(Kind::legacyMessage)) {
        case Kind::group:
        case Kind::activity:
            return DropProposal::move;
        case Kind::sidebarMessage:
            return DropProposal::copy;
        case Kind::legacyMessage:
            break;
    }
    return DropProposal::none;
}

void SidebarActivityTargetDropDelegate::dropExited(const DropInfo& /*info*/) const {
    highlight.showGroupLine(std::nullopt);
    highlight.showContentTarget(false);
}

bool SidebarActivityTargetDropDelegate::performDrop(const DropInfo& info, QObject* context) const {
    const auto kind = payloadKind(info);
    const ReorderDropPlacement placement = dropPlacement(info.location.y(), midpoint);
    // Both indicators go off before the kind is checked, so a refused drop clears them too.
    dropExited(info);
    if (!kind) {
        return false;
    }
    // The queued calls capture the zone's address, not this delegate, so the delegate may be a
    // temporary while the zone must still exist when they run.
    SidebarZoneDrops* const to = &drops;
    switch (*kind) {
        case Kind::group:
            return deliverGroups(
                info, context, placement,
                [to](const QUuid& id, ReorderDropPlacement at) { to->dropGroup(id, at); });
        case Kind::activity:
            return deliverActivities(info, context,
                                     [to](const QUuid& id) { to->dropActivity(id); });
        case Kind::sidebarMessage:
            return deliverMessages(
                info, context, [to](const QStringList& ids) { to->dropThreads(ids); },
                [to](const QList<QUuid>& ids) { to->dropMessageIds(ids); });
        case Kind::legacyMessage:
            break;
    }
    return false;
}

// ---- ActivityDropDelegate

std::optional<ActivityDropPayloadKind> ActivityDropDelegate::payloadKind(
    const DropInfo& info) const {
    // An activity is accepted only with a callback to take it. Otherwise an activity drag that
    // also carries plain text can still be taken as a sidebar message.
    ActivityDropKinds accepted{Kind::sidebarMessage, Kind::legacyMessage};
    if (onDropActivity) {
        accepted.insert(Kind::activity);
    }
    return resolveDropPayloadKind(info.offeredKinds(true), accepted);
}

bool ActivityDropDelegate::validateDrop(const DropInfo& info) const {
    return payloadKind(info).has_value();
}

bool ActivityDropDelegate::performDrop(const DropInfo& info, QObject* context) const {
    const auto kind = payloadKind(info);
    if (!kind) {
        return false;
    }
    switch (*kind) {
        case Kind::activity:
            return deliverActivities(info, context, onDropActivity);
        case Kind::sidebarMessage:
            // Either callback may be unset: the drop still answers true, and a payload meant for
            // the missing one does nothing.
            return deliverMessages(info, context, onDropThreads, onDropMessageIds);
        case Kind::legacyMessage: {
            const QList<QByteArray> messages = info.payloads(kMessageType);
            if (messages.isEmpty()) {
                return false;
            }
            for (const QByteArray& bytes : messages) {
                // The callbacks are copied into the queued call under new names, so it does not
                // depend on this delegate still existing.
                deliverLater(context, [bytes, onIds = onDropMessageIds, logLine = log] {
                    const auto message = readMessageDragBytes(bytes);
                    if (!message) {
                        // The failure is known only after the drop was answered with true, so the
                        // log is the only place it is reported.
                        if (logLine) {
                            logLine(QStringLiteral("Failed to load Message: ") +
                                    message.error().message);
                        }
                        return;
                    }
                    if (onIds) {
                        // Sent as a list of one per message: three dropped messages give three
                        // calls, not one call with three ids.
                        onIds({message->id});
                    }
                });
            }
            return true;
        }
        // `payloadKind` does not put groups among the accepted kinds; the case is listed so that
        // the switch names each kind.
        case Kind::group:
            break;
    }
    return false;
}

}  // namespace corvanta::desktop
