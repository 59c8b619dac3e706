// The signatures card's QML over a scratch settings file: the empty sentence, rows with their
// dividers, the editor shown for a custom signature and stored at each key, the swatch ring and
// the default-colour button, names with markup shown as written; pictures light and dark.

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "compose/signatures/signatures_section.hpp"
#include "models/uuid_text.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// The section takes its controller from the root property "signatures", which each test sets
// before loading the scene.
constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Compose.Signatures

Window {
    property var signatures
    width: 620
    height: 560
    visible: true
    color: Theme.appBackground
    SignaturesSection {
        x: 20; y: 20
        width: parent.width - 40
        controller: signatures
    }
}
)";

// The number fills the last group of the id, padded to twelve digits, so channel 3 ends in
// 000000000003. Channel 2 is disabled, which lets the row count show that a disabled account is
// still listed.
Channel channel(int n, const QString& name, const QString& capability = "email") {
    Channel c;
    c.id = QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
    c.name = name;
    c.capability = capability;
    c.enabled = n != 2;
    return c;
}

// Clicks the item's centre; the rows it rebuilds are laid out before the next look (rows
// replaced by the click go first, and the new ones have their places).
void click(UiScene& scene, QQuickItem* item) {
    // A failed check returns from this helper only; the test is marked as failed, but its caller
    // carries on.
    QVERIFY(item);
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(item));
    // Carries out pending deleteLater calls, so that a lookup by name afterwards does not meet a
    // replaced row.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(scene.layoutSettled());
}

// Meant for Latin-1 text; other characters have no key to send here.
void keyClicks(QWindow* window, const QString& text) {
    for (const QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
    }
}

}  // namespace

