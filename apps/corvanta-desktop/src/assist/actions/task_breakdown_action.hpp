#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "assist/actions/drafting_card_keys.hpp"
#include "assist/assist_card_item.hpp"
#include "models/activity.hpp"
#include "records/activity_item.hpp"

namespace corvanta::desktop {

// A lingering task's card broken down by the on-device model: 3 to 6 steps become the task's
// checklist after its existing items, the task is due a week from now, the card leaves the deck
// and the task opens. Nothing is written unless the model gave a usable plan. One job per card
// at a time; GUI thread only.
class TaskBreakdownAction : public QObject {
    Q_OBJECT
  public:
    struct Environment {
        // The task as the account's live activities hold it.
        std::function<std::optional<Activity>(const QUuid&)> findActivity;
        // The model's steps for a title and description, or the failure's description.
        std::function<QCoro::Task<std::expected<QStringList, QString>>(QString, QString)> breakDown;
        std::function<QFuture<QList<ActivityItem>>(QUuid)> queryItems;
        // Adds the items in one write, not awaited.
        std::function<void(QList<ActivityItem>)> upsertItems;
        std::function<void(Activity)> saveActivity;
        std::function<void(const AssistCardItem&)> markHandled;
        std::function<void(const Activity&)> openActivity;
        std::function<void(const QString&)> toast;
        std::function<Instant()> now;
        // `at` plus `days` calendar days in the user's calendar; local time when unset.
        std::function<Instant(Instant at, int days)> addDays;
    };

    TaskBreakdownAction(Environment environment, DraftingCardKeys* drafting,
                        QObject* parent = nullptr);

    // Starts the job for the card; false when nothing started (a job runs for it already, or
    // its task is unknown).
    bool start(const AssistCardItem& card);

  private:
    QCoro::Task<> run(AssistCardItem card, Activity task);

    Environment env_;
    DraftingCardKeys* drafting_;
};

}  // namespace corvanta::desktop
