#include "live/live_query.hpp"

#include <QMetaObject>

namespace corvanta::desktop {

LiveQueryBase::LiveQueryBase(const QString& notification, Filter filter, const Options& options,
                             QObject* parent)
    : QObject(parent),
      center_(options.center != nullptr ? options.center : &ChangeCenter::shared()),
      scheduler_(options.scheduler),
      quietPeriod_(options.quietPeriod) {
    if (scheduler_ == nullptr) {
        ownScheduler_ = std::make_unique<EventLoopScheduler>();
        scheduler_ = ownScheduler_.get();
    }
    // Runs on the posting thread: only the filter and the origin are read there; the rest
    // happens on this query's thread, on a later turn. The queued call is dropped if the
    // query is destroyed first.
    observer_ = center_->observe(
        notification, [this, filter = std::move(filter)](const ChangeNotification& n) {
            if (filter && !filter(n)) {
                return;
            }
            const bool immediate = isUserOriginated(n);
            QMetaObject::invokeMethod(
                this, [this, immediate] { scheduleRefresh(immediate); }, Qt::QueuedConnection);
        });
    scheduleRefresh(true);
}

LiveQueryBase::~LiveQueryBase() {
    center_->remove(observer_);
    if (refreshTask_ != 0) {
        scheduler_->cancel(refreshTask_);
    }
}

void LiveQueryBase::scheduleRefresh(bool immediate) {
    if (immediate) {
        pendingImmediate_ = true;
    }
    if (loaderRunning_) {
        pendingRefresh_ = true;
        return;
    }
    // No load is running, so the old task is at most waiting out its quiet period.
    if (refreshTask_ != 0) {
        scheduler_->cancel(refreshTask_);
    }
    const auto delay = pendingImmediate_ ? std::chrono::milliseconds{0} : quietPeriod_;
    refreshTask_ = scheduler_->after(delay, [this] {
        refreshTask_ = 0;
        performLoad();
    });
}

void LiveQueryBase::loadNow() {
    if (loaderRunning_ || refreshTask_ == 0) {
        return;
    }
    scheduler_->cancel(refreshTask_);
    refreshTask_ = 0;
    performLoad();
}

void LiveQueryBase::performLoad() {
    if (loaderRunning_) {
        pendingRefresh_ = true;
        return;
    }
    loaderRunning_ = true;
    pendingImmediate_ = false;
    isLoading_ = true;
    emit isLoadingChanged();
    runLoader();
}

void LiveQueryBase::finishLoad() {
    // Published in this order on every load, whether or not the value changed.
    emit resultChanged();
    isLoading_ = false;
    emit isLoadingChanged();
    hasLoaded_ = true;
    emit hasLoadedChanged();
    loaderRunning_ = false;
    if (pendingRefresh_) {
        pendingRefresh_ = false;
        scheduleRefresh(pendingImmediate_);
    }
}

}  // namespace corvanta::desktop

#include "moc_live_query.cpp"
