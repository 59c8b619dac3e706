#pragma once

// The saved-view store (the filters' library's) as a type of "Corvanta.Inbox".

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "filters/saved_view_store.hpp"

namespace corvanta::desktop {

struct SavedViewStoreForeign {
    Q_GADGET
    QML_FOREIGN(SavedViewStore)
    QML_NAMED_ELEMENT(SavedViewStore)
    QML_UNCREATABLE("the application's one store")
};

}  // namespace corvanta::desktop
