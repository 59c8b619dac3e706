#pragma once

// Scene tests: real QML of the shipped module, loaded offscreen the way the application loads
// it, with assertions on the item tree and pictures of the window, light and dark, kept in the
// test's scratch folder ($HOME).

#include <QtQuickTest/quicktest.h>
#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QVariantMap>
#include <algorithm>
#include <memory>
#include <span>

#include "ui/accessible_activation.hpp"
#include "ui/app_controllers.hpp"
#include "ui/password_field_accessible.hpp"
#include "ui/theme.hpp"

namespace corvanta::desktop {

// A scene of the smallest main window the screens lay out for, 1024x768: a stand-in for the
// sidebar (400 points and its border) beside the section "section", which clips the screen
// `screen` (QML that fills its parent). `imports`: the import lines of the screen's modules;
// `root`: declarations of the window's own (the properties `UiScene::setRootProperty` sets).
inline QByteArray narrowMainWindowScene(const QByteArray& imports, const QByteArray& screen,
                                        const QByteArray& root = {}) {
    return "import QtQuick\nimport QtQuick.Window\nimport QtQuick.Layouts\nimport Corvanta.Ui\n" +
           imports + "\nWindow {\n" + root +
           "\n    width: 1024\n    height: 768\n    visible: true\n"
           "    color: Theme.appBackground\n"
           "    RowLayout {\n        anchors.fill: parent\n        spacing: 0\n"
           "        Rectangle {\n            Layout.preferredWidth: 401\n"
           "            Layout.fillHeight: true\n            color: Theme.secondaryBackground\n"
           "        }\n"
           "        Item {\n            objectName: \"section\"\n"
           "            Layout.fillWidth: true\n            Layout.fillHeight: true\n"
           "            clip: true\n" +
           screen + "\n        }\n    }\n}\n";
}

class UiScene {
  public:
    UiScene() {
        readerState();
        installUi(engine_);
        // Password fields read, and items work by a screen reader's activate, as the
        // application has them.
        PasswordFieldAccessible::install();
        ActivatableItemAccessible::install();
    }
    ~UiScene() { window_.reset(); }
    UiScene(const UiScene&) = delete;
    UiScene& operator=(const UiScene&) = delete;

    QQmlEngine& engine() { return engine_; }
    // The application's controller of its type T as the screens reach it (`App.` in QML), the
    // controllers present as after a start.
    template <class T>
    void setController(T& controller) {
        AppControllers::of(engine_).set(controller);
        AppControllers::of(engine_).setPresent(true);
    }
    // The scene's own object or value `name`, a property its QML's root declares (`property var
    // name`): handed to every root loaded from here on before its bindings run, and set on the
    // shown one at once.
    void setRootProperty(const QString& name, QObject* object) {
        setRootProperty(name, QVariant::fromValue(object));
    }
    void setRootProperty(const QString& name, const QVariant& value) {
        rootProperties_.insert(name, value);
        if (window_ != nullptr) {
            setDeclared(*window_, name, value);
        }
    }

    // Loads QML whose root is a Window and waits until it is shown; false with the errors
    // printed when it does not load.
    bool load(const QByteArray& qml) {
        QQmlComponent component(&engine_);
        component.setData(qml, QUrl(QStringLiteral("qrc:/scene/Scene.qml")));
        std::unique_ptr<QObject> root(component.beginCreate(engine_.rootContext()));
        if (root == nullptr) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        for (auto it = rootProperties_.cbegin(); it != rootProperties_.cend(); ++it) {
            setDeclared(*root, it.key(), it.value());
        }
        component.completeCreate();
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        window_.reset(qobject_cast<QQuickWindow*>(root.release()));
        if (window_ == nullptr) {
            return false;
        }
        window_->show();
        return QTest::qWaitForWindowExposed(window_.get());
    }

    QQuickWindow* window() const { return window_.get(); }
    QQuickItem* root() const { return window_->contentItem(); }

    // The first item of that name in the item tree (items placed through a default property
    // alias are found too, which QObject::findChild misses).
    QQuickItem* item(const QString& objectName) const { return itemIn(root(), objectName); }

