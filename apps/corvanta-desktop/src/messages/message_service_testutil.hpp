#pragma once

// Fakes of where the message service reports failures and puts snooze wake-ups.

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QUuid>
#include <functional>

#include "messages/message_service.hpp"

namespace corvanta::desktop::testing {

// Lines in arrival order, from any thread.
class MessageLines {
  public:
    void add(const QString& line) {
        QMutexLocker lock(&mutex_);
        lines_.push_back(line);
    }
    QStringList lines() const {
        QMutexLocker lock(&mutex_);
        return lines_;
    }
    void clear() {
        QMutexLocker lock(&mutex_);
        lines_.clear();
    }

  private:
    mutable QMutex mutex_;
    QStringList lines_;
};

// Each report as "report <source>: <message>" into `lines`.
class FakeMessageFailures final : public MessageFailures {
  public:
    explicit FakeMessageFailures(MessageLines& lines) : lines_(lines) {}
    void report(const QString& source, const QString& message) override {
        lines_.add(QStringLiteral("report ") + source + QStringLiteral(": ") + message);
    }

  private:
    MessageLines& lines_;
};

// Each wake-up as "wake-up of <name> at <until, seconds after `origin`>" or "wake-up of <name>
// withdrawn" into `lines`; a message is named by `nameOf`, by its id when that is empty.
class FakeSnoozeWakes final : public MessageSnoozeWakes {
  public:
    explicit FakeSnoozeWakes(MessageLines& lines) : lines_(lines) {}

    std::function<QString(const QUuid&)> nameOf;
    double origin = 0;

    void scheduleWake(const QUuid& id, const QString&, Instant until, Instant) override {
        lines_.add(QStringLiteral("wake-up of %1 at %2")
                       .arg(name(id))
                       .arg(until.secondsSince1970 - origin, 0, 'f', 0));
    }
    void cancelWake(const QUuid& id) override {
        lines_.add(QStringLiteral("wake-up of %1 withdrawn").arg(name(id)));
    }

  private:
    QString name(const QUuid& id) const {
        return nameOf ? nameOf(id) : id.toString(QUuid::WithoutBraces);
    }
    MessageLines& lines_;
};

}  // namespace corvanta::desktop::testing
