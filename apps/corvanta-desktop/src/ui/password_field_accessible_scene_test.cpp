// A password field as a screen reader reads it: by its name, as a password edit, its content
// the mask it shows and never the typed text; typing and the focus action work as in any field.

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include "ui/password_field_accessible.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// A field of each kind that hides what is typed, a field in clear, and a button to take the
// focus elsewhere.
constexpr const char* kFields = R"(
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic

Window {
    width: 420
    height: 320
    visible: true
    Column {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        TextField {
            objectName: "password"
            width: parent.width
            placeholderText: "Password"
            echoMode: TextInput.Password
            Accessible.name: placeholderText
        }
        TextField {
            objectName: "passwordEchoOnEdit"
            width: parent.width
            echoMode: TextInput.PasswordEchoOnEdit
            Accessible.name: "Password"
        }
        TextField {
            objectName: "noEcho"
            width: parent.width
            echoMode: TextInput.NoEcho
            Accessible.name: "Password"
        }
        TextInput {
            objectName: "plainInput"
            width: parent.width
            height: 24
            echoMode: TextInput.Password
            Accessible.name: "Password"
        }
        TextField {
            objectName: "clear"
            width: parent.width
            Accessible.name: "Password"
        }
        Button { objectName: "elsewhere"; text: "Elsewhere" }
    }
}
)";

void typeInto(QWindow* window, const QString& text) {
    for (const QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
    }
}

}  // namespace

class PasswordFieldAccessibleSceneTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { PasswordFieldAccessible::install(); }

    void readsTheNameAndTheMaskNeverTheText_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("masked");  // false: nothing is shown for what is typed
        QTest::newRow("Password") << "password" << true << true;
        QTest::newRow("PasswordEchoOnEdit, while editing") << "passwordEchoOnEdit" << true << true;
        QTest::newRow("NoEcho") << "noEcho" << true << false;
        QTest::newRow("TextInput, Password") << "plainInput" << true << true;
        QTest::newRow("in clear") << "clear" << false << false;
    }
    void readsTheNameAndTheMaskNeverTheText() {
        QFETCH(QString, field);
        QFETCH(bool, hidden);
        QFETCH(bool, masked);
        UiScene scene;
        QVERIFY(scene.load(kFields));
        // A screen reader starts listening once the window shows (the fields then mark
        // themselves as password edits).
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        QQuickItem* input = scene.item(field);
        QVERIFY(input != nullptr);

        // Typed with the keyboard focus on the field, as a person types.
        input->forceActiveFocus();
        QTRY_VERIFY(input->hasActiveFocus());
        const QString secret = QStringLiteral("Tr0ub4dor&3");
        typeInto(scene.window(), secret);
        QCOMPARE(input->property("text").toString(), secret);

        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(input);
        QVERIFY(node != nullptr);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Password"));
        QCOMPARE(node->role(), QAccessible::EditableText);
        if (!hidden) {
            // A field in clear reads what it holds.
            QCOMPARE(node->text(QAccessible::Value), secret);
            QVERIFY(!node->state().passwordEdit);
            return;
        }
        const QAccessible::State state = node->state();
        QVERIFY(state.passwordEdit);
        QVERIFY(state.editable);
        QVERIFY(state.focusable);
        QVERIFY(state.focused);
        QVERIFY(!state.invisible);
        QAccessibleTextInterface* text = node->textInterface();
        QVERIFY(text != nullptr);
        const QString value = node->text(QAccessible::Value);
        const QString content = text->text(0, std::max<int>(text->characterCount(), 64));
        for (const QString& read : {value, content, text->text(0, int(secret.size())),
                                    node->text(QAccessible::Description)}) {
            QVERIFY2(!read.contains(secret) && !read.contains(QStringLiteral("Tr0ub")),
                     qPrintable(read));
        }
        const QString mask =
            masked ? input->property("passwordCharacter").toString().repeated(secret.size())
                   : QString();
        QCOMPARE(value, mask);
        QCOMPARE(content, mask);
        QCOMPARE(text->characterCount(), int(mask.size()));
        QVERIFY(text->cursorPosition() <= text->characterCount());

        // In the window's tree where its parent lists it, and read as the unnamed-control
        // check reads it.
        QAccessibleInterface* around = node->parent();
        QVERIFY(around != nullptr);
        QVERIFY(around->indexOfChild(node) >= 0);
        QVERIFY(UiScene::reads(UiScene::spokenTree(scene.window()),
                               QStringLiteral("EditableText: Password")));

        // Its focus action brings the keyboard focus back, and what is typed then goes there
        // (a PasswordEchoOnEdit field starts again as editing starts again).
        QAccessibleActionInterface* actions = node->actionInterface();
        QVERIFY(actions != nullptr);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
        scene.item(QStringLiteral("elsewhere"))->forceActiveFocus();
        QTRY_VERIFY(!input->hasActiveFocus());
        QVERIFY(!node->state().focused);
        actions->doAction(QAccessibleActionInterface::setFocusAction());
        QTRY_VERIFY(input->hasActiveFocus());
        QTest::keyClick(scene.window(), Qt::Key_End);
        typeInto(scene.window(), QStringLiteral("!"));
        QVERIFY(input->property("text").toString().endsWith(QLatin1Char('!')));
        QVERIFY(!node->text(QAccessible::Value).contains(QStringLiteral("Tr0ub")));
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Password"));
    }

    // A field read while it shows its text (a listening screen reader reads each field as a
    // screen is built, before its echo mode is set) reads as a password field once it hides
    // what is typed, and in clear again once it shows it.
    void readsByTheEchoModeItHasNow() {
        UiScene scene;
        QVERIFY(scene.load(kFields));
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        QQuickItem* input = scene.item(QStringLiteral("clear"));
        QVERIFY(input != nullptr);
        QAccessibleInterface* inClear = QAccessible::queryAccessibleInterface(input);
        QVERIFY(inClear != nullptr);
        QVERIFY(!inClear->state().passwordEdit);
        input->forceActiveFocus();
        QTRY_VERIFY(input->hasActiveFocus());
        const QString secret = QStringLiteral("hunter2");
        typeInto(scene.window(), secret);
        QCOMPARE(inClear->text(QAccessible::Value), secret);

        input->setProperty("echoMode", 2);  // TextInput.Password
        QAccessibleInterface* hidden = QAccessible::queryAccessibleInterface(input);
        QVERIFY(hidden != nullptr);
        QCOMPARE(hidden->text(QAccessible::Name), QStringLiteral("Password"));
        QVERIFY(hidden->state().passwordEdit);
        QCOMPARE(hidden->text(QAccessible::Value),
                 input->property("passwordCharacter").toString().repeated(secret.size()));
        QVERIFY(hidden->textInterface() != nullptr);
        QVERIFY(!hidden->textInterface()->text(0, 64).contains(QStringLiteral("hunter")));

        input->setProperty("echoMode", 0);  // TextInput.Normal
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(input);
        QVERIFY(shown != nullptr);
        QVERIFY(!shown->state().passwordEdit);
        QCOMPARE(shown->text(QAccessible::Value), secret);
    }
};

QTEST_MAIN(PasswordFieldAccessibleSceneTest)
#include "password_field_accessible_scene_test.moc"
