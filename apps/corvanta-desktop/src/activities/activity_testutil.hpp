#pragma once

// Shared by the activity tests: the rows', menus' and sections' writes written down, one line
// each, in the order they came, and the list screen's side and the sidebar's drops recorded.

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

#include "activities/activity_list_screen.hpp"
#include "activities/activity_menus.hpp"
#include "activities/activity_sections.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop::testing {

// Ids are named by their last two digits: "moveActivity 11 to 01 at end".
inline QString shortId(const QUuid& id) {
    return uuidUpper(id).right(2);
}

class RecordingActivityWrites final : public ActivityWrites {
  public:
    // `log` outlives the fake.
    explicit RecordingActivityWrites(QStringList& log) : log_(log) {}

    // What createActivityGroup answers.
    ActivityGroup created;
    // Every activity saved, stored and completed, as it was handed over.
    QList<Activity> saved;
    QList<Activity> stored;
    QList<Activity> completed;
    // The latest store's answer, which the test gives (answerStore).
    std::shared_ptr<QPromise<bool>> heldStore;

    void answerStore(bool took) {
        heldStore->addResult(took);
        heldStore->finish();
        QCoreApplication::processEvents();
    }

    void saveActivity(const Activity& a) override {
        saved << a;
        log_ << u"save "_qs + a.color.value_or(u"-"_qs) + u" "_qs + toText(a.status);
    }
    QFuture<bool> storeActivity(const Activity& a) override {
        stored << a;
        log_ << u"store "_qs + a.title + u" "_qs + toText(a.status);
        heldStore = std::make_shared<QPromise<bool>>();
        heldStore->start();
        return heldStore->future();
    }
    void completeActivity(const Activity& a, Instant at) override {
        completed << a;
        log_ << QStringLiteral("complete %1 at %2").arg(a.title).arg(at.secondsSince1970);
    }
    void moveActivity(const QUuid& id, const std::optional<QUuid>& group, qint64 at) override {
        log_ << QStringLiteral("moveActivity %1 to %2 at %3")
                    .arg(shortId(id), group ? shortId(*group) : u"none"_qs)
                    .arg(at == endOfGroup ? u"end"_qs : QString::number(at));
    }
    ActivityGroup createActivityGroup(const QString& name) override {
        log_ << u"create "_qs + name;
        return created;
    }
    void renameActivityGroup(const QUuid& id, const QString& name) override {
        log_ << QStringLiteral("rename %1 %2").arg(shortId(id), name);
    }
    void deleteActivityGroup(const QUuid& id) override { log_ << u"delete "_qs + shortId(id); }
    void placeActivityGroup(const QUuid& dragged, const QUuid& target, bool after) override {
        log_ << QStringLiteral("place %1 %2 %3")
                    .arg(shortId(dragged), after ? u"after"_qs : u"before"_qs, shortId(target));
    }
    void stepActivityGroup(const QUuid& moved, bool downward) override {
        log_ << QStringLiteral("step %1 %2").arg(shortId(moved), downward ? u"down"_qs : u"up"_qs);
    }
    FocusSession startFocusSession(const std::optional<QUuid>& activityId) override {
        log_ << u"focus "_qs + (activityId ? shortId(*activityId) : u"none"_qs);
        FocusSession f;
        f.activityId = activityId;
        return f;
    }
    void saveFocusSession(const FocusSession& f) override {
        log_ << QStringLiteral("save focus %1").arg(f.durationSeconds.value_or(-1));
    }

  private:
    QStringList& log_;
};

// The list screen's side of its board and sectioned list, recorded.
class RecordingListScreen final : public ActivityListScreen {
  public:
    QList<std::pair<QString, Qt::KeyboardModifiers>> opened;
    int created = 0;
    QStringList toasts;

    void openActivity(const Activity& a, Qt::KeyboardModifiers modifiers) override {
        opened.append({a.title, modifiers});
    }
    void newActivity() override { ++created; }
    void showToast(const QString& text) override { toasts << text; }
};

// Each drop with its group or activity, in order of arrival per kind.
class RecordingSidebarDrops final : public SidebarDrops {
  public:
    QList<std::pair<QStringList, std::optional<QUuid>>> trackedThreads;
    QList<std::pair<QList<QUuid>, std::optional<QUuid>>> trackedMessages;
    QList<std::pair<QStringList, QUuid>> linkedThreads;
    QList<std::pair<QList<QUuid>, QUuid>> linkedMessages;

    void trackThreads(const QStringList& ids, const std::optional<QUuid>& group) override {
        trackedThreads.append({ids, group});
    }
    void trackMessages(const QList<QUuid>& ids, const std::optional<QUuid>& group) override {
        trackedMessages.append({ids, group});
    }
    void linkThreads(const QStringList& ids, const Activity& activity) override {
        linkedThreads.append({ids, activity.id});
    }
    void linkMessages(const QList<QUuid>& ids, const Activity& activity) override {
        linkedMessages.append({ids, activity.id});
    }
};

}  // namespace corvanta::desktop::testing
