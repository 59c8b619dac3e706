#pragma once

// The pool of mail body web views: made with one locked-down configuration, handed out, taken
// back and kept (at most three idle) for reuse; three made ahead, three seconds after the pool
// exists. The purge blanks every web view it knows. GUI thread only.

#include <QList>
#include <functional>
#include <memory>
#include <unordered_set>

#include "live/scheduler.hpp"

namespace corvanta::desktop {

class HtmlWebViewDelegate;

// One web view as the pool sees it.
class PooledWebView {
  public:
    virtual ~PooledWebView() = default;
    virtual void stopLoading() = 0;
    // The body view that receives its load and link events; null clears it.
    virtual void setDelegate(HtmlWebViewDelegate* delegate) = 0;
    virtual void setShown(bool shown) = 0;
    // Out of any item tree (a web view in use sits in its body view's).
    virtual void detachFromHost() = 0;
    // Stops it and loads an empty page, so that no page of the account stays in it.
    virtual void blank() = 0;
};

class WebViewPool {
  public:
    static constexpr int poolSize = 3;
    static constexpr std::chrono::milliseconds prewarmDelay{3000};
    using Factory = std::function<std::shared_ptr<PooledWebView>()>;
    using Log = std::function<void(const QString&)>;

    // Schedules the prewarm on `scheduler` (which must outlive the pool).
    WebViewPool(Factory factory, Scheduler& scheduler, Log log);
    ~WebViewPool();
    WebViewPool(const WebViewPool&) = delete;
    WebViewPool& operator=(const WebViewPool&) = delete;

    // A hidden web view without delegate, recorded as in use; never refused.
    std::shared_ptr<PooledWebView> acquire();
    // Ignored for a web view not recorded as in use (released twice, or never handed out).
    void release(const std::shared_ptr<PooledWebView>& view);
    // Blanks every idle and in-use web view; both collections keep their members.
    void blankAll();

    void prewarm();

    [[nodiscard]] int availableCount() const { return int(available_.size()); }
    [[nodiscard]] int inUseCount() const { return int(inUse_.size()); }
    [[nodiscard]] int createdWebViewCount() const { return created_; }
    [[nodiscard]] int reuseCount() const { return reused_; }
    [[nodiscard]] bool isAvailable(const PooledWebView* view) const;

  private:
    std::shared_ptr<PooledWebView> make();

    Factory factory_;
    Scheduler& scheduler_;
    Log log_;
    Scheduler::Handle prewarmHandle_ = 0;
    QList<std::shared_ptr<PooledWebView>> available_;
    std::unordered_set<std::shared_ptr<PooledWebView>> inUse_;
    int created_ = 0;
    int reused_ = 0;
};

}  // namespace corvanta::desktop
