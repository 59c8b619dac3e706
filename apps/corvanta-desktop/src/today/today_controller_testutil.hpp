#pragma once

// Shared by the Today screen's tests: the workspace around it and the rows' writes, set and
// recorded by the test.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

#include "today/today_controller.hpp"

namespace corvanta::desktop::testing {

// What was opened (an activity's title, a conversation's id), and the selection as set; `select`
// changes it and tells the screen that observes it.
class RecordingTodayWorkspace final : public TodayWorkspace {
  public:
    QStringList opened;
    std::optional<QUuid> activity;
    std::optional<QString> thread;

    void openActivity(const Activity& a) override { opened << a.title; }
    void openThread(const MessageThread& t) override { opened << t.id; }
    std::optional<QUuid> selectedActivityId() override { return activity; }
    std::optional<QString> selectedThreadId() override { return thread; }
    void observeSelection(QObject* context, std::function<void()> changed) override {
        observer_ = context;
        changed_ = std::move(changed);
    }

    [[nodiscard]] bool observed() const { return observer_ != nullptr && changed_ != nullptr; }
    void select(std::optional<QUuid> activityId, std::optional<QString> threadId) {
        activity = std::move(activityId);
        thread = std::move(threadId);
        if (observer_ && changed_) {
            changed_();
        }
    }

  private:
    QPointer<QObject> observer_;
    std::function<void()> changed_;
};

// The check circle's writes: "save <title>", "complete <title>".
class RecordingTodayWrites final : public TodayActivityWrites {
  public:
    QStringList writes;

    void saveActivity(const Activity& a) override { writes << QStringLiteral("save ") + a.title; }
    void completeActivity(const Activity& a, Instant /*at*/) override {
        writes << QStringLiteral("complete ") + a.title;
    }
};

}  // namespace corvanta::desktop::testing
