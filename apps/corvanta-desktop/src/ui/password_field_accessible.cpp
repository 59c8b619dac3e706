#include "ui/password_field_accessible.hpp"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <algorithm>
#include <cmath>

namespace corvanta::desktop {

namespace {

// TextInput.echoMode.
enum EchoMode { normalEcho = 0, noEcho = 1, passwordEcho = 2, passwordEchoOnEdit = 3 };

int echoModeOf(const QObject* field) {
    return field->property("echoMode").toInt();
}

void watchEchoMode(QObject* field);

QAccessibleInterface* passwordFieldFactory(const QString& className, QObject* object) {
    // Asked once for each class of the object, most derived first: the text input's own class
    // comes before the item's, which Qt Quick's factory answers.
    if (className != QLatin1StringView("QQuickTextInput") || object == nullptr) {
        return nullptr;
    }
    watchEchoMode(object);
    if (!PasswordFieldAccessible::hidesTyping(object)) {
        return nullptr;
    }
    return new PasswordFieldAccessible(qobject_cast<QQuickItem*>(object));
}

}  // namespace

// Gives a text input the interface of its echo mode each time the mode changes. An item's
// interface is made on its first query and kept, and a screen reader that listens as a screen
// is built reads each field as it is added to its parent, before its echo mode is set: a
// password field then kept Qt Quick's interface. The one made for the former mode goes, and
// the next query makes the right one.
class EchoModeWatch : public QObject {
    Q_OBJECT

  public:
    explicit EchoModeWatch(QObject* field) : QObject(field) {
        const QMetaObject* type = field->metaObject();
        const QMetaProperty echoMode = type->property(type->indexOfProperty("echoMode"));
        const QMetaMethod changed = metaObject()->method(metaObject()->indexOfSlot("refresh()"));
        if (echoMode.hasNotifySignal()) {
            connect(field, echoMode.notifySignal(), this, changed);
        }
    }

  private slots:
    void refresh() {
        QObject* field = parent();
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(field);
        if (made != nullptr && (dynamic_cast<PasswordFieldAccessible*>(made) != nullptr) !=
                                   PasswordFieldAccessible::hidesTyping(field)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        }
    }
};

namespace {

void watchEchoMode(QObject* field) {
    if (field->findChild<EchoModeWatch*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
        new EchoModeWatch(field);
    }
}

}  // namespace

// Keeps the name of a password field readable: Qt Quick marks the field's Accessible attached
// object as a password edit (as accessibility starts and whenever the echo mode changes), and
// that object then answers an empty name. The password state is the interface's own
// (`PasswordFieldAccessible::state`), so the mark is taken off again each time it is set.
class PasswordFieldNameKeeper : public QObject {
    Q_OBJECT

  public:
    explicit PasswordFieldNameKeeper(QObject* attached) : QObject(attached) {
        connect(attached, SIGNAL(passwordEditChanged(bool)), this, SLOT(unmark(bool)));
        unmark(attached->property("passwordEdit").toBool());
    }

