#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

#include "models/message.hpp"

class QMimeData;
class QObject;

namespace corvanta::desktop {

// The drag-and-drop form of dragged conversations or messages, shared by every drag source and
// drop target of the application. Its text form is UTF-8
// "corvanta-sidebar-message-v1:" + Base64(JSON {"kind": ..., "ids": [...]}); whole messages
// travel beside it as their JSON form under "com.corvanta.message".
struct SidebarMessageDragPayload {
    enum class Kind { threads, messages };

    Kind kind = Kind::threads;
    QStringList ids;

    // The text form's prefix (28 characters; "v1" is the format's version).
    static constexpr QLatin1StringView prefix{"corvanta-sidebar-message-v1:"};
    // The custom data type of a whole message.
    static constexpr QLatin1StringView messageMimeType{"com.corvanta.message"};
    // The plain-text types the text form is written under and read from, in order of preference.
    static constexpr QLatin1StringView textMimeType{"text/plain;charset=utf-8"};
    static constexpr QLatin1StringView plainTextMimeType{"text/plain"};

    // Limits on what another application may hand us: bytes of the text form and identifiers.
    static constexpr qsizetype maxTextBytes = 64 * 1024;
    static constexpr qsizetype maxIds = 1000;

    // The dragged identifiers: the whole selection in ascending text order when it holds the
    // item under the pointer, else that item alone.
    static QStringList draggedIDs(const QString& itemId, const QSet<QString>& selection);
    // Without empty texts and repeats, the first occurrence kept, order unchanged.
    static QStringList normalizedIDs(const QStringList& ids);

    // For `messages` the identifiers that parse as UUIDs, in order; empty for `threads`.
    [[nodiscard]] QList<QUuid> messageUUIDs() const;

    // The UTF-8 text form; the identifiers are written as given.
    [[nodiscard]] QByteArray textForm() const;

    friend bool operator==(const SidebarMessageDragPayload&,
                           const SidebarMessageDragPayload&) = default;
};

QString toText(SidebarMessageDragPayload::Kind kind);

// Why a drop was refused: a malformed text form, or the error the data source reported.
struct SidebarMessageDragError {
    enum class Kind { invalidPayload, loadFailed };
    Kind kind = Kind::invalidPayload;
    // For `loadFailed`: the source's own description.
    QString loadError;

    // "The dropped item is not a Corvanta message." for a bad payload.
    [[nodiscard]] QString userDescription() const;
    // As written into logs: "invalidPayload", or the load error unchanged.
    [[nodiscard]] QString logDescription() const;

    friend bool operator==(const SidebarMessageDragError&,
                           const SidebarMessageDragError&) = default;
};

using SidebarMessageDragResult = std::expected<SidebarMessageDragPayload, SidebarMessageDragError>;

// The strict reader of the text form: an exact prefix, strict Base64 (padding required, no white
// space), a JSON object with a known "kind" and an "ids" array of strings (other keys ignored),
// identifiers normalised and at least one left, and for `messages` every identifier a canonical
// hyphenated UUID (one bad identifier refuses the whole payload). Over `maxTextBytes` or
// `maxIds` identifiers is refused too. A load error passes through unchanged.
SidebarMessageDragResult decodeSidebarMessageDrag(const std::optional<QByteArray>& bytes,
                                                  const std::optional<QString>& loadError = {});

// The text form of the drag data (the UTF-8 plain-text type first, then "text/plain"); none
// when the data holds neither.
std::optional<QByteArray> sidebarMessageDragText(const QMimeData& data);

// A whole message's bytes under "com.corvanta.message" and their reader (the records' JSON form,
// dates as seconds since 2001, the same coder both ways).
QByteArray messageDragBytes(const Message& message);
JsonResult<Message> readMessageDragBytes(const QByteArray& bytes);

// The drag data: with a message its bytes under "com.corvanta.message" first, then the text form
// of (kind, ids) under both plain-text types. The caller owns the result.
QMimeData* makeSidebarMessageDragData(const std::optional<Message>& message,
                                      SidebarMessageDragPayload::Kind kind, const QStringList& ids);

// A drop target for the text form (the sidebar's "To-Dos & Reminders" row and the activity
// lists). The view reports hover and the drop; results reach the callbacks after a queued hop
// to `context`'s thread, never inside `performDrop`.
struct SidebarMessageDropDelegate {
    std::function<void(const QStringList&)> onDropThreads;
    std::function<void(const QList<QUuid>&)> onDropMessageIds;
    std::function<void(bool)> onTargetChange;
    // The log line of a refused drop: "[Sidebar] message drop decode failed: <description>".
    std::function<void(const QString&)> log;

    // A drop is accepted exactly when it offers a plain-text type.
    [[nodiscard]] static bool validateDrop(const QStringList& formats);
    void dropEntered() const;
    void dropExited() const;
    // Clears the hover, then decodes the text form (absent: no plain-text item, answers false)
    // and delivers the result on `context`'s thread; answers true before that.
    bool performDrop(const std::optional<QByteArray>& text, QObject* context,
                     const std::optional<QString>& loadError = {}) const;
};

}  // namespace corvanta::desktop
