#pragma once

// The sheet "Add Messages to Activity": the newest 1,000 messages narrowed by a search (title,
// else preview, else the source's name, case-insensitive), a picked set that survives the
// search, and "Add Selected", which adds the picks to the activity's message group, or makes
// a group named after the activity and links it. One attach runs at a time; a group whose
// link cannot be written is deleted again and the user is told.

#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <expected>
#include <functional>
#include <optional>

#include "data/activities/activity_rows.hpp"

#include "models/activity.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "models/message_group.hpp"

namespace corvanta::desktop {

class DataManager;
class MessageGroupRows;
class MessageRows;

// The account's rows the sheet reads and writes.
class AttachMessageStore {
  public:
    virtual ~AttachMessageStore() = default;
    // The newest messages, at most 1,000, with their sources.
    [[nodiscard]] virtual QFuture<QList<Message>> newestMessages() = 0;
    // Adds the messages to the group; the failure's text.
    [[nodiscard]] virtual QFuture<std::expected<void, QString>> addMessages(
        const QList<QUuid>& ids, const QUuid& groupId) = 0;
    // A new group of the messages under the title; the failure's text.
    [[nodiscard]] virtual QFuture<std::expected<MessageGroup, QString>> createGroup(
        const QString& title, const QList<Message>& messages) = 0;
    [[nodiscard]] virtual QFuture<std::optional<Activity>> activity(const QUuid& id) = 0;
    virtual void saveActivity(const Activity& activity) = 0;
    virtual void deleteMessageGroup(const QUuid& id) = 0;
};

// The data manager's activities, the stored messages and the message groups.
class DataManagerAttachStore final : public AttachMessageStore {
  public:
    DataManagerAttachStore(DataManager& data, MessageRows& messages, MessageGroupRows& groups)
        : data_(data), activities_(data), messages_(messages), groups_(groups) {}

    QFuture<QList<Message>> newestMessages() override;
    QFuture<std::expected<void, QString>> addMessages(const QList<QUuid>& ids,
                                                      const QUuid& groupId) override;
    QFuture<std::expected<MessageGroup, QString>> createGroup(
        const QString& title, const QList<Message>& messages) override;
    QFuture<std::optional<Activity>> activity(const QUuid& id) override;
    void saveActivity(const Activity& activity) override;
    void deleteMessageGroup(const QUuid& id) override;

  private:
    DataManager& data_;
    ActivityRows activities_;
    MessageRows& messages_;
    MessageGroupRows& groups_;
};

// Where the sheet shows: the toast of a failed attach, and the sheet's dismissal.
class AttachSheetHost {
  public:
    virtual ~AttachSheetHost() = default;
    virtual void showToast(const QString& text) = 0;
    virtual void dismiss() = 0;
};

struct ActivityMessageSearchServices {
    // None: nothing loads, and an attach fails as not available.
    AttachMessageStore* store = nullptr;
    // None: no toast, and the sheet stays when it is done.
    AttachSheetHost* host = nullptr;
    // The clock of the rows' ages; the system's when empty.
    std::function<Instant()> now;
};

class ActivityMessageSearchController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("an activity's detail screen makes it")
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY listChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY listChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)

  public:
    static constexpr qint64 kMessageLimit = 1000;

    ActivityMessageSearchController(Activity activity, ActivityMessageSearchServices services,
                                    QObject* parent = nullptr);

    // Reloads the list (also on "data.messages.updated"); the picks stay.
    void reload();
    void setMessages(QList<Message> messages);

    [[nodiscard]] QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    [[nodiscard]] QList<Message> filteredMessages() const;
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] const QSet<QUuid>& selectedItems() const { return selected_; }
    // Something picked and no attach under way.
    [[nodiscard]] bool canAdd() const { return !selected_.isEmpty() && !busy_; }
    [[nodiscard]] bool busy() const { return busy_; }

    Q_INVOKABLE void toggle(const QString& messageId);
    Q_INVOKABLE void addSelected();
    Q_INVOKABLE void cancel();

  signals:
    void listChanged();
    void stateChanged();

  private:
    void fail(const QString& reason);
    void finish();
    void linkGroup(const MessageGroup& group);

    Activity activity_;
    ActivityMessageSearchServices services_;
    QList<Message> messages_;
    QString searchText_;
    QSet<QUuid> selected_;
    bool busy_ = false;
};

}  // namespace corvanta::desktop