  private slots:
    void unmark(bool marked) {
        if (marked) {
            parent()->setProperty("passwordEdit", false);
        }
    }
};

void PasswordFieldAccessible::install() {
    // Qt keeps one entry per factory.
    QAccessible::installFactory(&passwordFieldFactory);
}

bool PasswordFieldAccessible::hidesTyping(const QObject* object) {
    return object != nullptr && object->inherits("QQuickTextInput") &&
           echoModeOf(object) != normalEcho;
}

PasswordFieldAccessible::PasswordFieldAccessible(QQuickItem* item) : QAccessibleObject(item) {
    // The name kept readable from the start where the attached object is there already.
    attached();
}

QQuickItem* PasswordFieldAccessible::item() const {
    return qobject_cast<QQuickItem*>(object());
}

QObject* PasswordFieldAccessible::attached() const {
    if (attached_.isNull()) {
        QQuickItem* field = item();
        if (field == nullptr) {
            return nullptr;
        }
        const QObjectList children = field->children();
        const auto found = std::find_if(children.begin(), children.end(), [](const QObject* child) {
            return child->inherits("QQuickAccessibleAttached");
        });
        if (found == children.end()) {
            return nullptr;
        }
        attached_ = *found;
        if (attached_->findChild<PasswordFieldNameKeeper*>() == nullptr) {
            new PasswordFieldNameKeeper(attached_);
        }
    }
    return attached_;
}

QString PasswordFieldAccessible::shownText() const {
    QQuickItem* field = item();
    if (field == nullptr) {
        return {};
    }
    switch (echoModeOf(field)) {
        case normalEcho:
            return field->property("text").toString();
        case passwordEcho:
        case passwordEchoOnEdit: {
            // As many mask characters as the field holds characters (what it shows once
            // editing ends, even where it shows the typed text while editing): the count
            // only, the text itself is never read.
            const QString mask = field->property("passwordCharacter").toString();
            const int length = field->property("length").toInt();
            return mask.isEmpty() ? QString() : mask.left(1).repeated(length);
        }
        default:
            return {};
    }
}

QWindow* PasswordFieldAccessible::window() const {
    QQuickItem* field = item();
    return field != nullptr ? field->window() : nullptr;
}

QRect PasswordFieldAccessible::rect() const {
    QQuickItem* field = item();
    if (field == nullptr || field->window() == nullptr || !field->isVisible()) {
        return {};
    }
    const QPointF topLeft = field->mapToGlobal(QPointF(0, 0));
    return QRectF(topLeft, QSizeF(field->width(), field->height())).toAlignedRect();
}

QAccessibleInterface* PasswordFieldAccessible::parent() const {
    QQuickItem* field = item();
    if (field == nullptr) {
        return nullptr;
    }
    QQuickWindow* window = field->window();
    const QQuickItem* content = window != nullptr ? window->contentItem() : nullptr;
    // The nearest item around that is in the tree (items without an interface are passed
    // over, as Qt Quick's own interfaces pass them); the window above the scene's root.
    for (QQuickItem* up = field->parentItem(); up != nullptr; up = up->parentItem()) {
        if (up == content) {
            return QAccessible::queryAccessibleInterface(window);
        }
        if (QAccessibleInterface* around = QAccessible::queryAccessibleInterface(up)) {
            return around;
        }
    }
    return nullptr;
}

// A field is a leaf: its cursor, background and placeholder are no part of what is read.
QAccessibleInterface* PasswordFieldAccessible::child(int /*index*/) const {
    return nullptr;
}

int PasswordFieldAccessible::childCount() const {
    return 0;
}

int PasswordFieldAccessible::indexOfChild(const QAccessibleInterface* /*child*/) const {
    return -1;
}

QAccessibleInterface* PasswordFieldAccessible::childAt(int /*x*/, int /*y*/) const {
    return nullptr;
}

QString PasswordFieldAccessible::text(QAccessible::Text t) const {
    switch (t) {
        case QAccessible::Name:
            return attached() != nullptr ? attached()->property("name").toString() : QString();
        case QAccessible::Description:
            return attached() != nullptr ? attached()->property("description").toString()
                                         : QString();
        case QAccessible::Value:
            return shownText();
        default:
            return {};
    }
}

// Neither the name nor the content is set through the tree.
void PasswordFieldAccessible::setText(QAccessible::Text /*t*/, const QString& /*text*/) {}

QAccessible::Role PasswordFieldAccessible::role() const {
    return QAccessible::EditableText;
}

QAccessible::State PasswordFieldAccessible::state() const {
    QAccessible::State state;
    QQuickItem* field = item();
    if (field == nullptr) {
        state.invalid = true;
        return state;
    }
    const QQuickWindow* window = field->window();
    const QRect box = rect();
    if (window == nullptr || !window->isVisible() || !field->isVisible() ||
        qFuzzyIsNull(field->opacity()) || box.isNull()) {
        state.invisible = true;
    } else if (!QRect(window->mapToGlobal(QPoint(0, 0)), window->size()).intersects(box)) {
        state.offscreen = true;
    }
    const bool readOnly = field->property("readOnly").toBool();
    state.readOnly = readOnly;
    state.editable = !readOnly;
    state.passwordEdit = hidesTyping(field);
    state.focusable = true;
    state.focused = field->hasActiveFocus();
    state.disabled = !field->isEnabled();
    return state;
}

void* PasswordFieldAccessible::interface_cast(QAccessible::InterfaceType type) {
    switch (type) {
        case QAccessible::TextInterface:
            return static_cast<QAccessibleTextInterface*>(this);
        case QAccessible::ActionInterface:
            return static_cast<QAccessibleActionInterface*>(this);
        default:
            return QAccessibleObject::interface_cast(type);
    }
}

void PasswordFieldAccessible::selection(int selectionIndex, int* startOffset,
                                        int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
    QQuickItem* field = item();
    if (selectionIndex != 0 || field == nullptr) {
        return;
    }
    const int count = characterCount();
    *startOffset = std::clamp(field->property("selectionStart").toInt(), 0, count);
    *endOffset = std::clamp(field->property("selectionEnd").toInt(), 0, count);
}

int PasswordFieldAccessible::selectionCount() const {
    int start = 0;
    int end = 0;
    selection(0, &start, &end);
    return start != end ? 1 : 0;
}

void PasswordFieldAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void PasswordFieldAccessible::removeSelection(int selectionIndex) {
    if (QQuickItem* field = item(); field != nullptr && selectionIndex == 0) {
        QMetaObject::invokeMethod(field, "deselect");
    }
}

void PasswordFieldAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (QQuickItem* field = item(); field != nullptr && selectionIndex == 0) {
        QMetaObject::invokeMethod(field, "select", Q_ARG(int, startOffset), Q_ARG(int, endOffset));
    }
}

