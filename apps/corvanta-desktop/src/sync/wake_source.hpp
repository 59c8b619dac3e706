#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>

namespace corvanta::desktop {

// Tells when the machine has resumed from sleep, on the owner's thread.
class WakeSource {
  public:
    virtual ~WakeSource() = default;
    // Replaces the handler; an empty one stops the calls.
    virtual void setHandler(std::function<void()> woke) = 0;
};

// logind's PrepareForSleep(false) on the system bus.
class LogindWakeSource final : public QObject, public WakeSource {
    Q_OBJECT
  public:
    explicit LogindWakeSource(QDBusConnection systemBus, QObject* parent = nullptr);
    void setHandler(std::function<void()> woke) override { woke_ = std::move(woke); }

  private slots:
    void handlePrepareForSleep(bool start);

  private:
    QDBusConnection bus_;
    std::function<void()> woke_;
};

}  // namespace corvanta::desktop
