#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <functional>

namespace corvanta::desktop {

// Runs `prepare` when logind announces that the machine shuts down (PrepareForShutdown(true)).
// It holds a delay lock on shutdown meanwhile, released once `prepare` has run and taken again
// when the shutdown is called off, so that the work gets done before the session ends. Runs
// on the owner's thread.
class ShutdownWatcher final : public QObject {
    Q_OBJECT
  public:
    ShutdownWatcher(QDBusConnection systemBus, std::function<void()> prepare,
                    QObject* parent = nullptr);

    [[nodiscard]] bool holdsDelayLock() const { return lock_.isValid(); }

  private slots:
    void handlePrepareForShutdown(bool start);

  private:
    void takeDelayLock();

    QDBusConnection bus_;
    std::function<void()> prepare_;
    QDBusUnixFileDescriptor lock_;
    // An Inhibit call is on its way; a second one is not sent meanwhile.
    bool lockRequested_ = false;
    // Between PrepareForShutdown(true) and (false): a lock granted now is let go at once, so
    // that it cannot hold the shutdown back.
    bool shuttingDown_ = false;
};

}  // namespace corvanta::desktop