int PasswordFieldAccessible::cursorPosition() const {
    QQuickItem* field = item();
    return field != nullptr
               ? std::clamp(field->property("cursorPosition").toInt(), 0, characterCount())
               : 0;
}

void PasswordFieldAccessible::setCursorPosition(int position) {
    if (QQuickItem* field = item()) {
        field->setProperty("cursorPosition", position);
    }
}

QString PasswordFieldAccessible::text(int startOffset, int endOffset) const {
    const QString shown = shownText();
    const qsizetype start = std::clamp<qsizetype>(startOffset, 0, shown.size());
    const qsizetype end = std::clamp<qsizetype>(endOffset, start, shown.size());
    return shown.mid(start, end - start);
}

int PasswordFieldAccessible::characterCount() const {
    return static_cast<int>(shownText().size());
}

QRect PasswordFieldAccessible::characterRect(int offset) const {
    QQuickItem* field = item();
    if (field == nullptr || offset < 0 || offset >= characterCount()) {
        return {};
    }
    QRectF at;
    QRectF next;
    QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, at),
                              Q_ARG(int, offset));
    QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, next),
                              Q_ARG(int, offset + 1));
    const QRectF character(at.left(), at.top(), std::abs(next.left() - at.left()), at.height());
    return QRectF(field->mapToGlobal(character.topLeft()), character.size()).toAlignedRect();
}

int PasswordFieldAccessible::offsetAtPoint(const QPoint& point) const {
    QQuickItem* field = item();
    if (field == nullptr || characterCount() == 0) {
        return -1;
    }
    const QPointF local = field->mapFromGlobal(QPointF(point));
    if (!field->contains(local)) {
        return -1;
    }
    int offset = -1;
    QMetaObject::invokeMethod(field, "positionAt", Q_RETURN_ARG(int, offset),
                              Q_ARG(qreal, local.x()), Q_ARG(qreal, local.y()));
    return std::clamp(offset, 0, characterCount());
}

// A single line scrolls to its cursor by itself.
void PasswordFieldAccessible::scrollToSubstring(int /*startIndex*/, int /*endIndex*/) {}

// The mask has no attributes of its own: one plain run.
QString PasswordFieldAccessible::attributes(int /*offset*/, int* startOffset,
                                            int* endOffset) const {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

QStringList PasswordFieldAccessible::actionNames() const {
    const QAccessible::State now = state();
    if (now.disabled || now.invisible) {
        return {};
    }
    return {QAccessibleActionInterface::setFocusAction()};
}

void PasswordFieldAccessible::doAction(const QString& actionName) {
    if (actionName != QAccessibleActionInterface::setFocusAction()) {
        return;
    }
    if (QQuickItem* field = item(); field != nullptr && field->isEnabled()) {
        field->forceActiveFocus(Qt::OtherFocusReason);
    }
}

QStringList PasswordFieldAccessible::keyBindingsForAction(const QString& /*actionName*/) const {
    return {};
}

}  // namespace corvanta::desktop

#include "password_field_accessible.moc"
