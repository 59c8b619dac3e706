/*
 * Carries messages through drag and drop. The drag side writes a kind and identifiers as a prefix
 * followed by Base64 of JSON, and offers that text under two MIME types, with the full message
 * under a third when there is one. The drop side decodes the text strictly and hands the result to
 * the delegate's callbacks through the event loop of a context object. A payload is accepted whole
 * or refused, so a drop callback gets at least one identifier.
 */
#include "records/message_drag_payload.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QMimeData>
#include <QStringDecoder>
#include <algorithm>

#include "models/strict_base64.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

// Writing and reading share this coder, since dates and keys must have the same form in both
// directions.
constexpr JsonCoder kMessageDragCoder{DateForm::secondsSince2001, KeyForm::exact};

std::unexpected<SidebarMessageDragError> invalid() {
    return std::unexpected(SidebarMessageDragError{});
}

std::optional<SidebarMessageDragPayload::Kind> kindFromText(const QString& text) {
    if (text == u"threads") {
        return SidebarMessageDragPayload::Kind::threads;
    }
    if (text == u"messages") {
        return SidebarMessageDragPayload::Kind::messages;
    }
    return std::nullopt;
}

}  // namespace

QString toText(SidebarMessageDragPayload::Kind kind) {
    return kind == SidebarMessageDragPayload::Kind::threads ? QStringLiteral("threads")
                                                            : QStringLiteral("messages");
}

QStringList SidebarMessageDragPayload::draggedIDs(const QString& itemId,
                                                  const QSet<QString>& selection) {
    // Dragging an item outside the selection takes that item alone and ignores the selection.
    if (!selection.contains(itemId)) {
        return {itemId};
    }
    // A QSet iterates in no fixed order, so without the sort the same selection could give
    // different texts.
    QStringList ids(selection.begin(), selection.end());
    // Plain code-unit order, independent of the locale.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Keeps the first of equal identifiers, in input order. Equality is by exact text, so identifiers
// that differ only in case both stay.
QStringList SidebarMessageDragPayload::normalizedIDs(const QStringList& ids) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (id.isEmpty() || seen.contains(id)) {
            continue;
        }
        seen.insert(id);
        out.append(id);
    }
    return out;
}

// Empty for a thread payload. Identifiers that do not parse are left out, which matters only for
// payloads built directly, because decoding has already refused such ones.
QList<QUuid> SidebarMessageDragPayload::messageUUIDs() const {
    QList<QUuid> out;
    if (kind != Kind::messages) {
        return out;
    }
    for (const QString& id : ids) {
        if (const std::optional<QUuid> uuid = parseUuid(QStringView(id))) {
            out.append(*uuid);
        }
    }
    return out;
}

// The object is put together by hand because QJsonObject sorts its keys and would write "ids"
// first. The two kind texts need no escaping, and QJsonDocument escapes the identifiers.
QByteArray SidebarMessageDragPayload::textForm() const {
    // "kind" first, as the platform encoders of the other side write it; readers take either.
    const QByteArray json =
        QByteArrayLiteral("{\"kind\":\"") + toText(kind).toLatin1() +
        QByteArrayLiteral("\",\"ids\":") +
        QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact) + '}';
    return QByteArray(prefix.data(), prefix.size()) + json.toBase64();
}

QString SidebarMessageDragError::userDescription() const {
    if (kind == Kind::loadFailed) {
        return loadError;
    }
    return QStringLiteral("The dropped item is not a Corvanta message.");
}

QString SidebarMessageDragError::logDescription() const {
    if (kind == Kind::loadFailed) {
        return loadError;
    }
    return QStringLiteral("invalidPayload");
}

// Each check rests on the one before: size, UTF-8, prefix, Base64, JSON shape, kind, count,
// identifiers. A load error wins even when bytes are present.
SidebarMessageDragResult decodeSidebarMessageDrag(const std::optional<QByteArray>& bytes,
                                                  const std::optional<QString>& loadError) {
    if (loadError) {
        return std::unexpected(
            SidebarMessageDragError{SidebarMessageDragError::Kind::loadFailed, *loadError});
    }
    // The size is tested before decoding, so an oversized drop costs no further work.
    if (!bytes || bytes->size() > SidebarMessageDragPayload::maxTextBytes) {
        return invalid();
    }
    // Stateless makes a sequence cut off at the end an error at once, instead of holding it back
    // for a further call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*bytes);
    if (utf8.hasError()) {
        return invalid();
    }
    const QLatin1StringView prefix = SidebarMessageDragPayload::prefix;
    if (!text.startsWith(prefix, Qt::CaseSensitive)) {
        return invalid();
    }
    const std::optional<QByteArray> json = decodeStrictBase64(text.mid(prefix.size()));
    if (!json) {
        return invalid();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return invalid();
    }
    const QJsonObject object = document.object();
    const QJsonValue kindValue = object.value(QStringLiteral("kind"));
    const QJsonValue idsValue = object.value(QStringLiteral("ids"));
    if (!kindValue.isString() || !idsValue.isArray()) {
        return invalid();
    }
    const std::optional<SidebarMessageDragPayload::Kind> kind = kindFromText(kindValue.toString());
    const QJsonArray idsArray = idsValue.toArray();
    // The limit counts the array as received, before repeats and empty strings are removed.
    if (!kind || idsArray.size() > SidebarMessageDragPayload::maxIds) {
        return invalid();
    }
    QStringList ids;
    ids.reserve(idsArray.size());
    for (const QJsonValue& id : idsArray) {
        if (!id.isString()) {
            return invalid();
        }
        ids.append(id.toString());
    }
    ids = SidebarMessageDragPayload::normalizedIDs(ids);
    // Reached by an empty array and also by one that holds only empty strings.
    if (ids.isEmpty()) {
        return invalid();
    }
    // One identifier that is no UUID refuses the whole message payload; thread identifiers may be
    // any non-empty text.
    if (*kind == SidebarMessageDragPayload::Kind::messages &&
        !std::all_of(ids.begin(), ids.end(),
                     [](const QString& id) { return parseUuid(QStringView(id)).has_value(); })) {
        return invalid();
    }
    return SidebarMessageDragPayload{*kind, ids};
}

