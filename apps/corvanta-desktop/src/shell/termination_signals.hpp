#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace corvanta::desktop {

// Turns SIGTERM, SIGINT and SIGHUP into the `received` signal on the thread that made this
// object, through a pipe the handler writes one byte to (the only thing it does). One per
// process.
class TerminationSignals : public QObject {
    Q_OBJECT
  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    [[nodiscard]] bool isInstalled() const { return notifier_ != nullptr; }

  signals:
    void received(int signalNumber);

  private:
    void drain();

    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace corvanta::desktop
