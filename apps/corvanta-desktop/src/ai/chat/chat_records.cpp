/*
 * Turns the chat's enums into fixed texts and back, and its citations and actions into JSON text
 * and back. Three constant tables pair each enum value with its text, and two lookup templates
 * read them, one in each direction. Encoding runs from a list through the matching toJson overload
 * into one array; decoding parses the text, passes each element to the matching FromJson function
 * and gives nothing at the first failure. The error factories join a kind with its sentence. No
 * state is kept between calls, so they need no order.
 */
#include "ai/chat/chat_records.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <array>
#include <utility>

namespace corvanta::desktop {

namespace {

// Compares the whole text with each row, so letter case and surrounding spaces count: "Mark_Done"
// finds no row and gives nothing.
template <typename E, std::size_t N>
std::optional<E> chatRecordsFromRaw(const std::array<std::pair<E, const char*>, N>& table,
                                    const QString& text) {
    for (const auto& [value, raw] : table) {
        if (text == QLatin1String(raw)) {
            return value;
        }
    }
    return std::nullopt;
}

// A value without a row gives a null text, not an error. A new enumerator therefore needs its row:
// an action of an unlisted kind would be written with an empty "kind", which chatActionFromJson
// refuses.
template <typename E, std::size_t N>
QString chatRecordsToRaw(const std::array<std::pair<E, const char*>, N>& table, E value) {
    for (const auto& [candidate, raw] : table) {
        if (candidate == value) {
            return QString::fromLatin1(raw);
        }
    }
    return {};
}

constexpr std::array<std::pair<CorvantaChatRole, const char*>, 2> kChatRoles{{
    {CorvantaChatRole::user, "user"},
    {CorvantaChatRole::assistant, "assistant"},
}};

// These texts are what stored actions hold as "kind". Changing one makes every stored array that
// uses the old text fail to decode as a whole. The count in the type has to match the rows, since
// a larger one compiles and adds a pair with a null text.
constexpr std::array<std::pair<CorvantaChatActionKind, const char*>, 6> kChatActionKinds{{
    {CorvantaChatActionKind::draftReply, "draft_reply"},
    {CorvantaChatActionKind::snooze, "snooze"},
    {CorvantaChatActionKind::markDone, "mark_done"},
    {CorvantaChatActionKind::reschedule, "reschedule"},
    {CorvantaChatActionKind::openContact, "open_contact"},
    {CorvantaChatActionKind::createTask, "create_task"},
}};

constexpr std::array<std::pair<CorvantaChatModelTier, const char*>, 4> kChatModelTiers{{
    {CorvantaChatModelTier::retrieval, "Local results"},
    {CorvantaChatModelTier::fast, "Fast"},
    {CorvantaChatModelTier::balanced, "Balanced"},
    {CorvantaChatModelTier::best, "Best"},
}};

// Fills the fields after construction because kind and message are inherited, not declared in
// CorvantaChatError itself.
CorvantaChatError makeChatError(CorvantaChatErrorKind kind, std::string message) {
    CorvantaChatError e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
}

// Every member required and text.
std::optional<QString> chatRecordsTextMember(const QJsonObject& object, const char* name) {
    const auto it = object.constFind(QLatin1String(name));
    // A number or null is refused, not converted: "title":3 gives nothing, while "title":"" is
    // present and gives an empty text.
    if (it == object.constEnd() || !it->isString()) {
        return std::nullopt;
    }
    return it->toString();
}

// T appears only in the result, so callers name it; Decode is deduced and has to return an
// optional.
template <typename T, typename Decode>
std::optional<QList<T>> chatRecordsDecodeArray(const QString& text, Decode decode) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // An empty text is a parse error and gives nothing, unlike "[]", which gives an empty list.
    // "{}" parses, but is no array.
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    QList<T> out;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject()) {
            return std::nullopt;
        }
        auto item = decode(value.toObject());
        // One element that fails discards those already gathered: two good items and a bad third
        // give nothing, not a list of two.
        if (!item) {
            return std::nullopt;
        }
        out.append(std::move(*item));
    }
    return out;
}

template <typename T>
QString chatRecordsEncodeArray(const QList<T>& items) {
    QJsonArray array;
    for (const T& item : items) {
        array.append(toJson(item));
    }
    // The document is written as UTF-8 bytes, so reading them as Latin-1 would garble a title such
    // as "Ünïcode".
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

}  // namespace

