/*
 * Keeps a one-line sync summary and a popover of failed actions for the interface. A model change
 * or a tick leads to recompute, which rebuilds the summary from the model and the stored reference
 * time and emits summaryChanged. The popover has its own state and signal, detailsChanged:
 * toggleDetails starts a load, and its continuation fills the lists before showing them. The bulk
 * actions and the discard of the last visible row end in closeDetails.
 */
#include "outbox/sync_status_view.hpp"

#include <QDateTime>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>

#include "data/deliver_when_done.hpp"
#include "outbox/outbox_rows.hpp"

namespace corvanta::desktop {

SyncStatusTick::SyncStatusTick() {
    auto* timer = new QTimer(this);
    timer->setInterval(30'000);
    connect(timer, &QTimer::timeout, this, &SyncStatusTick::ticked);
    timer->start();
}

// The object is created on the first call and never deleted, so no static destructor runs for its
// timer after the application object is gone.
SyncStatusTick& SyncStatusTick::shared() {
    static auto* tick = new SyncStatusTick();
    return *tick;
}

SyncStatusView::SyncStatusView(SyncStatusViewServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // An empty makeModel and one that returns null both leave model_ null, which recompute and
    // activities handle.
    if (services_.makeModel) {
        model_ = services_.makeModel();
    }
    if (model_) {
        connect(model_.get(), &SyncStatusModel::changed, this, &SyncStatusView::recompute);
    }
    // The shared tick outlives the views, so `this` is passed as context object: Qt drops the
    // connection when the view is destroyed.
    if (services_.followSharedTick) {
        connect(&SyncStatusTick::shared(), &SyncStatusTick::ticked, this,
                [this] { setTick(now()); });
    }
    // The time must be set before the first recompute, which measures the summary against it.
    tick_ = now();
    recompute();
}

SyncStatusView::~SyncStatusView() = default;

Instant SyncStatusView::now() const {
    if (services_.now) {
        return services_.now();
    }
    // Instant counts seconds, so 1500 ms becomes 1.5; the double division keeps the fraction.
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

void SyncStatusView::setTick(Instant tick) {
    tick_ = tick;
    recompute();
}

void SyncStatusView::recompute() {
    summary_ = model_ ? SyncStatusSummary::make(*model_, tick_)
                      : SyncStatusSummary::make(SyncStatusInputs{}, tick_);
    emit summaryChanged();
}

QString SyncStatusView::percentText() const {
    return summary_.progress ? QString::number(roundedPercent(*summary_.progress)) + u'%'
                             : QString();
}

bool SyncStatusView::spinning() const {
    return summary_.tone == SyncStatusSummary::Tone::accent && !summary_.progress &&
           !summary_.waiting;
}

QVariantList SyncStatusView::activities() const {
    QVariantList out;
    if (!model_) {
        return out;
    }
    for (const BackgroundActivity& a : model_->backgroundActivities()) {
        const std::optional<double>& f = a.progress.fraction;
        // A fraction of 1.3 gives 100% and -0.2 gives 0%. An unknown fraction also yields "0%", so
        // a reader must check hasPercent before showing the text.
        const int percent = !f || *f <= 0 ? 0 : roundedPercent(std::min(*f, 1.0));
        out.append(QVariantMap{{QStringLiteral("id"), a.id.toString(QUuid::WithoutBraces)},
                               {QStringLiteral("label"), a.label},
                               {QStringLiteral("hasPercent"), f.has_value()},
                               {QStringLiteral("percentText"), QString::number(percent) + u'%'}});
    }
    return out;
}

QVariantList SyncStatusView::visibleFailed() const {
    QVariantList out;
    for (const FailedActionDisplay& f : visibleFailed_) {
        out.append(QVariantMap{{QStringLiteral("id"), f.id},
                               {QStringLiteral("label"), f.label},
                               {QStringLiteral("reason"), f.reason}});
    }
    return out;
}

int SyncStatusView::failedAreaHeight() const {
    // The count comes from failedActions_, which row discards leave alone, so the area doesn't
    // jump while the popover is open. Three loaded actions give 96, ten give 192, none gives 32.
    return 32 * static_cast<int>(std::clamp<qsizetype>(failedActions_.size(), 1, 6));
}

void SyncStatusView::toggleDetails() {
    if (showDetails_) {
        closeDetails();
        return;
    }
    // A click during a load is dropped, so two loads never overlap.
    if (loading_) {
        return;
    }
    // The AI line is read once per opening and announced with the rows, by the detailsChanged in
    // the continuation.
    ai_ = services_.ai.aiStatus();
    const auto open = [this](const QList<corvanta_core::ActionQueueEntry>& entries) {
        loading_ = false;
        failedActions_.clear();
        for (const corvanta_core::ActionQueueEntry& e : entries) {
            failedActions_.append({QString::fromStdString(e.id),
                                   failedActionLabel(QString::fromStdString(e.action_type)),
                                   e.last_error ? QString::fromStdString(*e.last_error)
                                                : QStringLiteral("No reason recorded")});
        }
        visibleFailed_ = failedActions_;
        showDetails_ = true;
        emit detailsChanged();
    };
    // Set before the load is chained: if the continuation ran inside the call, setting the flag
    // afterwards would leave it true and block later clicks.
    loading_ = true;
    thenOn(this, services_.queue.loadFailedActions(), open);
}

void SyncStatusView::closeDetails() {
    if (!showDetails_) {
        return;
    }
    showDetails_ = false;
    emit detailsChanged();
}

void SyncStatusView::retryAll() {
    services_.queue.requeueFailedActions();
    closeDetails();
}

void SyncStatusView::discardAll() {
    services_.queue.discardFailedActions();
    closeDetails();
}

void SyncStatusView::discardOne(const QString& id) {
    services_.queue.discardFailedAction(id);
    visibleFailed_.removeIf([&id](const FailedActionDisplay& f) { return f.id == id; });
    emit detailsChanged();
    // Emptying the list emits detailsChanged twice, once for the removed row and once for closing.
    if (visibleFailed_.isEmpty()) {
        closeDetails();
    }
}

}  // namespace corvanta::desktop

#include "moc_sync_status_view.cpp"