    // A rich-text item in the scene whose image is `base` + "probe": it shows that a request
    // log does see what a rich text would fetch, beside the plain texts that must fetch nothing.
    std::unique_ptr<QQuickItem> addRichTextProbe(const QString& base) {
        QQmlComponent probe(&engine_);
        probe.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: "
                                     "'<img src=\"%1probe\" width=4 height=4>' }")
                          .arg(base)
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/scene/Probe.qml")));
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(probe.create()));
        if (item != nullptr) {
            item->setParentItem(root());
        }
        return item;
    }

    // Every item under `parent` in the item tree.
    static QList<QQuickItem*> allItemsIn(QQuickItem* parent) {
        QList<QQuickItem*> out;
        for (QQuickItem* child : parent->childItems()) {
            out << child << allItemsIn(child);
        }
        return out;
    }

    // Sets `name` on `root` where its QML declares it; a scene that does not use it leaves it.
    static void setDeclared(QObject& root, const QString& name, const QVariant& value) {
        const QByteArray key = name.toUtf8();
        if (root.metaObject()->indexOfProperty(key.constData()) >= 0) {
            root.setProperty(key.constData(), value);
        }
    }

    static QQuickItem* itemIn(QQuickItem* parent, const QString& objectName) {
        for (QQuickItem* child : parent->childItems()) {
            if (child->objectName() == objectName) {
                return child;
            }
            if (QQuickItem* found = itemIn(child, objectName)) {
                return found;
            }
        }
        return nullptr;
    }

    // Runs the window's pending polishes, where layouts place their items: a box read before
    // then may still be the one from before the last change (processing events alone does not
    // polish; the render loop does, on its own schedule). False when they did not settle.
    bool layoutSettled() const {
        return window_ == nullptr || QQuickTest::qWaitForPolish(window_.get());
    }

    // Visible items whose box leaves their visible parent's box (by more than half a pixel),
    // as "objectName or class in parent": what overflows the layout it sits in. Pending
    // polishes run first (`layoutSettled`).
    QStringList itemsOutsideTheirParents() const {
        QStringList out;
        if (!layoutSettled()) {
            out << QStringLiteral("(the window's layouts did not settle)");
        }
        collectOutside(root(), out);
        return out;
    }

    // "<name>-light.png" and "<name>-dark.png" in $HOME, drawn without motion; the appearance
    // is back to its override afterwards. `window`: another window of the scene. False too
    // when a control of the window cannot be read by a screen reader (`unspokenControls`), with
    // the list printed.
    bool shoot(const QString& name, QQuickWindow* window = nullptr) {
        const QStringList unspoken = unspokenControls(window != nullptr ? window : window_.get());
        if (!unspoken.isEmpty()) {
            qWarning().noquote() << "controls a screen reader cannot read in" << name << ":\n  "
                                 << unspoken.join(QStringLiteral("\n  "));
        }
        Theme& theme = Theme::instance();
        const ColorSchemeOverride before = theme.colorSchemeOverride();
        const bool motion = theme.reduceMotionSetting();
        theme.setReduceMotionSetting(true);
        bool ok = true;
        for (const bool dark : {false, true}) {
            theme.setColorSchemeOverride(dark ? ColorSchemeOverride::dark
                                              : ColorSchemeOverride::light);
            QCoreApplication::processEvents();
            const QImage image = (window != nullptr ? window : window_.get())->grabWindow();
            const QString path = QDir(qEnvironmentVariable("HOME"))
                                     .filePath(name + (dark ? QStringLiteral("-dark.png")
                                                            : QStringLiteral("-light.png")));
            ok = ok && !image.isNull() && image.save(path);
        }
        theme.setColorSchemeOverride(before);
        theme.setReduceMotionSetting(motion);
        return ok && unspoken.isEmpty();
    }

    // The window as a screen reader finds it (the tree QAccessible gives the platform's bridge),
    // read while accessibility is on: the shown controls that have no name a person could
    // read or whose action does nothing (`actionWorks`), and the shown items that take clicks
    // but are no control there at all. Each as
    // "what (role) in where: fault". The deliberate exceptions are `kUnspokenExceptions`.
    static QStringList unspokenControls(QQuickWindow* window) {
        const bool wasActive = readerState().active;
        // Controls and texts take their roles and names as accessibility starts.
        QAccessible::setActive(true);
        QCoreApplication::processEvents();
        QStringList out;
        QSet<const QObject*> spoken;
        if (QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window)) {
            collectUnnamed(top, spoken, out, 0);
        }
        collectRoleless(window->contentItem(), spoken, out);
        QAccessible::setActive(wasActive);
        out.removeDuplicates();
        return out;
    }

    // What a screen reader reads of the window, one shown element a line, indented by depth:
    // "role: name [states]" (texts and panes without a name are left out).
    static QStringList spokenTree(QQuickWindow* window) {
        const bool wasActive = readerState().active;
        QAccessible::setActive(true);
        QCoreApplication::processEvents();
        QStringList out;
        if (QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window)) {
            collectSpoken(top, out, 0);
        }
        QAccessible::setActive(wasActive);
        return out;
    }

    // Whether a line of `spokenTree` begins with `line` ("Button: Mark Done"), at any depth.
    static bool reads(const QStringList& tree, const QString& line) {
        return std::any_of(tree.begin(), tree.end(), [&line](const QString& heard) {
            return heard.trimmed().startsWith(line);
        });
    }

    // The roles of what a person operates: each needs a name.
    static bool operable(QAccessible::Role role) {
        switch (role) {
            case QAccessible::Button:
            case QAccessible::CheckBox:
            case QAccessible::RadioButton:
            case QAccessible::ComboBox:
            case QAccessible::EditableText:
            case QAccessible::Slider:
            case QAccessible::SpinBox:
            case QAccessible::MenuItem:
            case QAccessible::PageTab:
            case QAccessible::Link:
            case QAccessible::ListItem:
            case QAccessible::Cell:
            case QAccessible::ButtonMenu:
            case QAccessible::ButtonDropDown:
            case QAccessible::ButtonDropGrid:
                return true;
            default:
                return false;
        }
    }

    // Whether a screen reader can work the control by its action as a person works it by a
    // click (`ActivatableItemAccessible::worksByAction`: QML handles the action, or the item is
    // a button of Qt Quick Controls, or it or an item inside it takes clicks). A slider's or a
    // spin box's steps work by its value; a text field is typed into.
    static bool actionWorks(QAccessibleInterface* node) {
        const QAccessible::Role role = node->role();
        if (role == QAccessible::EditableText || role == QAccessible::Slider ||
            role == QAccessible::SpinBox) {
            return true;
        }
        if (auto* item = qobject_cast<QQuickItem*>(node->object());
            item != nullptr && dynamic_cast<PasswordFieldAccessible*>(node) == nullptr) {
            return ActivatableItemAccessible::worksByAction(item);
        }
        // Another toolkit's interface (a Qt Widgets menu's): its actions are its own.
        QAccessibleActionInterface* actions = node->actionInterface();
        const QStringList names = actions != nullptr ? actions->actionNames() : QStringList();
        return names.contains(QAccessibleActionInterface::pressAction()) ||
               names.contains(QAccessibleActionInterface::toggleAction());
    }

  private:
    // Whether a test has turned accessibility on (`QAccessible::isActive` stays false on the
    // offscreen platform, which has no bridge): the check puts it back as it found it.
    struct ReaderState : QAccessible::ActivationObserver {
        bool active = false;
        void accessibilityActiveChanged(bool on) override { active = on; }
    };
    static ReaderState& readerState() {
        // Kept to the process's end, with the observer it installed.
        static ReaderState* state = [] {
            auto* made = new ReaderState;
            QAccessible::installActivationObserver(made);
            return made;
        }();
        return *state;
    }

    // The few shown items the check leaves alone, each with why: "where" is the item's
    // objectName, or its QML type where it has none.
    struct UnspokenException {
        const char* where;
        const char* reason;
    };
    static constexpr UnspokenException kUnspokenExceptionList[] = {
        {"automations.sheetScrim",
         "the dim behind the rule sheet only keeps clicks from what "
         "it covers; the sheet is the dialog"},
        {"today.deckOverlay.dim", "the dim behind the triage deck; the deck has its buttons"},
        {"today.unsubscribe.dim",
         "the dim behind the unsubscribe confirmation; the panel has its buttons"},
        {"inbox.background",
         "a tap on the screen's background only takes the keyboard focus back to the "
         "list"},
        {"inbox.overlay.backdrop", "the dim behind the inbox overlays; each has its own buttons"},
        {"main.commandPaletteDimming",
         "the dim behind the command palette only closes it, as Escape does; the palette is "
         "the dialog"},
        {"activity.detail.attachShade", "the dim behind the attach sheet; the sheet has Cancel"},
        {"calendar.week.slot.*",
         "an hour cell takes a double-click to start an event there; New "
         "Event does the same from the header"},
        {"calendar.day.slot.*", "as the week's hour cells"},
        {"day-hour-*", "the day's hour cells, as the week's"},
        {"calendar.week.event.*",
         "an event drawn under others of the same time is read in their "
         "group's button (\"3 overlapping events\"), not on its own"},
        {"inbox.list.pointer",
         "takes the pointer for the painted rows; every row is a list item "
         "of the tree with its own name"},
    };

    static constexpr std::span<const UnspokenException> kUnspokenExceptions{kUnspokenExceptionList};

    // An excepted item: by its objectName or type, or (unnamed) by its parent's objectName.
    static bool excepted(const QObject* object) {
        const QString type = typeOf(object);
        const QString name = object->objectName();
        const auto* item = qobject_cast<const QQuickItem*>(object);
        const QString around = name.isEmpty() && item != nullptr && item->parentItem() != nullptr
                                   ? item->parentItem()->objectName()
                                   : QString();
        for (const UnspokenException& exception : kUnspokenExceptions) {
            const QLatin1StringView key(exception.where);
            // "prefix*": every objectName that begins with the prefix.
            const bool prefix = key.endsWith(QLatin1Char('*'));
            const auto matches = [&](const QString& what) {
                return !what.isEmpty() && (prefix ? what.startsWith(key.chopped(1)) : what == key);
            };
            if (matches(name) || matches(type) || matches(around)) {
                return true;
            }
        }
        return false;
    }

    // The QML type of an object ("PressableButton", not "PressableButton_QMLTYPE_12").
    static QString typeOf(const QObject* object) {
        QString type = QString::fromLatin1(object->metaObject()->className());
        const qsizetype cut = type.indexOf(QStringLiteral("_QML"));
        return cut > 0 ? type.left(cut) : type;
    }

    // The object and the nearest named item around it: where a person finds it in the scene.
    static QString place(const QObject* object) {
        QString at = typeOf(object);
        if (!object->objectName().isEmpty()) {
            return at + QStringLiteral(" '") + object->objectName() + QLatin1Char('\'');
        }
        const auto* item = qobject_cast<const QQuickItem*>(object);
        for (const QQuickItem* up = item != nullptr ? item->parentItem() : nullptr; up != nullptr;
             up = up->parentItem()) {
            if (!up->objectName().isEmpty()) {
                return at + QStringLiteral(" in '") + up->objectName() + QLatin1Char('\'');
            }
        }
        return at;
    }

    // A name that is no word a person reads: an image's file or a symbol's name
    // ("trash.fill", "chevron-left.svg").
    static bool machineName(const QString& name) {
        static const QRegularExpression symbol(
            QStringLiteral("^[a-z0-9]+([.-][a-z0-9]+)*\\.(svg|png|fill|circle|right|left|up|"
                           "down|slash|badge|plus|minus|xmark|square)$"));
        return symbol.match(name.trimmed()).hasMatch() || name.contains(QStringLiteral("qrc:/")) ||
               name.contains(QStringLiteral(".svg"));
    }

    // The name a screen reader reads. A button's text is its name where none is set: Qt gives
    // it as the reader starts, which the offscreen platform never tells the controls.
    static QString spokenName(QAccessibleInterface* node) {
        QString name = node->text(QAccessible::Name).trimmed();
        QObject* object = node->object();
        if (name.isEmpty() && object != nullptr && object->inherits("QQuickAbstractButton")) {
            name = object->property("text").toString().trimmed();
        }
        return name;
    }

    static void collectUnnamed(QAccessibleInterface* node, QSet<const QObject*>& spoken,
                               QStringList& out, int depth) {
        if (depth > 200 || node == nullptr || !node->isValid()) {
            return;
        }
        if (node->state().invisible) {
            return;
        }
        if (QObject* object = node->object()) {
            spoken.insert(object);
            if (operable(node->role()) && !excepted(object)) {
                const QString name = spokenName(node);
                if (name.isEmpty()) {
                    out << QStringLiteral("%1 (%2): no name").arg(place(object), roleName(node));
                } else if (machineName(name)) {
                    out << QStringLiteral("%1 (%2): named after its image, '%3'")
                               .arg(place(object), roleName(node), name);
                }
                const auto* control = qobject_cast<const QQuickItem*>(object);
                const bool enabled =
                    control != nullptr ? control->isEnabled() : !node->state().disabled;
                if (enabled && !actionWorks(node)) {
                    out << QStringLiteral(
                               "%1 (%2): its action (a screen reader's activate) "
                               "does nothing")
                               .arg(place(object), roleName(node));
                }
            }
        }
        for (int i = 0; i < node->childCount(); ++i) {
            collectUnnamed(node->child(i), spoken, out, depth + 1);
        }
    }

    // Whether the item takes a click: an enabled mouse area that accepts a button, or an
    // enabled tap handler of its own.
    static bool takesClicks(const QQuickItem* item) {
        if (item->inherits("QQuickMouseArea")) {
            return item->isEnabled() && item->property("acceptedButtons").toInt() != Qt::NoButton &&
                   item->property("enabled").toBool();
        }
        for (const QObject* child : item->children()) {
            if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool()) {
                return true;
            }
        }
        return false;
    }

    static void collectRoleless(const QQuickItem* parent, const QSet<const QObject*>& spoken,
                                QStringList& out) {
        for (const QQuickItem* child : parent->childItems()) {
            if (!child->isVisible() || child->opacity() <= 0.0) {
                continue;
            }
            if (child->width() > 0 && child->height() > 0 && takesClicks(child) &&
                !excepted(child)) {
                // The control the click belongs to: the item itself or the nearest item
                // around it that is in the tree.
                const QQuickItem* owner = child;
                while (owner != nullptr && !spoken.contains(owner)) {
                    owner = owner->parentItem();
                }
                QAccessibleInterface* node =
                    owner != nullptr
                        ? QAccessible::queryAccessibleInterface(const_cast<QQuickItem*>(owner))
                        : nullptr;
                if (node == nullptr || !operable(node->role())) {
                    out << QStringLiteral("%1: takes clicks, no control in the tree (%2)")
                               .arg(place(child), owner != nullptr
                                                      ? QStringLiteral("inside ") + place(owner)
                                                      : QStringLiteral("outside any"));
                }
            }
            collectRoleless(child, spoken, out);
        }
    }

    static QString roleName(QAccessibleInterface* node) {
        const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(node->role());
        return key != nullptr ? QString::fromLatin1(key) : QString::number(int(node->role()));
    }

    static void collectSpoken(QAccessibleInterface* node, QStringList& out, int depth) {
        if (depth > 200 || node == nullptr || !node->isValid() || node->state().invisible) {
            return;
        }
        const QString name = spokenName(node);
        const QAccessible::State state = node->state();
        QStringList states;
        if (state.checkable) {
            states << (state.checked ? QStringLiteral("checked") : QStringLiteral("unchecked"));
        }
        if (state.selected) {
            states << QStringLiteral("selected");
        }
        if (state.expandable) {
            states << (state.expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
        }
        if (state.disabled) {
            states << QStringLiteral("disabled");
        }
        if (!name.isEmpty() || operable(node->role())) {
            out << QString(depth, QLatin1Char(' ')) + roleName(node) + QStringLiteral(": ") + name +
                       (states.isEmpty() ? QString()
                                         : QStringLiteral(" [") + states.join(QLatin1Char(' ')) +
                                               QLatin1Char(']'));
        }
        for (int i = 0; i < node->childCount(); ++i) {
            collectSpoken(node->child(i), out, depth + 1);
        }
    }

  public:
    // The centre of an item in window coordinates, for QTest mouse events.
    static QPoint centreOf(const QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

  private:
    static QString describe(const QQuickItem* item) {
        return item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                            : item->objectName();
    }

    static void collectOutside(const QQuickItem* parent, QStringList& out) {
        for (const QQuickItem* child : parent->childItems()) {
            if (!child->isVisible()) {
                continue;
            }
            // The item's own box, not what it paints (a text field's scrolled text reaches beyond).
            const QRectF box =
                child->mapRectToItem(parent, QRectF(0, 0, child->width(), child->height()));
            // A flickable's content is meant to reach beyond it: it scrolls.
            const bool scrolled = parent->inherits("QQuickFlickable") &&
                                  parent->property("contentItem").value<QQuickItem*>() == child;
            const bool measurable = !scrolled && parent->width() > 0 && parent->height() > 0 &&
                                    child->width() > 0 && child->height() > 0;
            if (measurable &&
                (box.left() < -0.5 || box.top() < -0.5 || box.right() > parent->width() + 0.5 ||
                 box.bottom() > parent->height() + 0.5)) {
                out << QStringLiteral("%1 (%2,%3 %4x%5) in %6 (%7x%8)")
                           .arg(describe(child))
                           .arg(box.x())
                           .arg(box.y())
                           .arg(box.width())
                           .arg(box.height())
                           .arg(describe(parent))
                           .arg(parent->width())
                           .arg(parent->height());
            }
            collectOutside(child, out);
        }
    }

    QQmlEngine engine_;
    QVariantMap rootProperties_;
    std::unique_ptr<QQuickWindow> window_;
};

}  // namespace corvanta::desktop
