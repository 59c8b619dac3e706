/*
 * Puts a wrapper around the accessibility interface Qt Quick makes for an item, so that Press and
 * Toggle reach controls whose QML doesn't handle them. The factory obtains Qt's interface first,
 * then returns a wrapper that remembers it by id and looks it up again for each question. Reads
 * are passed through; doAction() goes down a fixed list of cases: QML's handler, a Controls
 * button, a picker, a simulated click, and last Qt's own action. worksByAction() and actionNames()
 * rest on the same tests as doAction(), so a change to one of them belongs in the others too.
 */
#include "ui/accessible_activation.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

namespace corvanta::desktop {

namespace {

// The actions that work a control (SetFocus only moves the focus).
const QStringList& workingActions() {
    static const QStringList actions = {
        QAccessibleActionInterface::pressAction(),    QAccessibleActionInterface::toggleAction(),
        QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction(),
        QAccessibleActionInterface::showMenuAction(),
    };
    return actions;
}

// How often Qt Quick 6.4 lists `action` for `role` by the role alone, before the ones QML
// handles (which it lists once more).
int listedByRole(QAccessible::Role role, const QString& action) {
    // This table mirrors Qt's own listing, and handledByQml() compares counts against it; if Qt
    // lists actions differently, the table has to follow.
    const bool press = action == QAccessibleActionInterface::pressAction();
    const bool toggle = action == QAccessibleActionInterface::toggleAction();
    const bool step = action == QAccessibleActionInterface::increaseAction() ||
                      action == QAccessibleActionInterface::decreaseAction();
    switch (role) {
        case QAccessible::Button:
        case QAccessible::Link:
            return press ? 1 : 0;
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
            return press || toggle ? 1 : 0;
        case QAccessible::Slider:
        case QAccessible::SpinBox:
        case QAccessible::ScrollBar:
            return step ? 1 : 0;
        default:
            return 0;
    }
}

// Whether QML handles `action` on the item: its handler is connected (Qt lists the action once
// more than by the role), or the item has the `accessible<Action>Action()` method Qt calls.
bool handledByQml(const QQuickItem* item, QAccessible::Role role, const QStringList& qtActions,
                  const QString& action) {
    // A button lists Press once by its role and twice with a QML handler connected, so 2 > 1 means
    // handled. For a role outside the table one listing is enough, 1 > 0. Otherwise the method
    // lookup decides, which for Press seeks "accessiblePressAction()"; the signature must match
    // exactly, and -1 means there is none.
    const QByteArray method = "accessible" + action.toLatin1() + "Action()";
    return qtActions.count(action) > listedByRole(role, action) ||
           item->metaObject()->indexOfMethod(method.constData()) >= 0;
}

// Whether the item takes clicks itself: an enabled mouse area, or a tap handler of its own.
bool takesClicks(const QQuickItem* item) {
    // The types are matched by class name because Qt Quick keeps these classes private. An area
    // that accepts no buttons, such as one used only for hovering, doesn't count.
    if (item->inherits("QQuickMouseArea")) {
        return item->isEnabled() && item->property("acceptedButtons").toInt() != Qt::NoButton;
    }
    // Pointer handlers are object children of their item, not visual ones, so childItems() would
    // miss them.
    const QObjectList owned = item->children();
    return std::any_of(owned.begin(), owned.end(), [](const QObject* child) {
        return child->inherits("QQuickTapHandler") && child->property("enabled").toBool();
    });
}

// Searches the item and the visible items inside it, depth first, stopping at the first that takes
// clicks. Hidden branches are skipped, and the depth limit bounds the recursion: items down to 32
// levels below the start are looked at.
bool clickTakerIn(const QQuickItem* item, int depth = 0) {
    if (depth > 32 || !item->isVisible()) {
        return false;
    }
    if (takesClicks(item)) {
        return true;
    }
    const QList<QQuickItem*> shown = item->childItems();
    return std::any_of(shown.begin(), shown.end(),
                       [depth](const QQuickItem* child) { return clickTakerIn(child, depth + 1); });
}

// A left click at the item's centre, as the pointer gives it, when the centre is shown: inside
// the window and inside every clipping item around it (a row scrolled out of its list is not
// clicked). Whatever lies over it there takes the click, as a pointer's would be taken.
bool clickAtCentre(QQuickItem* item) {
    QQuickWindow* window = item->window();
    if (window == nullptr || !item->isVisible()) {
        return false;
    }
    // Scene coordinates are the window's own: an unscaled item of 100 by 40 at (20, 10) is clicked
    // at (70, 30).
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(QPointF(0, 0), QSizeF(window->size())).contains(at)) {
        return false;
    }
    // Starts at the parent, since the item's own clipping can't hide its own centre. The point is
    // mapped into each ancestor, so moved or scaled ones are judged correctly.
    for (const QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
        if (up->clip() && !up->contains(up->mapFromScene(at))) {
            return false;
        }
    }
    const QPointF global = window->mapToGlobal(at);
    // Sent to the window and not to the item, so that Qt Quick's normal hit testing picks the
    // receiver. The release carries no held buttons because the left one has just gone up.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
    // True says that the click was sent, not that this item received it.
    return true;
}

// A Qt Quick Controls button worked as its pointer click works it.
void clickButton(QQuickItem* button) {
    // Properties and methods are reached by name, again because the button classes are private.
    QObject* action = button->property("action").value<QObject*>();
    if (action != nullptr) {
        // The action toggles a checkable button itself, and the button emits its clicked.
        QMetaObject::invokeMethod(action, "trigger", Q_ARG(QObject*, button));
        return;
    }
    // The state changes before clicked is emitted, so its handlers read the new one. toggle()
    // alone changes `checked` without emitting toggled, which Qt keeps for a user's own action,
    // hence the separate call.
    if (button->property("checkable").toBool()) {
        QMetaObject::invokeMethod(button, "toggle");
        QMetaObject::invokeMethod(button, "toggled");
    }
    QMetaObject::invokeMethod(button, "clicked");
}

// True while the factory is asking Qt for the plain interface. That query runs through the
// installed factories again, and without this flag the factory would call itself without end.
bool& making() {
    static bool flag = false;
    return flag;
}

QAccessibleInterface* activatableFactory(const QString& className, QObject* object) {
    // Asked once for each class of the object, most derived first: answered at the first, or
    // not at all.
    if (making() || object == nullptr ||
        className != QLatin1StringView(object->metaObject()->className())) {
        return nullptr;
    }
    auto* item = qobject_cast<QQuickItem*>(object);
    // Null leaves the object to Qt's other factories, so text fields keep the interface with their
    // editing support.
    if (item == nullptr || object->inherits("QQuickTextInput") ||
        object->inherits("QQuickTextEdit")) {
        return nullptr;
    }
    // Qt Quick's own interface of the item (none for an item outside the tree).
    making() = true;
    QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(object);
    making() = false;
    // An interface that is already a wrapper is not wrapped a second time.
    if (inner == nullptr || dynamic_cast<ActivatableItemAccessible*>(inner) != nullptr) {
        return nullptr;
    }
    // Qt takes ownership of the returned wrapper, and the wrapper in turn looks after the inner
    // interface through its id.
    return new ActivatableItemAccessible(item, QAccessible::uniqueId(inner));
}

}  // namespace

