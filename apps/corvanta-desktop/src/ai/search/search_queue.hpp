#pragma once

// One named worker thread running posted jobs one at a time, in order, with delayed jobs and
// timers on the same thread.

#include <QObject>
#include <QString>
#include <QThread>
#include <chrono>
#include <functional>

namespace corvanta::desktop {

class SearchQueue {
  public:
    explicit SearchQueue(const QString& name);
    ~SearchQueue();
    SearchQueue(const SearchQueue&) = delete;
    SearchQueue& operator=(const SearchQueue&) = delete;

    void post(std::function<void()> job);
    void postAfter(std::chrono::milliseconds delay, std::function<void()> job);
    // Lives on the queue's thread: the parent and context of the queue's timers.
    [[nodiscard]] QObject* context() const { return context_; }
    // Ends the thread after the running job and the jobs posted before; the queue's timers
    // (delayed jobs and those parented to `context`) are dropped. Idempotent. Never from the
    // queue's own thread.
    void stop();

  private:
    QThread thread_;
    QObject* context_;
};

}  // namespace corvanta::desktop
