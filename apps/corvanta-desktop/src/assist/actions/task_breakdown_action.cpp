/*
 * Splits a card's task into checklist steps written by the model and gives the task a new due
 * date. start checks the collaborators, claims the card's key and launches run, which asks the
 * model, normalizes its steps, appends them after the existing items and saves the task with fresh
 * scheduling metadata. A failed or unusable plan ends in a toast before anything is written. Both
 * awaits are followed by a check that the action and the key set still exist, and the paths that
 * pass it release the key.
 */
#include "assist/actions/task_breakdown_action.hpp"

#include <QDateTime>

#include <QPointer>
#include <algorithm>
#include "assist/assist_data_source.hpp"

#include <qcoro/qcorofuture.h>

#include "corvanta/scheduling_metadata.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

namespace {

// The scheduling types that may be carried over into the new metadata; a stored type outside this
// set is dropped.
const QSet<QString>& schedulingTypes() {
    static const QSet<QString> types{QStringLiteral("unscheduled"), QStringLiteral("scheduled"),
                                     QStringLiteral("auto-scheduled")};
    return types;
}

std::optional<std::string> utf8(const std::optional<QString>& text) {
    return text ? std::optional(text->toStdString()) : std::nullopt;
}

}  // namespace

TaskBreakdownAction::TaskBreakdownAction(Environment environment, DraftingCardKeys* drafting,
                                         QObject* parent)
    : QObject(parent), env_(std::move(environment)), drafting_(drafting) {
    if (!env_.now) {
        env_.now = systemNow;
    }
    if (!env_.addDays) {
        // Adds calendar days in local time, so the hour on the clock is kept across a daylight
        // saving change, which adding 7 times 86400 seconds would not do. Seconds become
        // milliseconds and back: 1000.5 is handled as 1000500.
        env_.addDays = [](Instant at, int days) {
            const QDateTime local =
                QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(at.secondsSince1970 * 1000.0))
                    .addDays(days);
            return Instant{static_cast<double>(local.toMSecsSinceEpoch()) / 1000.0};
        };
    }
}

bool TaskBreakdownAction::start(const AssistCardItem& card) {
    if (drafting_->contains(card.key) || !card.activityId || env_.reads == nullptr ||
        env_.writes == nullptr || env_.deck == nullptr || env_.window == nullptr ||
        env_.model == nullptr) {
        return false;
    }
    std::optional<Activity> task = env_.reads->activity(*card.activityId);
    // The key is claimed only once the task is found, so a missing task leaves no claim behind.
    if (!task || !drafting_->begin(card.key)) {
        return false;
    }
    QCoro::Task<> job = run(card, std::move(*task));
    (void)job;
    return true;
}

QCoro::Task<> TaskBreakdownAction::run(AssistCardItem card, Activity task) {
    const QPointer self(this);
    const QPointer keys(drafting_);
    // The model sees the cleaned description, while the metadata steps further down work from the
    // task's original text.
    const QString cleaned = QString::fromStdString(
        core::clean_scheduling_description(task.description.value_or(QString()).toStdString()));
    QCoro::Task<std::expected<QStringList, QString>> asking =
        env_.model->breakDown(task.title, cleaned);
    const std::expected<QStringList, QString> steps = co_await std::move(asking);
    if (!self || !keys) {
        co_return;
    }
    if (!steps) {
        env_.window->toast(QStringLiteral("Couldn't break down the task: ") + steps.error());
        drafting_->end(card.key);
        co_return;
    }
    // Blank and repeated steps would make empty or doubled checklist rows: the plan is judged
    // after they are dropped.
    const std::optional<QStringList> titles = ActivityItem::normalizedStepTitles(*steps);
    if (!titles) {
        env_.window->toast(
            QStringLiteral("Couldn't make a useful 3\u20136 step plan. Please try again."));
        drafting_->end(card.key);
        co_return;
    }
    const QFuture<QList<ActivityItem>> reading = env_.reads->activityItems(task.id);
    const QList<ActivityItem> existing = co_await reading;
    if (!self || !keys) {
        co_return;
    }
    // After the last existing item, also when the stored positions have gaps.
    qint64 first = 0;
    // Items at positions 0, 1 and 5 give 6, and an empty checklist leaves 0.
    for (const ActivityItem& item : existing) {
        first = std::max(first, item.position + 1);
    }
    QList<ActivityItem> items = ActivityItem::makeItems(*titles, task.id, env_.now);
    for (ActivityItem& item : items) {
        // Shifts the whole plan and keeps its order: with first at 6, a step at 0 moves to 6 and
        // one at 1 to 7.
        item.position += first;
    }
    if (!items.isEmpty()) {
        env_.writes->upsertActivityItems(items);
    }
    const core::ActivitySchedulingMetadata current =
        core::parse_scheduling_metadata(utf8(task.description));
    // Starts blank, so of the old metadata only a known scheduling type is copied into it.
    core::ActivitySchedulingMetadata next;
    if (current.scheduling_type &&
        schedulingTypes().contains(QString::fromStdString(*current.scheduling_type))) {
        next.scheduling_type = current.scheduling_type;
    }
    next.timeframe = "custom";
    // Seven days from now in epoch milliseconds: an instant of 1700000000.25 seconds is written as
    // 1700000000250.
    next.due_date_epoch_ms =
        static_cast<std::int64_t>(env_.addDays(env_.now(), 7).secondsSince1970 * 1000.0);
    next.scheduled_slot_assigned = false;
    const std::optional<std::string> description =
        core::encode_scheduling_metadata(utf8(task.description), next);
    task.description =
        description ? std::optional(QString::fromStdString(*description)) : std::nullopt;
    // Shown at once; a due date that was not stored is said.
    env_.writes->saveActivity(task, [self](bool stored) {
        // The result may arrive after this object is gone, so the callback holds a QPointer and
        // stays silent then.
        if (self && !stored) {
            self->env_.window->toast(
                QStringLiteral("Couldn't save the task's new due date. Please try again."));
        }
    });
    // The card is handled and the task opened without waiting for the save's result, so a failed
    // save is reported by toast afterwards.
    env_.deck->markHandled(card);
    env_.window->openActivity(task);
    drafting_->end(card.key);
}

}  // namespace corvanta::desktop

#include "moc_task_breakdown_action.cpp"
