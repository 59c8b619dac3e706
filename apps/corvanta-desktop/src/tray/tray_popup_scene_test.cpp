// The tray popup's QML over a real popup state and fakes: empty and full, the section notes,
// the width and the height cap, a title holding markup and bidi controls shown as plain text,
// a click leading into the main window, the window's place beside the icon, the assist block coming
// and going with the deck's cards, and pictures light and dark.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include "tray/tray_testutil.hpp"
#include "tray/tray_window.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::tray_test;

namespace {

const QByteArray kTrayScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Tray
Window {
    property var trayPopup
    width: 360
    height: content.height
    color: Theme.secondaryBackground
    TrayPopupContent {
        id: content
        objectName: "content"
        popup: trayPopup
        syncText: "All synced"
    }
}
)";

MessageThread unread(const QString& id, const QString& subject, const QString& name, double at) {
    MessageThread t;
    t.id = id;
    Thread row;
    row.id = QUuid::createUuid();
    row.subject = subject;
    row.participants = QList<QString>{name};
    row.latestMessageAt = Instant{at};
    t.threadRow = row;
    return t;
}

// The popup's scene over `popup`, loaded, then shown once.
bool showPopup(UiScene& scene, TrayPopup& popup) {
    installTrayScreens(scene.engine());
    scene.setRootProperty(QStringLiteral("trayPopup"), &popup);
    if (!scene.load(kTrayScene)) {
        return false;
    }
    popup.shown();
    QCoreApplication::processEvents();
    return true;
}

bool visibleText(QQuickItem* root, const QString& text) {
    for (QQuickItem* item : UiScene::allItemsIn(root)) {
        if (item->isVisible() && item->property("text").toString() == text) {
            return true;
        }
    }
    return false;
}

}  // namespace

