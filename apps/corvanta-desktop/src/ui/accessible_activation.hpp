#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>

class QQuickItem;

namespace corvanta::desktop {

// A screen reader's activate (the accessibility interface's Press, and Toggle where the item
// has it) works every Qt Quick item as a person's click does. Qt Quick 6.4 lists Press on a
// button, a link, a check box or a radio button by the role alone and does nothing with it
// unless QML handles it (`Accessible.onPressAction`): Qt Quick Controls' buttons, menu entries
// and switches, and the application's own rows and cells that take clicks, sat still.
//
// This interface wraps Qt Quick's own one for the item (everything else is read from it) and
// answers the actions: where QML handles the action, QML's handler runs as before; else a
// button of Qt Quick Controls is clicked as its pointer click does (toggled first where it is
// checkable, its action triggered where it has one), a picker opens its list, and any other
// item that takes clicks (a mouse area or a tap handler of its own or inside it) gets a click
// at its centre, when its centre is shown (not scrolled out of its list or the window): what
// lies over it there takes the click, as a pointer's. A disabled item does nothing. Text fields
// keep Qt Quick's interface (and a password field its own).
//
// Installed once on the application (`install`), before its windows are made.
class ActivatableItemAccessible final : public QAccessibleInterface,
                                        public QAccessibleActionInterface {
  public:
    // Installs the interface factory (once per process).
    static void install();
    // Whether a screen reader's activate of `item` does what a click does: QML handles it,
    // or it is a Qt Quick Controls button or picker, or it or an item inside it takes clicks.
    static bool worksByAction(QQuickItem* item);

    ActivatableItemAccessible(QQuickItem* item, QAccessible::Id inner);
    ~ActivatableItemAccessible() override;
    ActivatableItemAccessible(const ActivatableItemAccessible&) = delete;
    ActivatableItemAccessible& operator=(const ActivatableItemAccessible&) = delete;

    // QAccessibleInterface, from Qt Quick's interface of the item
    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QColor foregroundColor() const override;
    QColor backgroundColor() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleActionInterface
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

  private:
    QAccessibleInterface* inner() const;
    QStringList innerActions() const;

    QPointer<QQuickItem> item_;
    QAccessible::Id inner_;
};

}  // namespace corvanta::desktop
