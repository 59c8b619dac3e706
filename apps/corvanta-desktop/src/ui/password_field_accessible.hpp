#pragma once

#include <QAccessibleObject>
#include <QPointer>

class QQuickItem;

namespace corvanta::desktop {

// What a screen reader reads of a password field: a Qt Quick text input whose echo mode hides
// what is typed (Password, PasswordEchoOnEdit, NoEcho). Qt Quick 6.4 reads such a field by its
// own interface, which has two faults: its name is empty (the Accessible attached object clears
// the name of every password edit), and its value and text give the typed characters in the
// clear to anyone on the accessibility bus.
//
// This interface names the field by its `Accessible.name`, gives it the role of editable text in
// the password state (AT-SPI's "password text"), and reads its content as the mask the field
// shows: one mask character for each typed one (the field's passwordCharacter), nothing for
// NoEcho; never the typed text. The keyboard focus and the typing stay the field's own, and its
// action (the focus) works as before. A field shown in the clear (Normal echo mode) reads its
// text as Qt's interface would.
//
// Installed once on the application (`install`), before its windows are made. A text input
// whose echo mode changes gets the interface of its new mode.
class PasswordFieldAccessible final : public QAccessibleObject,
                                      public QAccessibleTextInterface,
                                      public QAccessibleActionInterface {
  public:
    // Installs the interface factory (once per process).
    static void install();
    // Whether `object` is a text input that hides what is typed.
    static bool hidesTyping(const QObject* object);

    explicit PasswordFieldAccessible(QQuickItem* item);

    // QAccessibleInterface
    QWindow* window() const override;
    QRect rect() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTextInterface, over what the field shows
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleActionInterface
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

  private:
    QQuickItem* item() const;
    // The field's Accessible attached object (made by Qt Quick once accessibility starts, or
    // by QML that sets an Accessible property), watched from the first time it is found.
    QObject* attached() const;
    // What the field reads as its content: the mask, or its text where it is shown in clear.
    QString shownText() const;

    mutable QPointer<QObject> attached_;
};

}  // namespace corvanta::desktop
