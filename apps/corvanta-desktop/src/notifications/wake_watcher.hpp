#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace corvanta::desktop {

// Tells when timers measured on the monotonic clock no longer match the wall clock: the
// machine resumed from sleep (logind's PrepareForSleep(false)), the system clock was set
// (a timer file descriptor cancelled on clock changes), or the time zone changed (timedated's
// properties). Each calls `changed` on the owner's thread.
class WakeWatcher final : public QObject {
    Q_OBJECT
  public:
    WakeWatcher(QDBusConnection systemBus, std::function<void()> changed,
                QObject* parent = nullptr);
    ~WakeWatcher() override;

  private slots:
    void handlePrepareForSleep(bool start);
    void handleTimeDateChanged(const QString& interface, const QVariantMap& changed,
                               const QStringList& invalidated);

  private:
    void armClockFd();

    QDBusConnection bus_;
    std::function<void()> changed_;
    int clockFd_ = -1;
    QSocketNotifier* clockNotifier_ = nullptr;
};

}  // namespace corvanta::desktop