class TrayPopupSceneTest : public QObject {
    Q_OBJECT
  private slots:
    void empty() {
        PopupRig rig;
        rig.now = at(rig.calendar, 2026, 6, 3, 10);
        UiScene scene;
        installTrayScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("trayPopup"), rig.popup.get());
        QVERIFY(scene.load(kTrayScene));
        // Before the first load every section shows its loading row.
        QVERIFY(visibleText(scene.root(), QStringLiteral("Loading calendar\u2026")));
        QVERIFY(visibleText(scene.root(), QStringLiteral("Loading mail\u2026")));
        rig.popup->shown();
        QCoreApplication::processEvents();
        QVERIFY(!visibleText(scene.root(), QStringLiteral("Loading calendar\u2026")));
        QVERIFY(visibleText(scene.root(), QStringLiteral("No more events scheduled today.")));
        QVERIFY(visibleText(scene.root(), QStringLiteral("Inbox zero \u2014 nothing unread.")));
        QVERIFY(visibleText(scene.root(), QStringLiteral("Nothing in-flight right now.")));
        QVERIFY(visibleText(scene.root(), QStringLiteral("No commands match \"\".")));
        QVERIFY(scene.item("tray.timer.start")->isVisible());
        QCOMPARE(scene.window()->width(), 360);
        QVERIFY(scene.itemsOutsideTheirParents().isEmpty());
        QVERIFY(scene.shoot(QStringLiteral("tray-popup-empty")));
    }

    void full() {
        PopupRig rig;
        const Calendar& cal = rig.calendar;
        rig.now = at(cal, 2026, 6, 3, 10);
        rig.focus.begin(245);
        using T = Activity::ActivityType;
        using S = Activity::Status;
        Activity standup =
            activity(QStringLiteral("<b>Stand-up</b> \u202Ereversed\u202C"), T::event, S::ready,
                     at(cal, 2026, 6, 3, 10), at(cal, 2026, 6, 3, 10, 30));
        standup.location = QStringLiteral("Room 4");
        standup.color = QStringLiteral("#FF0000");
        rig.activities << standup;
        for (int i = 0; i < 6; ++i) {
            rig.activities << activity(QStringLiteral("Review %1 with a title long enough to be "
                                                      "elided at the edge")
                                           .arg(i),
                                       T::event, S::ready, at(cal, 2026, 6, 3, 11 + i),
                                       at(cal, 2026, 6, 3, 12 + i));
        }
        rig.activities << activity(QStringLiteral("Offsite"), T::event, S::ready,
                                   at(cal, 2026, 6, 5, 9), at(cal, 2026, 6, 5, 17));
        rig.activities << activity(QStringLiteral("Write the report"), T::task, S::working,
                                   at(cal, 2026, 6, 3, 8), at(cal, 2026, 6, 3, 8));
        rig.activities << activity(QStringLiteral("Pay rent"), T::reminder, S::ready,
                                   at(cal, 2026, 6, 2, 9), at(cal, 2026, 6, 2, 9));
        const double now = rig.now.secondsSince1970;
        rig.inbox = {
            12,
            {unread("t1", QStringLiteral("Quarterly plan <i>draft</i>"), QStringLiteral("Ann Lee"),
                    now - 300),
             unread("t2", QStringLiteral("Lunch on Friday?"), QStringLiteral("Bo"), now - 4000)}};
        rig.commands.loadDefaultCommands();

        UiScene scene;
        QVERIFY(showPopup(scene, *rig.popup));

        QVERIFY(scene.item("tray.timer.card")->isVisible());
        QCOMPARE(scene.item("tray.timer.elapsed")->property("text").toString(), "04:05");
        QVERIFY(visibleText(scene.root(), QStringLiteral("<b>Stand-up</b> reversed")));
        QVERIFY(visibleText(scene.root(), QStringLiteral("+ 2 more today")));
        QVERIFY(scene.item("tray.calendar.next")->isVisible());
        QCOMPARE(scene.item("tray.inbox.count")->property("text").toString(), "12");
        QVERIFY(visibleText(scene.root(), QStringLiteral("Quarterly plan <i>draft</i>")));
        QVERIFY(scene.layoutSettled());
        QCOMPARE(scene.window()->width(), 360);
        QCOMPARE(scene.window()->height(), 560);
        QVERIFY(scene.shoot(QStringLiteral("tray-popup-full")));

        // A click on a conversation leads into the main window. The inbox lies below the fold:
        // the column is scrolled to bring its first row into the middle of the window.
        QQuickItem* row = scene.item("tray.inbox.row");
        QVERIFY(row != nullptr);
        QQuickItem* scroller = scene.item("tray.scroll");
        QVERIFY(scroller != nullptr);
        auto* flick = scroller->property("contentItem").value<QQuickItem*>();
        QVERIFY(flick != nullptr);
        const qreal middle = scene.window()->height() / 2.0;
        const qreal rowMiddle = UiScene::centreOf(row).y();
        flick->setProperty("contentY", flick->property("contentY").toReal() + rowMiddle - middle);
        QVERIFY(scene.layoutSettled());
        const QPoint inWindow = UiScene::centreOf(row);
        QVERIFY2(inWindow.y() > 0 && inWindow.y() < scene.window()->height(),
                 qPrintable(QStringLiteral("row at %1").arg(inWindow.y())));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, inWindow);
        QCOMPARE(rig.log, (QStringList{"opener", "navigate"}));

        // The rest of the column, scrolled to its end.
        flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
        QCoreApplication::processEvents();
        QVERIFY(visibleText(scene.root(), QStringLiteral("+ 0 more active")) == false);
        QVERIFY(scene.shoot(QStringLiteral("tray-popup-full-end")));

        rig.popup->pauseSession();
        QCoreApplication::processEvents();
        QCOMPARE(scene.item("tray.timer.state")->property("text").toString(), "Paused");
    }

    // The window beside a bottom panel's icon: above it, its lower edge kept on the icon's top
    // when the content's height changes; a toggle right after a hide (the icon click that took
    // the focus away) leaves it closed, a later one opens it, and one while open closes it.
    void windowBesideTheIcon() {
        PopupRig rig;
        rig.now = at(rig.calendar, 2026, 6, 3, 10);
        UiScene scene;
        installTrayScreens(scene.engine());
        TrayPopupWindow popupWindow(scene.engine(), *rig.popup);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect icon(available.right() - 40, available.bottom() - 23, 24, 24);
        popupWindow.toggle(icon);
        QQuickWindow* window = popupWindow.window();
        QVERIFY(window != nullptr && window->isVisible());
        QCoreApplication::processEvents();
        const auto lowerEdge = [window] { return window->y() + window->height(); };
        QCOMPARE(lowerEdge(), icon.top());
        window->setHeight(300);
        QTRY_COMPARE(window->height(), 300);
        QTRY_COMPARE(lowerEdge(), icon.top());
        window->setHeight(420);
        QTRY_COMPARE(window->height(), 420);
        QTRY_COMPARE(lowerEdge(), icon.top());

        window->hide();
        popupWindow.toggle(icon);
        QVERIFY(!window->isVisible());
        QTest::qWait(int(TrayPopupWindow::kReopenGuardMs) + 50);
        popupWindow.toggle(icon);
        QVERIFY(window->isVisible());
        popupWindow.toggle(icon);
        QVERIFY(!window->isVisible());
    }

    // Without cards the timer is followed directly by the divider above the calendar; once the
    // deck holds a card, a divider and the assist block come between them. A card whose title
    // holds markup and a direction override shows it literally, without the control.
    void assistBlock() {
        PopupRig rig(true);
        rig.now = Instant{1'700'000'000.0 + 600.0};
        UiScene scene;
        QVERIFY(showPopup(scene, *rig.popup));

        QQuickItem* timer = scene.item("tray.timer");
        QQuickItem* divider = scene.item("tray.assist.divider");
        QQuickItem* block = scene.item("tray.assist.block");
        QQuickItem* calendarDivider = scene.item("tray.calendar.divider");
        QVERIFY(timer && divider && block && calendarDivider);
        QVERIFY(scene.layoutSettled());
        const auto below = [](const QQuickItem* above, const QQuickItem* item) {
            return qFuzzyCompare(item->y(), above->y() + above->height() + 16);
        };
        QVERIFY(!divider->isVisible());
        QVERIFY(!block->isVisible());
        QVERIFY(below(timer, calendarDivider));
        QVERIFY(scene.item("tray.assist") == nullptr);

        auto card = testing::coreCard("k1", "lingering_task");
        card.title = "<b>Invoices</b> \u202Eoverdue and a title long enough to be elided";
        QList<corvanta_core::AssistCard> cards{card};
        for (int i = 2; i <= 4; ++i) {
            cards << testing::coreCard(QStringLiteral("k%1").arg(i));
        }
        rig.assist->deal({cards.first()});
        QCoreApplication::processEvents();
        QVERIFY(scene.layoutSettled());
        QVERIFY(divider->isVisible());
        QVERIFY(block->isVisible());
        QVERIFY(below(timer, divider));
        QVERIFY(below(divider, block));
        QVERIFY(below(block, calendarDivider));
        QVERIFY(scene.item("tray.assist") != nullptr);
        QCOMPARE(scene.item("tray.assist.count")->property("text").toString(), "1");
        QVERIFY(visibleText(scene.root(),
                            QStringLiteral("<b>Invoices</b> overdue and a title long enough to "
                                           "be elided")));
        QVERIFY(!scene.item("tray.assist.more")->isVisible());

        rig.assist->deal(cards);
        QCoreApplication::processEvents();
        QVERIFY(scene.layoutSettled());
        QCOMPARE(scene.item("tray.assist.count")->property("text").toString(), "4");
        QVERIFY(scene.item("tray.assist.more")->isVisible());
        QVERIFY(visibleText(scene.root(), QStringLiteral("1 more need attention")));
        QCOMPARE(scene.window()->width(), 360);
        // Long titles are elided inside the block; nothing reaches past its right edge.
        QQuickItem* section = scene.item("tray.assist");
        const qreal edge = section->mapToScene(QPointF(section->width(), 0)).x();
        for (QQuickItem* item : UiScene::allItemsIn(section)) {
            if (item->isVisible()) {
                QVERIFY(item->mapToScene(QPointF(item->width(), 0)).x() <= edge + 0.5);
            }
        }
        QVERIFY(scene.shoot(QStringLiteral("tray-popup-assist")));

        // A row leads into the main window on Today.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item("tray.assist.row.open")));
        QCOMPARE(rig.log, (QStringList{"opener", "section assistant"}));

        // The deck emptied: the block and its divider go again.
        while (!rig.assist->deck.cards().isEmpty()) {
            const AssistCardItem first = rig.assist->deck.cards().first();
            rig.assist->deck.markHandled(first);
        }
        QCoreApplication::processEvents();
        QVERIFY(scene.layoutSettled());
        QVERIFY(!divider->isVisible());
        QVERIFY(below(timer, calendarDivider));
    }
};

QTEST_MAIN(TrayPopupSceneTest)
#include "tray_popup_scene_test.moc"
