#pragma once

// The plain value records of the chat over local data: conversations and their messages, the
// citations and proposed actions attached to an answer, the on-device model's status and the
// invitations to connect more kinds of data. Citations and actions have a JSON form, stored
// inside the account database's chat messages.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <expected>
#include <optional>

#include "base/error.hpp"

namespace corvanta::desktop {

enum class CorvantaChatRole { user, assistant };
// "user", "assistant"; also the JSON and the stored form.
QString toText(CorvantaChatRole role);
// Exact, case-sensitive match; nothing for any other text.
std::optional<CorvantaChatRole> chatRoleFromText(const QString& text);

enum class CorvantaChatActionKind {
    draftReply,
    snooze,
    markDone,
    reschedule,
    openContact,
    createTask
};
// "draft_reply", "snooze", "mark_done", "reschedule", "open_contact", "create_task".
QString toText(CorvantaChatActionKind kind);
std::optional<CorvantaChatActionKind> chatActionKindFromText(const QString& text);

enum class CorvantaChatModelTier { retrieval, fast, balanced, best };
// "Local results", "Fast", "Balanced", "Best"; never written as JSON.
QString toText(CorvantaChatModelTier tier);
std::optional<CorvantaChatModelTier> chatModelTierFromText(const QString& text);

// Errors raised by the chat client itself, plus `core` carrying a core storage or engine error's
// own text unchanged in `message`.
enum class CorvantaChatErrorKind { storageUnavailable, modelUnavailable, core };
[[nodiscard]] corvanta_base::error::Format error_format(CorvantaChatErrorKind kind) noexcept;

struct CorvantaChatError : corvanta_base::error::Error<CorvantaChatErrorKind> {
    [[nodiscard]] QString description() const { return QString::fromStdString(display()); }
    // "Your local Corvanta data is not ready yet."
    [[nodiscard]] static CorvantaChatError storageUnavailable();
    // "The on-device model is not available."
    [[nodiscard]] static CorvantaChatError modelUnavailable();
    [[nodiscard]] static CorvantaChatError core(const std::string& text);
};

template <typename T = void>
using ChatResult = std::expected<T, CorvantaChatError>;

// One retrieved source an answer rests on. Identity: entityType ":" entityId.
struct CorvantaChatCitation {
    QString marker;
    QString entityType;
    QString entityId;
    QString title;

    [[nodiscard]] QString identity() const;
    friend bool operator==(const CorvantaChatCitation&, const CorvantaChatCitation&) = default;
};

// A proposed follow-up on one cited item. Identity: kind ":" entityType ":" entityId.
struct CorvantaChatAction {
    CorvantaChatActionKind kind = CorvantaChatActionKind::draftReply;
    QString entityType;
    QString entityId;
    QString title;

    [[nodiscard]] QString identity() const;
    friend bool operator==(const CorvantaChatAction&, const CorvantaChatAction&) = default;
};

struct CorvantaChatMessageItem {
    // Lowercase UUID text.
    QString id;
    CorvantaChatRole role = CorvantaChatRole::user;
    QString content;
    QDateTime createdAt;
    // The generating model's slug; absent on questions and answers composed without a model.
    std::optional<QString> modelSlug;
    QList<CorvantaChatCitation> citations;
    QList<CorvantaChatAction> actions;

    friend bool operator==(const CorvantaChatMessageItem&,
                           const CorvantaChatMessageItem&) = default;
};

struct CorvantaChatSessionItem {
    QString id;
    QString title;
    QDateTime createdAt;
    // The time of the last activity in the conversation.
    QDateTime updatedAt;

    friend bool operator==(const CorvantaChatSessionItem&,
                           const CorvantaChatSessionItem&) = default;
};

struct CorvantaChatModelStatus {
    bool isAvailable = false;
    std::optional<QString> slug;
    QString name = QStringLiteral("Local retrieval");
    CorvantaChatModelTier tier = CorvantaChatModelTier::retrieval;
    std::optional<QString> strongerModelName;

    // The status without a model: the default value above.
    [[nodiscard]] static CorvantaChatModelStatus withoutModel() { return {}; }
    friend bool operator==(const CorvantaChatModelStatus&,
                           const CorvantaChatModelStatus&) = default;
};

struct CorvantaChatConnectionSuggestion {
    // "email", "calendar" or "contacts".
    QString id;
    QString title;
    QString detail;
    // A symbol image name.
    QString symbol;

    friend bool operator==(const CorvantaChatConnectionSuggestion&,
                           const CorvantaChatConnectionSuggestion&) = default;
};

struct CorvantaChatConnectionState {
    QString capability;
    bool isEnabled = false;
    bool hasActiveConnection = false;

    friend bool operator==(const CorvantaChatConnectionState&,
                           const CorvantaChatConnectionState&) = default;
};

// JSON objects with the members "marker", "entityType", "entityId", "title" (a citation) and
// "kind", "entityType", "entityId", "title" (an action). Decoding needs every member as text,
// ignores other members and refuses an action kind that is not exactly a raw value.
QJsonObject toJson(const CorvantaChatCitation& citation);
QJsonObject toJson(const CorvantaChatAction& action);
std::optional<CorvantaChatCitation> chatCitationFromJson(const QJsonObject& object);
std::optional<CorvantaChatAction> chatActionFromJson(const QJsonObject& object);

// Compact JSON array text ("[]" when empty).
QString encodeChatCitations(const QList<CorvantaChatCitation>& citations);
QString encodeChatActions(const QList<CorvantaChatAction>& actions);
// Nothing when the text is not a JSON array or any element does not decode.
std::optional<QList<CorvantaChatCitation>> decodeChatCitations(const QString& text);
std::optional<QList<CorvantaChatAction>> decodeChatActions(const QString& text);

}  // namespace corvanta::desktop
