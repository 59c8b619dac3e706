#pragma once

// The New Group sheet of the activity list: one name field, Cancel and Create. Create trims
// the name, creates the group through the data manager (which shows it at once, after the
// existing groups), then checks that storage took it; when it did not, the group is taken away
// again and a toast says so.

#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUuid>

#include "activities/activity_list_screen.hpp"
#include "records/activity_group.hpp"

namespace corvanta::desktop {

// Where the sheet's group is stored, and taken back when storage did not keep it.
class ActivityGroupCreation {
  public:
    virtual ~ActivityGroupCreation() = default;
    // Creates a group that is not automatic and has no grouping key.
    virtual ActivityGroup createGroup(const QString& name) = 0;
    // Whether storage holds the group, answered after its write.
    virtual QFuture<bool> isGroupStored(const QUuid& id) = 0;
    // Takes a group that storage did not take out of the published ones.
    virtual void withdrawGroup(const QUuid& id) = 0;
};

class NewGroupSheet : public QObject {
    Q_OBJECT
    // Named apart from the sheet it feeds (NewGroupSheet.qml).
    QML_NAMED_ELEMENT(NewGroupSheetModel)
    QML_UNCREATABLE("the activity list makes it")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY nameChanged)

  public:
    // Both outlive the sheet; the screen shows its toasts.
    NewGroupSheet(ActivityGroupCreation& groups, ActivityListScreen& screen,
                  QObject* parent = nullptr);

    [[nodiscard]] bool shown() const { return shown_; }
    [[nodiscard]] QString name() const { return name_; }
    void setName(const QString& name);
    // The trimmed name is not empty.
    [[nodiscard]] bool canCreate() const;

    // The header button: clears the name, then shows the sheet.
    Q_INVOKABLE void open();
    // Create (also Return in the field); nothing while the trimmed name is empty.
    Q_INVOKABLE void create();
    // Cancel and Escape: closes, keeping the typed name until the next open.
    Q_INVOKABLE void close();

  signals:
    void shownChanged();
    void nameChanged();

  private:
    void setShown(bool shown);

    ActivityGroupCreation& groups_;
    ActivityListScreen& screen_;
    bool shown_ = false;
    QString name_;
};

}  // namespace corvanta::desktop
