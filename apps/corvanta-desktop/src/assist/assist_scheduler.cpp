/*
 * Supplies real time in seconds and single-shot Qt timers, each started with a function that
 * cancels it.
 */
#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include "assist/assist_data_source.hpp"

namespace corvanta::desktop {

Instant systemNow() {
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

AssistScheduler qtimerScheduler(QObject* owner) {
    return [owner](std::chrono::milliseconds delay, std::function<void()> work) {
        auto* timer = new QTimer(owner);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, owner, [timer, work = std::move(work)] {
            timer->deleteLater();
            work();
        });
        timer->start(delay);
        // The guarded pointer turns a cancel into a no-op once the timer is deleted, be it after
        // firing or along with its owner.
        return std::function<void()>([guard = QPointer<QTimer>(timer)] {
            if (guard) {
                guard->stop();
                guard->deleteLater();
            }
        });
    };
}

}  // namespace corvanta::desktop
