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

#include "assist/actions/card_action_targets.hpp"
#include "assist/actions/drafting_card_keys.hpp"
#include "assist/assist_card_item.hpp"
#include "models/activity.hpp"
#include "records/activity_item.hpp"

namespace corvanta::desktop {

// The on-device model's steps for a task.
class TaskStepsModel {
  public:
    virtual ~TaskStepsModel() = default;
    // The steps for a title and description, or the failure's description.
    [[nodiscard]] virtual QCoro::Task<std::expected<QStringList, QString>> breakDown(
        QString title, QString description) = 0;
};

// A lingering task's card broken down by the on-device model: 3 to 6 steps become the task's
// checklist after its existing items, the task is due a week from now, the card leaves the deck
// and the task opens. Nothing is written unless the model gave a usable plan. One job per card
// at a time; GUI thread only.
class TaskBreakdownAction : public QObject {
    Q_OBJECT
  public:
    // Nothing starts unless all five collaborators are given.
    struct Environment {
        CardActionReads* reads = nullptr;
        CardActionWrites* writes = nullptr;
        CardActionDeck* deck = nullptr;
        // Opens the task, and the toasts.
        CardActionWindow* window = nullptr;
        TaskStepsModel* model = nullptr;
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
