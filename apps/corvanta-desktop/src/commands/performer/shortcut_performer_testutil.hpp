#pragma once

// Recording fakes of what the shortcut performer acts on; each call lands in one shared list,
// so a test sees their order across them.

#include <QList>
#include <QStringList>

#include "commands/performer/shortcut_performer.hpp"

namespace corvanta::desktop::testing {

// "<title>=read" / "<title>=unread", "<title>=<action>", "track <thread id>".
class RecordingShortcutMessages final : public ShortcutMessageActions {
  public:
    explicit RecordingShortcutMessages(QStringList& calls) : calls_(calls) {}

    void markRead(const Message& message, bool read) override {
        calls_ << message.title + (read ? QStringLiteral("=read") : QStringLiteral("=unread"));
    }
    void changeStatus(const Message& message, Message::Status, const QString& action) override {
        calls_ << message.title + u'=' + action;
    }
    void trackAsActivity(const MessageThread& thread) override {
        calls_ << QStringLiteral("track ") + thread.id;
    }

  private:
    QStringList& calls_;
};

// The published activities; "save <title>" (stored unless `saves` is false) and
// "complete <title>", which marks the published row completed.
class RecordingShortcutActivities final : public ShortcutActivityStore {
  public:
    explicit RecordingShortcutActivities(QStringList& calls) : calls_(calls) {}

    QList<Activity> published;
    bool saves = true;

    QList<Activity> activities() override { return published; }
    void saveActivity(const Activity& activity, std::function<void(bool)> done) override {
        calls_ << QStringLiteral("save ") + activity.title;
        done(saves);
    }
    void completeActivity(const Activity& activity, Instant,
                          std::function<void(Activity)> done) override {
        calls_ << QStringLiteral("complete ") + activity.title;
        Activity completed = activity;
        for (Activity& row : published) {
            if (row.id == activity.id) {
                row.status = Activity::Status::completed;
                completed = row;
            }
        }
        done(completed);
    }

  private:
    QStringList& calls_;
};

// "raise".
class RecordingMainWindow final : public MainWindowRaiser {
  public:
    explicit RecordingMainWindow(QStringList& calls) : calls_(calls) {}

    void raiseMainWindow() override { calls_ << QStringLiteral("raise"); }

  private:
    QStringList& calls_;
};

}  // namespace corvanta::desktop::testing