// The dedicated type is tried before plain text. The first format present is returned even if its
// data is empty.
std::optional<QByteArray> sidebarMessageDragText(const QMimeData& data) {
    for (const QLatin1StringView type :
         {SidebarMessageDragPayload::textMimeType, SidebarMessageDragPayload::plainTextMimeType}) {
        const QString format(type);
        if (data.hasFormat(format)) {
            return data.data(format);
        }
    }
    return std::nullopt;
}

QByteArray messageDragBytes(const Message& message) {
    return QJsonDocument(writeMessage(message, kMessageDragCoder)).toJson(QJsonDocument::Compact);
}

JsonResult<Message> readMessageDragBytes(const QByteArray& bytes) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return std::unexpected(JsonError{QStringLiteral("not a JSON object")});
    }
    return readMessage(document.object(), kMessageDragCoder);
}

// The new object has no parent, so the caller must delete it or pass on its ownership, for
// instance to a QDrag.
QMimeData* makeSidebarMessageDragData(const std::optional<Message>& message,
                                      SidebarMessageDragPayload::Kind kind,
                                      const QStringList& ids) {
    auto* data = new QMimeData();
    if (message) {
        data->setData(QString(SidebarMessageDragPayload::messageMimeType),
                      messageDragBytes(*message));
    }
    // The identifiers are written as given; empty ones and repeats are dropped only on decoding.
    const QByteArray text = SidebarMessageDragPayload{kind, ids}.textForm();
    data->setData(QString(SidebarMessageDragPayload::textMimeType), text);
    data->setData(QString(SidebarMessageDragPayload::plainTextMimeType), text);
    return data;
}

// Looks at format names only, so unrelated plain text passes here and is refused when the drop is
// decoded.
bool SidebarMessageDropDelegate::validateDrop(const QStringList& formats) {
    return formats.contains(QString(SidebarMessageDragPayload::textMimeType)) ||
           formats.contains(QString(SidebarMessageDragPayload::plainTextMimeType));
}

void SidebarMessageDropDelegate::dropEntered() const {
    if (onTargetChange) {
        onTargetChange(true);
    }
}

void SidebarMessageDropDelegate::dropExited() const {
    if (onTargetChange) {
        onTargetChange(false);
    }
}

bool SidebarMessageDropDelegate::performDrop(const std::optional<QByteArray>& text,
                                             QObject* context,
                                             const std::optional<QString>& loadError) const {
    // Comes first so that `onTargetChange` gets its false on every path, including the early
    // return below.
    dropExited();
    // With neither text nor error there is nothing to decode or log. An error alone goes on, so
    // that it reaches the log.
    if (!text && !loadError) {
        return false;
    }
    SidebarMessageDragResult result = decodeSidebarMessageDrag(text, loadError);
    // The queued call runs after this method has returned, even on the context's own thread. The
    // lambda holds copies of the delegate and the result, so neither has to outlive this call; if
    // the context is destroyed first, the call is dropped.
    QMetaObject::invokeMethod(
        context,
        [delegate = *this, result = std::move(result)] {
            if (!result) {
                if (delegate.log) {
                    delegate.log(QStringLiteral("[Sidebar] message drop decode failed: ") +
                                 result.error().logDescription());
                }
                return;
            }
            if (result->kind == SidebarMessageDragPayload::Kind::messages) {
                if (delegate.onDropMessageIds) {
                    delegate.onDropMessageIds(result->messageUUIDs());
                }
            } else if (delegate.onDropThreads) {
                delegate.onDropThreads(result->ids);
            }
        },
        Qt::QueuedConnection);
    // True means that the drop was taken up, not that it decoded; a refused payload shows only in
    // the later log call.
    return true;
}

}  // namespace corvanta::desktop