// Each test keeps its settings in its own file inside a temporary directory, so the tests share no
// stored choices and leave the user's settings alone.
class SignaturesSceneTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

  private slots:
    void onlyOtherKindsShowTheSentence() {
        // The single channel is a calendar, so the filter for email leaves no rows and the
        // sentence must appear instead.
        QSettings settings(dir_.filePath("empty.ini"), QSettings::IniFormat);
        const QList<Channel> channels = {channel(1, "Cal", "calendar")};
        SignaturesSectionController controller({[&] { return channels; }, &settings});
        // Declared after the controller and so destroyed before it: the QML never outlives the
        // object it is bound to. The controller in turn refers to the channels and settings
        // declared above it.
        UiScene scene;
        scene.setRootProperty("signatures", &controller);
        QVERIFY(scene.load(kScene));
        QVERIFY(scene.item("signatures.empty")->isVisible());
        QVERIFY(!scene.item("signatures.row.0"));
        QVERIFY(scene.shoot("signatures-empty"));
    }

    void rowsEditAndStore() {
        QSettings settings(dir_.filePath("rows.ini"), QSettings::IniFormat);
        // The three email accounts are listed by name, which puts the third one in row 0; the
        // calendar is dropped, so there is a row.2 but no row.3.
        const QList<Channel> channels = {channel(1, "gamma@x.com"), channel(2, "beta@x.com"),
                                         channel(3, "<b>Alpha</b> <a@x.com>"),
                                         channel(4, "Cal", "calendar")};
        SignaturesSectionController controller({[&] { return channels; }, &settings});
        UiScene scene;
        scene.setRootProperty("signatures", &controller);
        // Set before the scene loads, so a binding loop during loading fails the test as well as
        // one caused by a later click.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("[Bb]inding loop")));
        QVERIFY(scene.load(kScene));
        QVERIFY(!scene.item("signatures.empty")->isVisible());
        QQuickItem* first = scene.item("signatures.row.0");
        QVERIFY(first);
        QVERIFY(scene.item("signatures.row.2"));
        QVERIFY(!scene.item("signatures.row.3"));
        QCOMPARE(UiScene::itemIn(first, "signatures.name")->property("text").toString(),
                 QString("<b>Alpha</b> <a@x.com>"));
        // Nothing is stored yet, so this is the description of the standard mode.
        QCOMPARE(UiScene::itemIn(first, "signatures.description")->property("text").toString(),
                 QString("Sent via Corvanta (linked)"));
        QVERIFY(!UiScene::itemIn(first, "signatures.editor")->isVisible());

        click(scene, UiScene::itemIn(first, "signatures.mode.custom"));
        // Changing the mode rebuilds the rows, so the old pointer must not be used again and the
        // row is looked up afresh.
        first = scene.item("signatures.row.0");
        QQuickItem* editor = UiScene::itemIn(first, "signatures.editor");
        QTRY_VERIFY(editor->isVisible());
        click(scene, editor);
        keyClicks(scene.window(), "Ann");
        // Row 0 shows channels[2], so its id is the key under which the typed text must be stored.
        const QString key = uuidLower(channels[2].id);
        QCOMPARE(storedSignatureSettings(settings).value(key),
                 (SignatureSetting{SignatureMode::custom, "Ann"}));
        // The editor kept its focus through the keystrokes.
        QVERIFY(editor->hasActiveFocus());
        // A signature longer than the editor scrolls inside it.
        for (int line = 0; line < 12; ++line) {
            // Twelve more lines follow "Ann", enough to exceed the editor's height limit checked
            // below.
            QTest::keyClick(scene.window(), Qt::Key_Return);
            keyClicks(scene.window(), "Ann Lee, Example Ltd");
        }
        (void)scene.window()->grabWindow();
        // Climbs from the editor to the Flickable that scrolls it; the walk ends with null if
        // there is none.
        QQuickItem* view = editor->parentItem();
        while (view != nullptr && !view->inherits("QQuickFlickable")) {
            view = view->parentItem();
        }
        QVERIFY(view != nullptr);
        // The margin of 40 asks for a clear overflow, not a difference that rounding or padding
        // could cause.
        QVERIFY2(view->property("contentHeight").toReal() > view->height() + 40,
                 qPrintable(QStringLiteral("%1 in %2")
                                .arg(view->property("contentHeight").toReal())
                                .arg(view->height())));
        QVERIFY(view->height() <= 110);

        // One click has to show in three places: the ring on the swatch, the colour of the dot and
        // the stored manual choice.
        click(scene, UiScene::itemIn(first, "signatures.tint.teal"));
        first = scene.item("signatures.row.0");
        QVERIFY(UiScene::itemIn(UiScene::itemIn(first, "signatures.tint.teal"), "signatures.ring")
                    ->isVisible());
        QCOMPARE(UiScene::itemIn(first, "signatures.dot")->property("color").value<QColor>(),
                 accountTintColor(AccountTint::teal));
        QCOMPARE(manualAccountTint(channels[2].id, settings), AccountTint::teal);
        // Looks for items of this card that stick out of their parents and names them in the
        // failure message.
        const QStringList outside = scene.itemsOutsideTheirParents().filter("signatures");
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join("; ")));
        QVERIFY(scene.shoot("signatures-card"));

        // Clearing removes the manual entry altogether rather than storing some default tint in
        // its place.
        click(scene, UiScene::itemIn(first, "signatures.defaultTint"));
        QCOMPARE(manualAccountTint(channels[2].id, settings), std::nullopt);
        // The previous click rebuilt the rows, so row 0 is looked up again both here and for the
        // check below.
        click(scene, UiScene::itemIn(scene.item("signatures.row.0"), "signatures.mode.none"));
        QCOMPARE(UiScene::itemIn(scene.item("signatures.row.0"), "signatures.description")
                     ->property("text")
                     .toString(),
                 QString("Replies go out unsigned"));
    }
};

// The scene needs a window, so this test runs with a GUI application, unlike those using
// QTEST_GUILESS_MAIN.
QTEST_MAIN(SignaturesSceneTest)
#include "signatures_scene_test.moc"
