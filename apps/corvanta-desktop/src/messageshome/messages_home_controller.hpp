#pragma once

// The messages home: tiles for all messages, the senders screen and the outbox, then the
// message accounts grouped by provider, each with its unread count and its labels or folders.
// Its numbers follow live queries of the channels, the connections, the unread counts and the
// outbox; the label catalogs follow the account list and "data.messages.labels.updated".
// Every tile and row opens another route; nothing stored is changed. GUI thread only.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>
#include <QVariantList>
#include <functional>
#include <memory>
#include <utility>

#include "appmodel/view_state.hpp"
#include "live/change_center.hpp"
#include "live/live_query.hpp"
#include "messageshome/message_label_catalog_model.hpp"
#include "messageshome/message_navigation_accounts.hpp"

namespace corvanta::desktop {

class DataManager;
class MessageRows;
class OutboxRows;

// The account's lists and counts the messages home shows.
class MessagesHomeSources {
  public:
    virtual ~MessagesHomeSources() = default;
    // The published lists, read on the GUI thread.
    [[nodiscard]] virtual QList<Channel> channels() = 0;
    [[nodiscard]] virtual QList<Connection> connections() = 0;
    // Unread messages of any status of one channel, deleted ones left out; 0 when unreadable.
    [[nodiscard]] virtual QFuture<qint64> unreadCount(const QUuid& channelId) = 0;
    // Scheduled sends plus failed user actions of the outbox; 0 when unreadable.
    [[nodiscard]] virtual QFuture<qint64> outboxCount() = 0;
    // The channel's folders or labels.
    [[nodiscard]] virtual QFuture<MessageLabelCatalogModel::Result> labelCatalog(
        const QUuid& channelId) = 0;
};

// The sources over the data manager's published lists, the stored messages and the outbox's
// rows.
class MessagesHomeSourcesOver final : public MessagesHomeSources {
  public:
    MessagesHomeSourcesOver(DataManager& data, MessageRows& messages, OutboxRows& outbox)
        : data_(data), messages_(messages), outbox_(outbox) {}

    QList<Channel> channels() override;
    QList<Connection> connections() override;
    QFuture<qint64> unreadCount(const QUuid& channelId) override;
    QFuture<qint64> outboxCount() override;
    QFuture<MessageLabelCatalogModel::Result> labelCatalog(const QUuid& channelId) override;

  private:
    DataManager& data_;
    MessageRows& messages_;
    OutboxRows& outbox_;
};

struct MessagesHomeServices {
    MessagesHomeSources& sources;
    // Opens a tile's route; nothing when empty.
    std::function<void(const ViewState&)> navigate;
    // An account's tint for its mark; the accent colour when unset.
    std::function<QColor(const QUuid& channelId)> tintColor;
    // The change notifications; the shared centre when null.
    ChangeCenter* changes = nullptr;
    // The queries' timers; the event loop's when null.
    Scheduler* scheduler = nullptr;
};

// The label grid's columns for a panel `width` points wide: the most columns of at least 150
// points with 6 points between them, at least 1.
int labelGridColumns(double width);

class MessagesHomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the messages home's screens make it")
    Q_PROPERTY(bool hasAccounts READ hasAccounts NOTIFY changed)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)

  public:
    explicit MessagesHomeController(MessagesHomeServices services, QObject* parent = nullptr);
    ~MessagesHomeController() override;

    // Built once per change of the channels or the connections.
    [[nodiscard]] const QList<MessageAccountSection>& accountSections() const;
    [[nodiscard]] bool hasAccounts() const { return !accountSections().isEmpty(); }
    // The sum of every unread count, disabled message channels included.
    [[nodiscard]] qint64 allAccountsUnread() const;
    // 0 when the table has no value for the channel.
    [[nodiscard]] qint64 unreadCount(const QUuid& channelId) const;
    [[nodiscard]] qint64 outboxCount() const { return outbox_->result(); }
    [[nodiscard]] const QHash<QUuid, qint64>& unreadCounts() const { return unread_->result(); }
    [[nodiscard]] MessageLabelCatalogModel& catalogs() { return *catalogs_; }

    // [{key: "allMessages" | "senders" | "outbox", symbol, title, subtitle, count}]; the
    // outbox only while it holds something.
    [[nodiscard]] QVariantList tiles() const;
    // [{title, hasSource, sourceSlug, logo, accounts: [{channelId, title, subtitle, count,
    //   panel: {state: "grid" | "loading" | "error" | "empty", heading, symbol, message,
    //   labels: [{id, name, count}]}}]}]. Built once per `changed`; `sectionsChanged` only
    //   when they read otherwise than before, so that the screen keeps the rows it shows (and
    //   a click on one lands) while a reload of the same labels runs.
    [[nodiscard]] QVariantList sections() const;
    // How many times the sections were built: the account sections, the listed sections.
    [[nodiscard]] std::pair<int, int> sectionBuilds() const {
        return {accountBuilds_, listBuilds_};
    }
    // The panel of one channel's entry, as in `sections`.
    [[nodiscard]] QVariantMap labelsPanel(const QUuid& channelId) const;

    Q_INVOKABLE void openAllMessages();
    Q_INVOKABLE void openSenders();
    Q_INVOKABLE void openOutbox();
    Q_INVOKABLE void addConnection();
    // `channelId` in the text form the sections give.
    Q_INVOKABLE void openAccount(const QString& channelId);
    Q_INVOKABLE void openLabel(const QString& channelId, const QString& labelId);
    Q_INVOKABLE void retryLabels(const QString& channelId);
    Q_INVOKABLE static int labelColumns(double width) { return labelGridColumns(width); }

    // The account channels' catalogs: dropped for channels no longer shown, loaded for new
    // ones (every one with `force`).
    void syncLabelCatalogs(bool force);

  signals:
    void changed();
    void sectionsChanged();

  private:
    void open(const ViewState& route);
    void followAccounts();
    [[nodiscard]] std::optional<MessageNavigationAccount> account(const QString& channelId) const;

    MessagesHomeServices services_;
    ChangeCenter* changes_ = nullptr;
    ChangeCenter::Token labelsToken_ = 0;
    std::unique_ptr<LiveQuery<QList<Channel>>> channels_;
    std::unique_ptr<LiveQuery<QList<Connection>>> connections_;
    std::unique_ptr<LiveQuery<QHash<QUuid, qint64>>> unread_;
    std::unique_ptr<MessageLabelCatalogModel> catalogs_;
    std::unique_ptr<LiveQuery<qint64>> outbox_;
    // The account channel ids the catalogs were last synced for, in order.
    std::optional<QList<QUuid>> syncedIds_;
    // Dropped when the channels or the connections change, and with every `changed`.
    mutable std::optional<QList<MessageAccountSection>> accountSections_;
    mutable std::optional<QVariantList> sections_;
    // The sections as last announced.
    QVariantList shownSections_;
    mutable int accountBuilds_ = 0;
    mutable int listBuilds_ = 0;
};

}  // namespace corvanta::desktop
