#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "live/change_center.hpp"

namespace corvanta::desktop {

// Observes `name` on `center` and runs `handler` with each change on `receiver`'s thread, on a
// later turn of its event loop (queued, also when posted on that thread). A change handed off
// while `receiver` still lives but run after it is gone is dropped, as is one posted after it
// is gone, so the handler may use the receiver freely. The owner still removes the returned
// registration when it goes (in its destructor), as for any observer.
ChangeCenter::Token observeQueued(ChangeCenter& center, const QString& name, QObject* receiver,
                                  std::function<void(const ChangeNotification&)> handler);

}  // namespace corvanta::desktop
