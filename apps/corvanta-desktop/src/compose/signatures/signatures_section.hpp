#pragma once

// The settings card of e-mail signatures and account colours: one row per e-mail channel,
// sorted by name. Every pick and every keystroke is stored at once.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSettings>
#include <QVariantList>
#include <functional>

#include "compose/signatures/account_tint.hpp"
#include "models/channel.hpp"

namespace corvanta::desktop {

// Makes the C++ types of the module "Corvanta.Compose.Signatures" known, before its QML is
// loaded.
void installSignaturesQml();

class SignaturesSectionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings make the signatures card's controller")
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY rowsChanged)
    // The swatches in tint order: {name, color}.
    Q_PROPERTY(QVariantList tintChoices READ tintChoices CONSTANT)

  public:
    struct Services {
        // Every channel of the account, as the data manager holds them now.
        std::function<QList<Channel>()> channels;
        // The settings store; outlives the controller.
        QSettings* settings = nullptr;
    };
    explicit SignaturesSectionController(Services services, QObject* parent = nullptr);

    // The channels of capability "email" exactly, enabled or not, sorted by name ignoring case
    // in the locale's order (equal names keep the given order).
    static QList<Channel> emailChannels(const QList<Channel>& all);

    // Reads both stored maps for the listed channels, dropping all earlier edits' state.
    Q_INVOKABLE void load();
    // The channel list changed: reloads only when the listed ids or their order changed.
    Q_INVOKABLE void channelsUpdated();

    Q_INVOKABLE void setMode(const QString& channelId, const QString& mode);
    Q_INVOKABLE void setCustomText(const QString& channelId, const QString& text);
    // A tint name, or empty for the automatic colour.
    Q_INVOKABLE void chooseTint(const QString& channelId, const QString& tint);

    [[nodiscard]] QVariantList rows() const { return rows_; }
    [[nodiscard]] bool isEmpty() const { return rows_.isEmpty(); }
    [[nodiscard]] static QVariantList tintChoices();

  signals:
    void rowsChanged();

  private:
    void rebuildRows();
    Services services_;
    QList<Channel> listed_;
    QList<QUuid> listedIds_;
    QHash<QUuid, SignatureSetting> settings_;
    QHash<QUuid, AccountTint> tints_;
    QVariantList rows_;
};

}  // namespace corvanta::desktop
