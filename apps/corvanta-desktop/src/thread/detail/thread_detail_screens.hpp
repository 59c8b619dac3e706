#pragma once
// The conversation screen's controller for the thread the workspace shows: a fresh one for
// each conversation (so each one opened is marked read), handed the updated conversation while
// it stays the same.

#include <QObject>
#include <functional>
#include <memory>

#include "thread/detail/thread_detail_controller.hpp"

namespace corvanta::desktop {

class ThreadDetailScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        corvanta::desktop::ThreadDetailController* current READ current NOTIFY currentChanged)

  public:
    using Maker = std::function<std::unique_ptr<ThreadDetailController>()>;
    explicit ThreadDetailScreens(Maker maker, QObject* parent = nullptr);
    ~ThreadDetailScreens() override;

    // The complete conversation on screen; another id makes a new controller.
    void show(const MessageThread& thread);
    // Nothing on screen (loading, failed, another route).
    void clear();
    [[nodiscard]] ThreadDetailController* controller() const { return current_.get(); }
    [[nodiscard]] ThreadDetailController* current() const { return current_.get(); }

  signals:
    void currentChanged();

  private:
    void replace(std::unique_ptr<ThreadDetailController> next);
    Maker maker_;
    std::unique_ptr<ThreadDetailController> current_;
};

}  // namespace corvanta::desktop