QString toText(CorvantaChatRole role) {
    return chatRecordsToRaw(kChatRoles, role);
}
std::optional<CorvantaChatRole> chatRoleFromText(const QString& text) {
    return chatRecordsFromRaw(kChatRoles, text);
}
QString toText(CorvantaChatActionKind kind) {
    return chatRecordsToRaw(kChatActionKinds, kind);
}
std::optional<CorvantaChatActionKind> chatActionKindFromText(const QString& text) {
    return chatRecordsFromRaw(kChatActionKinds, text);
}
QString toText(CorvantaChatModelTier tier) {
    return chatRecordsToRaw(kChatModelTiers, tier);
}
std::optional<CorvantaChatModelTier> chatModelTierFromText(const QString& text) {
    return chatRecordsFromRaw(kChatModelTiers, text);
}

corvanta_base::error::Format error_format(CorvantaChatErrorKind kind) noexcept {
    // Without a default branch, a compiler that warns about unhandled enumerators points here when
    // a kind is added.
    switch (kind) {
        case CorvantaChatErrorKind::storageUnavailable:
        case CorvantaChatErrorKind::modelUnavailable:
        case CorvantaChatErrorKind::core:
            break;
    }
    return corvanta_base::error::kPlain;
}

CorvantaChatError CorvantaChatError::storageUnavailable() {
    return makeChatError(CorvantaChatErrorKind::storageUnavailable,
                         "Your local Corvanta data is not ready yet.");
}
CorvantaChatError CorvantaChatError::modelUnavailable() {
    return makeChatError(CorvantaChatErrorKind::modelUnavailable,
                         "The on-device model is not available.");
}
CorvantaChatError CorvantaChatError::core(const std::string& text) {
    return makeChatError(CorvantaChatErrorKind::core, text);
}

QString CorvantaChatCitation::identity() const {
    return entityType + u':' + entityId;
}

// The kind comes first so that two proposals on one item stay apart: "draft_reply:thread:t1" and
// "snooze:thread:t1". chatProposedActions drops repeats by this text.
QString CorvantaChatAction::identity() const {
    return toText(kind) + u':' + entityType + u':' + entityId;
}

QJsonObject toJson(const CorvantaChatCitation& citation) {
    return QJsonObject{{QStringLiteral("marker"), citation.marker},
                       {QStringLiteral("entityType"), citation.entityType},
                       {QStringLiteral("entityId"), citation.entityId},
                       {QStringLiteral("title"), citation.title}};
}

QJsonObject toJson(const CorvantaChatAction& action) {
    // Storing the text and not the enum's number keeps old actions readable when the enumerators
    // are reordered.
    return QJsonObject{{QStringLiteral("kind"), toText(action.kind)},
                       {QStringLiteral("entityType"), action.entityType},
                       {QStringLiteral("entityId"), action.entityId},
                       {QStringLiteral("title"), action.title}};
}

std::optional<CorvantaChatCitation> chatCitationFromJson(const QJsonObject& object) {
    auto marker = chatRecordsTextMember(object, "marker");
    auto entityType = chatRecordsTextMember(object, "entityType");
    auto entityId = chatRecordsTextMember(object, "entityId");
    auto title = chatRecordsTextMember(object, "title");
    if (!marker || !entityType || !entityId || !title) {
        return std::nullopt;
    }
    // The values are matched to the fields by position. All four are texts, so a swapped pair
    // would still compile.
    return CorvantaChatCitation{*marker, *entityType, *entityId, *title};
}

std::optional<CorvantaChatAction> chatActionFromJson(const QJsonObject& object) {
    auto kindText = chatRecordsTextMember(object, "kind");
    auto entityType = chatRecordsTextMember(object, "entityType");
    auto entityId = chatRecordsTextMember(object, "entityId");
    auto title = chatRecordsTextMember(object, "title");
    if (!kindText || !entityType || !entityId || !title) {
        return std::nullopt;
    }
    auto kind = chatActionKindFromText(*kindText);
    // A kind can be text and still be unknown: "archive" passes the check above and is refused
    // here.
    if (!kind) {
        return std::nullopt;
    }
    return CorvantaChatAction{*kind, *entityType, *entityId, *title};
}

QString encodeChatCitations(const QList<CorvantaChatCitation>& citations) {
    return chatRecordsEncodeArray(citations);
}
QString encodeChatActions(const QList<CorvantaChatAction>& actions) {
    return chatRecordsEncodeArray(actions);
}
std::optional<QList<CorvantaChatCitation>> decodeChatCitations(const QString& text) {
    return chatRecordsDecodeArray<CorvantaChatCitation>(text, chatCitationFromJson);
}
std::optional<QList<CorvantaChatAction>> decodeChatActions(const QString& text) {
    return chatRecordsDecodeArray<CorvantaChatAction>(text, chatActionFromJson);
}

}  // namespace corvanta::desktop
