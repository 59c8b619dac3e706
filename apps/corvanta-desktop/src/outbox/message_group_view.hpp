#pragma once

// A read-only screen of one message group: its title, item count and creation date over the
// member messages as cards. The members come with the group or are loaded by id, and are loaded
// again on every "data.messages.updated"; a newer load supersedes an older one.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <functional>

#include "live/change_center.hpp"
#include "models/message_group.hpp"

namespace corvanta::desktop {

struct MessageGroupViewServices {
    // The stored messages among the ids (off the GUI thread); never fails.
    std::function<QFuture<QList<Message>>(const QSet<QUuid>& ids)> queryMessages;
    std::function<Instant()> now;
    // "data.messages.updated"; the shared centre when null.
    ChangeCenter* changes = nullptr;
};

class MessageGroupView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString countText READ countText NOTIFY membersChanged)
    Q_PROPERTY(QString createdText READ createdText CONSTANT)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY membersChanged)

  public:
    MessageGroupView(MessageGroup collection, MessageGroupViewServices services,
                     QObject* parent = nullptr);
    ~MessageGroupView() override;

    [[nodiscard]] QString title() const { return collection_.title; }
    // "1 item", "2 items", "0 items".
    [[nodiscard]] QString countText() const;
    [[nodiscard]] QString createdText() const;
    // The group's own messages when it carries them, else the loaded ones.
    [[nodiscard]] const QList<Message>& shown() const;
    // [{id, title, preview, symbol, symbolColor, sourceName, timeText}].
    [[nodiscard]] QVariantList cards() const;
    [[nodiscard]] int messagesRevision() const { return messagesRevision_; }

    // Starts the loading task for the current key (ids, revision); the view calls it when shown.
    Q_INVOKABLE void appeared();

  signals:
    void membersChanged();

  private:
    void load();

    MessageGroup collection_;
    MessageGroupViewServices services_;
    ChangeCenter* changes_ = nullptr;
    ChangeCenter::Token token_{};
    QList<Message> fetchedMembers_;
    int messagesRevision_ = 0;
    // The key of the running load; an answer for an older key is dropped.
    int loadedRevision_ = -1;
};

}  // namespace corvanta::desktop
