#pragma once

// The detail of a message group: its header (title, creation time, how many ids it lists)
// and its stored messages, newest first, loaded by the group's id list and a revision that
// every "data.messages.updated" raises. A load stores its answer only while its key (the ids
// in their order and the revision) is still the current one.

#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <QVariantList>
#include <functional>
#include <optional>

#include "live/change_center.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "models/message_group.hpp"

namespace corvanta::desktop {

class AppDataModel;

class MessageGroupDetailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the workspace")
    Q_PROPERTY(QString title READ title NOTIFY collectionChanged)
    Q_PROPERTY(QString createdText READ createdText NOTIFY collectionChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY collectionChanged)
    Q_PROPERTY(QVariantList members READ members NOTIFY membersChanged)

  public:
    // The stored, not deleted messages of the ids, newest first.
    using Loader = std::function<QFuture<QList<Message>>(const QSet<QUuid>&)>;

    struct MembersKey {
        QList<QUuid> ids;
        qint64 revision = 0;

        friend bool operator==(const MembersKey&, const MembersKey&) = default;
    };

    // `now` dates the rows' relative times; `center` null: the shared one.
    MessageGroupDetailController(AppDataModel* model, Loader loader, std::function<Instant()> now,
                                 ChangeCenter* center = nullptr, QObject* parent = nullptr);
    ~MessageGroupDetailController() override;

    // The group of the route; the same detail follows the route from group to group.
    void setCollection(const MessageGroup& group);
    [[nodiscard]] const MessageGroup& collection() const { return collection_; }
    [[nodiscard]] const QList<Message>& fetchedMembers() const { return fetchedMembers_; }
    [[nodiscard]] qint64 messagesRevision() const { return revision_; }
    [[nodiscard]] int loadsStarted() const { return loadsStarted_; }

    [[nodiscard]] QString title() const { return collection_.title; }
    [[nodiscard]] QString createdText() const;
    // "1 item", else "N items"; duplicate ids and ids of missing messages count.
    [[nodiscard]] QString countText() const;
    [[nodiscard]] QVariantList members() const;

    // Opens the conversation of one message of the list.
    Q_INVOKABLE void openMessage(const QString& id);
    // A change of stored messages: the revision goes up and the members load again.
    void messagesChanged();

  signals:
    void collectionChanged();
    void membersChanged();

  private:
    void reloadIfKeyChanged();

    AppDataModel* model_;
    Loader loader_;
    std::function<Instant()> now_;
    ChangeCenter* center_;
    ChangeCenter::Token observer_ = 0;
    MessageGroup collection_;
    QList<Message> fetchedMembers_;
    qint64 revision_ = 0;
    std::optional<MembersKey> key_;
    int loadsStarted_ = 0;
};

}  // namespace corvanta::desktop
