#pragma once

// Standard message actions: one-click links a conversation offers beside its messages,
// declared in the versioned document "message_actions.json" shipped among the application's
// resources, and the matcher that picks, per row, the link of the newest qualifying message.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <expected>
#include <functional>
#include <optional>

#include "models/message.hpp"

namespace corvanta::desktop {

struct MessageActionMatchFixture {
    std::optional<QStringList> senderDomains;
    std::optional<QStringList> sourceSlugs;
    std::optional<QString> subjectRegex;
    std::optional<QStringList> urlHosts;
    std::optional<QStringList> urlDomains;
    QString urlPathRegex;
    std::optional<QStringList> urlMetadataKeys;

    friend bool operator==(const MessageActionMatchFixture&,
                           const MessageActionMatchFixture&) = default;
};

struct MessageActionFixture {
    QString id;
    QString label;
    std::optional<QString> icon;
    std::optional<QString> iconSourceSlug;
    // Only "open_url" produces actions.
    QString actionType;
    MessageActionMatchFixture match;

    friend bool operator==(const MessageActionFixture&, const MessageActionFixture&) = default;
};

struct MessageActionFixtureDocument {
    qint64 version = 0;
    QList<MessageActionFixture> actions;

    friend bool operator==(const MessageActionFixtureDocument&,
                           const MessageActionFixtureDocument&) = default;
};

// Why a document did not load: it did not decode (`message` says what and where), or it
// carries a version other than 1.
struct MessageActionFixtureError {
    enum class Kind { decoding, unsupportedVersion };
    Kind kind = Kind::decoding;
    QString message;
    qint64 version = 0;

    // "Unsupported message-action fixture version 2", or the decoding message.
    [[nodiscard]] QString description() const;
    // "unsupportedVersion(2)", or the decoding message: what the load failure logs.
    [[nodiscard]] QString debugText() const;
};

// The document's rows, in order. Keys are read in snake_case ("url_path_regex") or as the
// field names; unknown keys are ignored; a missing or mistyped required field fails it whole.
std::expected<QList<MessageActionFixture>, MessageActionFixtureError> decodeFixtures(
    const QByteArray& bytes);

// The rows of the document at `path` (the bundled resource by default); every failure is
// logged through `log` ("[MessageActions] ...") and gives an empty list.
QList<MessageActionFixture> loadFixtures(
    const QString& path = QStringLiteral(":/corvanta/message_actions.json"),
    const std::function<void(const QString&)>& log = {});

// One offered action: the row's id, label and icon ("arrow.up.right.square" without one) and
// the https link it opens.
struct StandardMessageAction {
    QString id;
    QString label;
    QString icon;
    std::optional<QString> iconSourceSlug;
    QUrl url;

    friend bool operator==(const StandardMessageAction&, const StandardMessageAction&) = default;
};

namespace MessageActionMatcher {

// The bundled rows, loaded on first use and kept (also when empty after a failure) for the
// life of the process. Any thread.
const QList<MessageActionFixture>& fixtures();

// At most one action per row, in row order; each from the newest message (ties: input order)
// that passes the row's sender/source and subject tests and has a qualifying https link.
// Pure; any thread.
QList<StandardMessageAction> actions(const QList<Message>& messages,
                                     const QList<MessageActionFixture>& fixtures);

}  // namespace MessageActionMatcher

}  // namespace corvanta::desktop
