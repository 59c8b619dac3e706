// Screens, menus and sheets dropped by their Loader, as the thread view drops its inline reply
// after a send, the workspace its conversation when an activity opens and the window its
// screens as the application quits: none of their items changes its visibility once their
// destruction has begun, the entries of a picker the screen opened among them (with a screen
// reader listening, Qt Quick 6.4 crashed announcing the items of a half-destroyed popup as they
// went).

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>
#include <QTest>

#include "ui/item_teardown_guard.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// A screen with a field in a scroll view, a button and an open popup of its own; and an open
// sheet loaded on its own, as a row menu or a New Event sheet is.
constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import QtQuick.Layouts

Window {
    width: 400
    height: 300
    visible: true
    Loader {
        objectName: "screen"
        width: parent.width
        sourceComponent: Rectangle {
            implicitHeight: 240
            ColumnLayout {
                anchors.fill: parent
                TextField { Accessible.name: "To" }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    TextArea { text: "Thanks"; Accessible.name: "Message" }
                }
                Button { text: "Send" }
                ComboBox {
                    objectName: "field"
                    model: ["Sender", "Sender domain", "Subject contains"]
                }
            }
            Popup {
                visible: true
                contentItem: ColumnLayout {
                    Label { text: "Sending message..." }
                    Button { text: "Dismiss" }
                }
            }
        }
    }
    Loader {
        objectName: "sheet"
        sourceComponent: Popup {
            visible: true
            contentItem: ColumnLayout {
                TextField { Accessible.name: "Event title" }
                Button { text: "Create" }
            }
        }
    }
}
)";

// Every item under `object` (what it owns and what it shows).
void collectItems(QObject* object, QList<QQuickItem*>& out) {
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        if (!out.contains(item)) {
            out << item;
            for (QQuickItem* child : item->childItems()) {
                collectItems(child, out);
            }
        }
    }
    for (QObject* child : object->children()) {
        collectItems(child, out);
    }
}

}  // namespace

class ItemTeardownGuardSceneTest : public QObject {
    Q_OBJECT

  private slots:
    void droppedItemsGoWithoutChangingTheirVisibility_data() {
        QTest::addColumn<QString>("loader");
        QTest::addColumn<bool>("reader");
        for (const char* loader : {"screen", "sheet"}) {
            QTest::addRow("%s, accessibility off", loader) << QString::fromLatin1(loader) << false;
            QTest::addRow("%s, accessibility on", loader) << QString::fromLatin1(loader) << true;
        }
    }
    void droppedItemsGoWithoutChangingTheirVisibility() {
        QFETCH(QString, loader);
        QFETCH(bool, reader);
        ItemTeardownGuard::install();
        QAccessible::setActive(reader);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        UiScene scene;
        QVERIFY(scene.load(kScene));
        QQuickItem* host = scene.item(loader);
        QVERIFY(host != nullptr);
        QTRY_VERIFY(host->property("item").value<QObject*>() != nullptr ||
                    host->property("status").toInt() == 1);
        // The loaded object: the screen's item, or the sheet (a popup, not an item).
        QObject* loaded = host->property("item").value<QObject*>();
        if (loaded == nullptr) {
            loaded = host->findChild<QObject*>(QString(), Qt::FindDirectChildrenOnly);
        }
        QVERIFY(loaded != nullptr);
        QPointer<QObject> gone = loaded;
        // The screen's picker opened and closed again, as a rule's field is chosen: its entries
        // are the delegates of its list, which the picker's own model deletes as it goes.
        if (QQuickItem* field = scene.item(QStringLiteral("field"))) {
            auto* popup = field->property("popup").value<QObject*>();
            QVERIFY(popup != nullptr);
            QMetaObject::invokeMethod(popup, "open");
            QTRY_VERIFY(popup->property("opened").toBool());
            QMetaObject::invokeMethod(popup, "close");
            QTRY_VERIFY(!popup->property("visible").toBool());
        }
        QList<QQuickItem*> items;
        collectItems(loaded, items);
        QVERIFY(items.size() > 4);

        // Its destruction begins where it says it is destroyed.
        bool going = false;
        QStringList changed;
        connect(loaded, &QObject::destroyed, this, [&going] { going = true; });
        for (QQuickItem* item : std::as_const(items)) {
            const QString what = QString::fromLatin1(item->metaObject()->className());
            connect(item, &QQuickItem::visibleChanged, this, [&going, &changed, what] {
                if (going) {
                    changed << what;
                }
            });
        }
        host->setProperty("active", false);
        QTRY_VERIFY(gone.isNull());
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(ItemTeardownGuardSceneTest)
#include "item_teardown_guard_scene_test.moc"
