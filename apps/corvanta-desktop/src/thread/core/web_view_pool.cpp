/*
 * Keeps hidden web views ready so that a caller rarely waits for one to be built. A view moves
 * between two collections: acquire() records it in inUse_, and release() strips it and returns it
 * to available_. The scheduled prewarm fills the gap up to poolSize, while acquire() builds on
 * demand when nothing is idle.
 */
#include "thread/core/web_view_pool.hpp"

#include <QString>

namespace corvanta::desktop {

WebViewPool::WebViewPool(Factory factory, Scheduler& scheduler, Log log)
    : factory_(std::move(factory)), scheduler_(scheduler), log_(std::move(log)) {
    prewarmHandle_ = scheduler_.after(prewarmDelay, [this] {
        // Cleared first, so the destructor does not cancel a task that has already run.
        prewarmHandle_ = 0;
        prewarm();
    });
}

WebViewPool::~WebViewPool() {
    if (prewarmHandle_ != 0) {
        scheduler_.cancel(prewarmHandle_);
    }
}

std::shared_ptr<PooledWebView> WebViewPool::make() {
    std::shared_ptr<PooledWebView> view = factory_();
    ++created_;
    view->setShown(false);
    return view;
}

void WebViewPool::prewarm() {
    // Views in use count too: with one handed out and none idle, two are made.
    while (available_.size() + qsizetype(inUse_.size()) < poolSize) {
        available_.append(make());
    }
    if (log_) {
        log_(QStringLiteral("WebViewPool: Ready with %1 available, %2 in use")
                 .arg(available_.size())
                 .arg(inUse_.size()));
    }
}

std::shared_ptr<PooledWebView> WebViewPool::acquire() {
    std::shared_ptr<PooledWebView> view;
    if (!available_.isEmpty()) {
        view = available_.takeLast();
        ++reused_;
    } else {
        view = make();
    }
    inUse_.insert(view);
    return view;
}

void WebViewPool::release(const std::shared_ptr<PooledWebView>& view) {
    if (view == nullptr || inUse_.erase(view) == 0) {
        return;
    }
    view->stopLoading();
    view->setDelegate(nullptr);
    view->setShown(false);
    view->detachFromHost();
    // A burst can have more than poolSize views out; the surplus is dropped here.
    if (available_.size() < poolSize) {
        available_.append(view);
    }
}

void WebViewPool::blankAll() {
    for (const auto& view : available_) {
        view->blank();
    }
    for (const auto& view : inUse_) {
        view->blank();
    }
}

bool WebViewPool::isAvailable(const PooledWebView* view) const {
    return std::any_of(available_.cbegin(), available_.cend(),
                       [view](const auto& v) { return v.get() == view; });
}

}  // namespace corvanta::desktop
