#include "live/queued_observer.hpp"

#include <QMetaObject>
#include <QPointer>
#include <memory>

namespace corvanta::desktop {

ChangeCenter::Token observeQueued(ChangeCenter& center, const QString& name, QObject* receiver,
                                  std::function<void(const ChangeNotification&)> handler) {
    Q_ASSERT(receiver != nullptr);
    // Observers run on the posting thread under the centre's lock: only hand off from there.
    // A call queued to the receiver is dropped when it is destroyed first. The handler is
    // shared, not copied, by the calls handed off.
    return center.observe(
        name, [target = QPointer<QObject>(receiver),
               run = std::make_shared<const std::function<void(const ChangeNotification&)>>(
                   std::move(handler))](const ChangeNotification& n) {
            QObject* const context = target.data();
            if (context == nullptr) {
                return;
            }
            QMetaObject::invokeMethod(
                context, [run, n] { (*run)(n); }, Qt::QueuedConnection);
        });
}

}  // namespace corvanta::desktop