void ActivatableItemAccessible::install() {
    // The initialiser of a local static runs on the first call only, so calling install() again
    // does nothing.
    static const bool installed = [] {
        QAccessible::installFactory(activatableFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

bool ActivatableItemAccessible::worksByAction(QQuickItem* item) {
    QAccessibleInterface* node =
        item != nullptr ? QAccessible::queryAccessibleInterface(item) : nullptr;
    if (node == nullptr) {
        return false;
    }
    // What Qt Quick's own interface lists (this one adds Press where it works the item).
    QStringList qtActions;
    // The wrapper's own actionNames() must not be used here: its added Press on a plain clickable
    // row would count as 1 > 0 and pass for a QML handler. Text fields have no wrapper and take
    // the second branch.
    if (auto* own = dynamic_cast<ActivatableItemAccessible*>(node)) {
        qtActions = own->innerActions();
    } else if (QAccessibleActionInterface* actions = node->actionInterface()) {
        qtActions = actions->actionNames();
    }
    const QAccessible::Role role = node->role();
    const QStringList& working = workingActions();
    // One handled action is enough, so a slider whose QML handles only Increase counts as working.
    if (std::any_of(working.begin(), working.end(), [&](const QString& action) {
            return handledByQml(item, role, qtActions, action);
        })) {
        return true;
    }
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") ||
           clickTakerIn(item);
}

ActivatableItemAccessible::ActivatableItemAccessible(QQuickItem* item, QAccessible::Id inner)
    : item_(item), inner_(inner) {}

ActivatableItemAccessible::~ActivatableItemAccessible() {
    // Qt may have deleted the inner interface already, so the id is looked up before anything is
    // deleted.
    if (QAccessible::accessibleInterface(inner_) != nullptr) {
        QAccessible::deleteAccessibleInterface(inner_);
    }
}

// Null once Qt has dropped the interface. Callers test for that and give a neutral answer, such as
// no children, an empty rectangle or no role; a stored pointer would dangle instead.
QAccessibleInterface* ActivatableItemAccessible::inner() const {
    return QAccessible::accessibleInterface(inner_);
}

QStringList ActivatableItemAccessible::innerActions() const {
    QAccessibleInterface* wrapped = inner();
    QAccessibleActionInterface* actions = wrapped != nullptr ? wrapped->actionInterface() : nullptr;
    return actions != nullptr ? actions->actionNames() : QStringList();
}

bool ActivatableItemAccessible::isValid() const {
    QAccessibleInterface* wrapped = inner();
    // The item pointer clears itself when the item is destroyed, which can happen while a screen
    // reader still holds this interface.
    return item_ != nullptr && wrapped != nullptr && wrapped->isValid();
}

QObject* ActivatableItemAccessible::object() const {
    return item_;
}

QWindow* ActivatableItemAccessible::window() const {
    QAccessibleInterface* wrapped = inner();
    return wrapped != nullptr ? wrapped->window() : nullptr;
}

QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> ActivatableItemAccessible::relations(
    QAccessible::Relation match) const {
    QAccessibleInterface* wrapped = inner();
    return wrapped != nullptr ? wrapped->relations(match)
                              : QList<std::pair<QAccessibleInterface*, QAccessible::Relation>>();
}

QAccessibleInterface* ActivatableItemAccessible::focusChild() const {
    QAccessibleInterface* wrapped = inner();
    return wrapped != nullptr ? wrapped->focusChild() : nullptr;
}

QAccessibleInterface* ActivatableItemAccessible::childAt(int x, int y) const {
    QAccessibleInterface* wrapped = inner();
    return wrapped != nullptr ? wrapped->childAt(x, y) : nullptr;
}

QAccessibleInterface* ActivatableItemAccessible::parent() const {
    QAccessibleInterface* wrapped = inner();
    return wrapped != nullptr ? wrapped->parent() : nullptr;
}

QAccessibleInterface* ActivatableItemAccessible::child(int index) const {
    QAccessibleInterface* wrapped = inner();
    return wrapped != nullptr ? wrapped->child(index) : nullptr;
}

int ActivatableItemAccessible::childCount() const {
    QAccessibleInterface* wrapped = inner();
    return wrapped != nullptr ? wrapped->childCount() : 0;
}

int ActivatableItemAccessible::indexOfChild(const QAccessibleInterface* child) const {
    QAccessibleInterface* wrapped = inner();
    // -1 is the accessibility interface's answer for "not a child"; 0 would name the first one.
    return wrapped != nullptr ? wrapped->indexOfChild(child) : -1;
}

QString ActivatableItemAccessible::text(QAccessible::Text t) const {
    QAccessibleInterface* wrapped = inner();
    return wrapped != nullptr ? wrapped->text(t) : QString();
}

void ActivatableItemAccessible::setText(QAccessible::Text t, const QString& text) {
    if (QAccessibleInterface* wrapped = inner()) {
        wrapped->setText(t, text);
    }
}

QRect ActivatableItemAccessible::rect() const {
    QAccessibleInterface* wrapped = inner();
    return wrapped != nullptr ? wrapped->rect() : QRect();
}

QAccessible::Role ActivatableItemAccessible::role() const {
    QAccessibleInterface* wrapped = inner();
    return wrapped != nullptr ? wrapped->role() : QAccessible::NoRole;
}

QAccessible::State ActivatableItemAccessible::state() const {
    QAccessibleInterface* wrapped = inner();
    return wrapped != nullptr ? wrapped->state() : QAccessible::State();
}

QColor ActivatableItemAccessible::foregroundColor() const {
    QAccessibleInterface* wrapped = inner();
    return wrapped != nullptr ? wrapped->foregroundColor() : QColor();
}

QColor ActivatableItemAccessible::backgroundColor() const {
    QAccessibleInterface* wrapped = inner();
    return wrapped != nullptr ? wrapped->backgroundColor() : QColor();
}

void* ActivatableItemAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ActionInterface) {
        // The cast matters: the caller turns the void pointer back into an action interface, and
        // with two base classes that part lies at a different address from `this`. Other types,
        // such as a slider's value, come from the inner interface.
        return static_cast<QAccessibleActionInterface*>(this);
    }
    QAccessibleInterface* wrapped = inner();
    return wrapped != nullptr ? wrapped->interface_cast(type) : nullptr;
}

QStringList ActivatableItemAccessible::actionNames() const {
    QStringList names = innerActions();
    const QString press = QAccessibleActionInterface::pressAction();
    // Press is added only where doAction() has a way to carry it out, and only when Qt doesn't
    // list it: a row with a mouse area and an empty list ends with just Press. The item search
    // runs last, as it may walk a whole subtree.
    if (!names.contains(press) && item_ != nullptr &&
        (item_->inherits("QQuickAbstractButton") || item_->inherits("QQuickComboBox") ||
         clickTakerIn(item_))) {
        names.prepend(press);
    }
    return names;
}

void ActivatableItemAccessible::doAction(const QString& actionName) {
    QAccessibleInterface* wrapped = inner();
    QAccessibleActionInterface* actions = wrapped != nullptr ? wrapped->actionInterface() : nullptr;
    const bool press = actionName == QAccessibleActionInterface::pressAction();
    const bool toggle = actionName == QAccessibleActionInterface::toggleAction();
    // Only Press and Toggle without a QML handler are worked here. The check uses innerActions()
    // for the same reason as worksByAction(): the added Press would look like a handler.
    if (item_ != nullptr && wrapped != nullptr && (press || toggle) &&
        !handledByQml(item_, wrapped->role(), innerActions(), actionName)) {
        // Needed because clickButton() and opening a popup call methods directly, which doesn't go
        // through the pointer handling that would ignore a disabled item.
        if (!item_->isEnabled()) {
            return;
        }
        if (item_->inherits("QQuickAbstractButton")) {
            // Toggle on a button that isn't checkable does nothing. The return below applies
            // either way, so Qt's interface doesn't act on the same request as well.
            if (press || item_->property("checkable").toBool()) {
                clickButton(item_);
            }
            return;
        }
        // A picker opens its list, as a click does; its entries are buttons.
        if (item_->inherits("QQuickComboBox")) {
            // Toggle has no meaning for a picker and ends here without effect.
            if (QObject* popup = item_->property("popup").value<QObject*>(); press && popup) {
                QMetaObject::invokeMethod(popup, "open");
            }
            return;
        }
        // A taker is looked for first, because a click sent for an item without one would land on
        // whatever else lies at that point. When the centre isn't shown, the request goes on to
        // Qt's interface.
        if (clickTakerIn(item_) && clickAtCentre(item_)) {
            return;
        }
    }
    // Reached by actions QML handles, by others such as Increase or SetFocus, and by a Press or
    // Toggle that led to no click.
    if (actions != nullptr) {
        actions->doAction(actionName);
    }
}

QStringList ActivatableItemAccessible::keyBindingsForAction(const QString& actionName) const {
    // A Press that only this wrapper lists is passed on too, so its bindings are whatever Qt's
    // interface answers for that name.
    QAccessibleInterface* wrapped = inner();
    QAccessibleActionInterface* actions = wrapped != nullptr ? wrapped->actionInterface() : nullptr;
    return actions != nullptr ? actions->keyBindingsForAction(actionName) : QStringList();
}

}  // namespace corvanta::desktop
