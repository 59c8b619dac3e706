#include "ui/item_teardown_guard.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>

namespace corvanta::desktop {

void ItemTeardownGuard::install() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr ||
        app->findChild<ItemTeardownGuard*>(QString(), Qt::FindDirectChildrenOnly)) {
        return;
    }
    app->installEventFilter(new ItemTeardownGuard(app));
}

void ItemTeardownGuard::hideForDeletion(QObject* object) {
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        item->setVisible(false);
    }
    // Only what the object owns: an item merely shown inside it lives on elsewhere.
    const QObjectList owned = object->children();
    for (QObject* child : owned) {
        hideForDeletion(child);
    }
}

bool ItemTeardownGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DeferredDelete && watched != nullptr) {
        hideForDeletion(watched);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace corvanta::desktop
