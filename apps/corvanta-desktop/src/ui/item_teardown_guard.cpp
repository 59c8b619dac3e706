#include "ui/item_teardown_guard.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QSet>

namespace corvanta::desktop {

void ItemTeardownGuard::install() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr ||
        app->findChild<ItemTeardownGuard*>(QString(), Qt::FindDirectChildrenOnly)) {
        return;
    }
    app->installEventFilter(new ItemTeardownGuard(app));
}

namespace {

// Whether `object` is `root` or one of the objects it owns.
bool ownedBy(const QObject* object, const QObject* root) {
    for (const QObject* up = object; up != nullptr; up = up->parent()) {
        if (up == root) {
            return true;
        }
    }
    return false;
}

void hideTree(QObject* object, const QObject* root, QSet<const QObject*>& seen) {
    if (seen.contains(object)) {
        return;
    }
    seen.insert(object);
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        item->setVisible(false);
        // What the item shows and nothing owns elsewhere: the delegates of a view or a picker,
        // which their model (the view's own) deletes directly as it goes. An item merely shown
        // inside, owned by an object outside, lives on elsewhere.
        const QList<QQuickItem*> shown = item->childItems();
        for (QQuickItem* child : shown) {
            if (child->parent() == nullptr || ownedBy(child, root)) {
                hideTree(child, root, seen);
            }
        }
    }
    const QObjectList owned = object->children();
    for (QObject* child : owned) {
        hideTree(child, root, seen);
    }
}

}  // namespace

void ItemTeardownGuard::hideForDeletion(QObject* object) {
    QSet<const QObject*> seen;
    hideTree(object, object, seen);
}

bool ItemTeardownGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DeferredDelete && watched != nullptr) {
        hideForDeletion(watched);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace corvanta::desktop

#include "moc_item_teardown_guard.cpp"
