/*
 * Drives the section through a real TrayMenu over a fake deck and clock, mostly by reading the
 * menu's entries as text and triggering its actions. Each test makes its own rig, deals cards into
 * the deck and looks at the menu that the resulting `changed` signals have rebuilt. Rows are
 * replaced on a rebuild, so they are looked up anew after a change. Only the screenshot test needs
 * a real display.
 */
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "assist/assist_card_action_service.hpp"
#include "assist/assist_deck_model.hpp"
#include "assist/assist_deck_testutil.hpp"
#include "assist/assist_testutil.hpp"
#include "models/uuid_text.hpp"
#include "shell/tray_assist_section.hpp"
#include "shell/tray_menu.hpp"
#include "shell/unread_threads.hpp"
#include "shell/window_manager.hpp"

using namespace corvanta::desktop;

namespace {

// Swallows the unread count, so no test touches a real badge.
struct TrayNoBadge : UnreadBadge {
    void setCount(std::optional<int>) override {}
};

// Reports every window as absent and ignores requests, so the WindowManager can be built without
// any QML.
struct TrayNoWindows : WindowBackend {
    bool exists(const QString&) const override { return false; }
    bool anyVisible() const override { return false; }
    void open(const QString&) override {}
    void close(const QString&) override {}
    void activateApplication() override {}
};

// A menu's entries as text, separators as "--" and disabled ones marked "(off)"; a submenu as
// "title >".
QStringList trayTexts(const QMenu* menu) {
    // The raw action text is taken, so a doubled `&` stays doubled here. A disabled "Mark done"
    // reads "Mark done (off)", a card row "Title a >".
    QStringList t;
    for (QAction* a : menu->actions()) {
        t << (a->isSeparator() ? QStringLiteral("--")
                               : a->text() + (a->menu() != nullptr ? " >" : "") +
                                     (a->isEnabled() ? "" : " (off)"));
    }
    return t;
}

// A deck over the fake data, the action service and the section, in one unread-free tray menu.
struct TrayAssistRig : testing::DeckRig {
    int todays = 0;
    // The deck and the action service come from the base class, which is built before these
    // members, so their addresses are valid here. The members below depend on order too: the tray
    // is declared last and destroyed first, before the objects it was given.
    TrayAssistSection section{{.deck = &deck,
                               .actions = &actions,
                               .openToday = [this] { ++todays; },
                               .now = clock.clock(),
                               .zone = [] { return QTimeZone("Europe/Berlin"); }}};
    ChangeCenter changes;
    TrayNoBadge badge;
    // Answers at once with an empty result, which keeps unread threads out of the menu.
    UnreadThreads unread{[](int, auto answer) { answer({}); }, badge, clock.clock(), changes};
    TrayNoWindows backend;
    WindowManager windows{backend, changes};
    TrayMenu tray{unread, windows, {}, changes};

    TrayAssistRig() { tray.setAssistSection(&section); }

    QMenu* row(int i) const {
        for (QAction* a : tray.menu()->actions()) {
            // The index counts only entries with a submenu, as `i--` is evaluated for those alone:
            // `row(1)` passes over the first card row and returns the second. Null when there are
            // fewer rows.
            if (a->menu() != nullptr && i-- == 0) {
                return a->menu();
            }
        }
        return nullptr;
    }
};

}  // namespace

class TrayAssistSectionTest : public QObject {
    Q_OBJECT
  private slots:
    void rowsAndMoreLine_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("rows");
        // The text at the section's end: the "more" line beyond three cards, otherwise the last
        // entry of the whole menu.
        QTest::addColumn<QString>("last");
        QTest::newRow("none") << 0 << 0 << "Quit Corvanta";
        QTest::newRow("three") << 3 << 3 << "Quit Corvanta";
        QTest::newRow("four") << 4 << 3 << "1 more need attention";
        QTest::newRow("ten") << 10 << 3 << "7 more need attention";
    }
    void rowsAndMoreLine() {
        QFETCH(int, count);
        QFETCH(int, rows);
        QFETCH(QString, last);
        TrayAssistRig rig;
        rig.deal(TrayAssistRig::cards(count));
        const QStringList texts = trayTexts(rig.tray.menu());
        QCOMPARE(texts.filter(" >").size(), rows);
        QCOMPARE(texts.contains(QStringLiteral("NEEDS ATTENTION \u2014 %1 (off)").arg(count)),
                 count > 0);
        const qsizetype open = texts.indexOf("Open Corvanta");
        // "Open Corvanta" is the fixed point. One entry lies between it and the "more" line, which
        // is thus at `open - 2`, with the three card rows at `open - 5` to `open - 3`.
        QCOMPARE(count > 3 ? texts.at(open - 2) : texts.last(), last);
        if (count > 3) {
            // The texts were copied earlier, so they can still be compared after the trigger.
            rig.tray.menu()->actions().at(open - 2)->trigger();
            QCOMPARE(rig.todays, 1);
            QCOMPARE(texts.mid(open - 5, 4),
                     (QStringList{"Title k0 >", "Title k1 >", "Title k2 >", last}));
        }
    }

    // The row of a card that can be completed offers "Mark done", which turns into a disabled
    // progress line while the completion runs; a card texts' markup and `&` stay as typed.
    void rowActions() {
        TrayAssistRig rig;
        Activity task;
        task.id = QUuid::createUuid();
        task.status = Activity::Status::working;
        rig.data->activities = {task};
        auto lingering = testing::coreCard("lingering", "lingering_task");
        // Links the card to the activity in the fake data; the id is given in lower case.
        lingering.activity_id = uuidLower(task.id).toStdString();
        lingering.title = "<b>Invoices</b> & receipts";
        lingering.occurred_at = rig.clock.now.secondsSince1970 - 3 * 3600;
        rig.deal({lingering, testing::coreCard("catch", "catch_up")});

        QMenu* first = rig.row(0);
        QCOMPARE(first->title(), QStringLiteral("<b>Invoices</b> && receipts"));
        QCOMPARE(trayTexts(first),
                 (QStringList{"Lingering \u00b7 3 hr. ago (off)", "--", "Open in Today",
                              "Mark done", "Later \u2014 tomorrow at 8 AM"}));
        QCOMPARE(trayTexts(rig.row(1)).filter("Mark done"), QStringList{});

        // Index 3 counts the separator too: time line, separator, "Open in Today", "Mark done".
        first->actions().at(3)->trigger();
        QVERIFY(rig.actions.pendingActivityCards().contains("lingering"));
        // Looked up again instead of using `first`, since the pending change has rebuilt the rows.
        QCOMPARE(trayTexts(rig.row(0)).at(3), QStringLiteral("Marking done\u2026 (off)"));
        // Lets the waiting save succeed; the card then leaves the deck and only the second row
        // remains.
        rig.data->persistenceWaits.front()(true);
        QCOMPARE(trayTexts(rig.tray.menu()).filter(" >"), QStringList{"Title catch >"});
    }

    // Every rebuild replaces the card rows: the earlier rows' submenus do not pile up under
    // the tray menu.
    void rebuildsLeaveOnlyTheShownRows() {
        TrayAssistRig rig;
        rig.deal(TrayAssistRig::cards(5));
        // Four rebuilds with nothing changed in the deck: rows left behind would add up to far
        // more than three submenus.
        for (int i = 0; i < 4; ++i) {
            emit rig.section.changed();
        }
        // No event loop runs here, so deferred deletions have to be delivered by hand before the
        // children are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rig.tray.menu()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 3);
        rig.deal({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rig.tray.menu()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 0);
    }

    // "Later" puts the card away until 08:00 of the next day on the wall clock, with undo.
    void laterUntilTomorrowMorning_data() {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QDateTime>("until");
        const QTimeZone berlin("Europe/Berlin");
        QTest::newRow("Friday 23:30") << QDateTime({2026, 3, 13}, {23, 30}, berlin)
                                      << QDateTime({2026, 3, 14}, {8, 0}, berlin);
        // "Tomorrow" goes by the calendar day, not by the night: ten minutes after midnight it is
        // already Sunday, not 08:00 of the same Saturday.
        QTest::newRow("Saturday 00:10") << QDateTime({2026, 3, 14}, {0, 10}, berlin)
                                        << QDateTime({2026, 3, 15}, {8, 0}, berlin);
        // The hour skipped that night makes the wait 10 hours instead of 11, so adding a fixed
        // span to the time would miss 08:00.
        QTest::newRow("clocks go forward overnight") << QDateTime({2026, 3, 28}, {21, 0}, berlin)
                                                     << QDateTime({2026, 3, 29}, {8, 0}, berlin);
    }
    void laterUntilTomorrowMorning() {
        QFETCH(QDateTime, at);
        QFETCH(QDateTime, until);
        TrayAssistRig rig;
        // Starting 5 s early takes none of the rows over midnight: 00:10:00 becomes 00:09:55,
        // still the same day.
        rig.clock.now = Instant{static_cast<double>(at.toSecsSinceEpoch()) - 5.0};
        rig.deal({testing::coreCard("a"), testing::coreCard("b")});
        const QList<QAction*> later = rig.row(0)->actions();
        // "Later" is the last entry of a row whether or not "Mark done" is there.
        later.last()->trigger();
        QCOMPARE(trayTexts(rig.tray.menu()).filter(" >"), QStringList{"Title b >"});
        QCOMPARE(rig.deck.undoable()->label, QStringLiteral("Snoozed until tomorrow"));
        // The end of the snooze is stored as text under the card's key, in seconds since 1970.
        QCOMPARE(QString::fromStdString(rig.data->synced.at("a").value).toDouble(),
                 double(until.toSecsSinceEpoch()));
    }

    // Each showing of the menu asks the deck for a refresh; an empty deck is left alone.
    void showingRefreshes() {
        TrayAssistRig rig;
        rig.deal({});
        const int before = rig.data->cardQueries;
        // Emitting the signal by hand stands for a showing, so no window has to appear.
        emit rig.tray.menu()->aboutToShow();
        rig.clock.advance(1.0);
        QCOMPARE(rig.data->cardQueries, before);
        rig.deal(TrayAssistRig::cards(2));
        const int dealt = rig.data->cardQueries;
        emit rig.tray.menu()->aboutToShow();
        // The refresh is scheduled, not run on the spot, so the clock has to move before the query
        // can be counted. Exactly one more is expected.
        rig.clock.advance(0.4);
        QCOMPARE(rig.data->cardQueries, dealt + 1);
    }

    // A row's time is relative to the showing of the menu, not to its last build.
    void showingRefreshesTheRowsTimes() {
        TrayAssistRig rig;
        auto card = testing::coreCard("a", "lingering_task");
        // Two hours before a point 5 s ahead of the clock's present time.
        card.occurred_at = rig.clock.now.secondsSince1970 + 5.0 - 2 * 3600;
        rig.deal({card});
        QCOMPARE(trayTexts(rig.row(0)).first(), QStringLiteral("Lingering \u00b7 2 hr. ago (off)"));
        // 2 hours plus 3 make the expected 5. Moving the clock alone emits no `changed` from the
        // section; the showing does.
        rig.clock.advance(3 * 3600);
        emit rig.tray.menu()->aboutToShow();
        QCOMPARE(trayTexts(rig.row(0)).first(), QStringLiteral("Lingering \u00b7 5 hr. ago (off)"));
    }

    // Under a display with a tray (xvfb-run with a tray host): the menu with 4 and with 10
    // cards, the first row's submenu open, kept as "tray-assist-<n>-light.png" and
    // "-dark.png" in the home folder. Skipped offscreen.
    void trayAssistScreenshots() {
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            QSKIP("needs a display");
        }
        const QPalette light = QApplication::palette();
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2E));
        dark.setColor(QPalette::Base, QColor(0x2B, 0x2B, 0x2E));
        dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xF0));
        dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xF0));
        dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xF0));
        dark.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3E));
        // The calls without a group set the role for all groups, so these disabled colours must
        // come after them or they would be overwritten.
        dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8E, 0x8E, 0x93));
        dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x8E, 0x8E, 0x93));
        dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8E, 0x8E, 0x93));
        // Some styles draw disabled text with an offset copy in the Light colour, which would show
        // as a pale shadow on the dark menu.
        dark.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
        for (const auto& [n, isDark] : {std::pair{4, false}, {10, false}, {4, true}, {10, true}}) {
            // Set before the rig exists, so its menus are created with the palette of this round.
            QApplication::setPalette(isDark ? dark : light);
            TrayAssistRig rig;
            auto cards = TrayAssistRig::cards(n);
            // The first three cards are the ones with rows, and the smallest round has four, so
            // these indexes exist. The markup and the `&` should appear in the picture as typed.
            cards[0].kind = "lingering_task";
            cards[0].title = "<i>Quarterly</i> report & numbers";
            cards[1].kind = "awaiting_reply";
            cards[1].title = "Re: Lunch on Friday?";
            cards[2].kind = "birthday";
            cards[2].title = "Ana's birthday is today";
            for (auto& c : cards) {
                c.occurred_at = rig.clock.now.secondsSince1970 - 2 * 3600;
            }
            rig.deal(cards);
            // `popup` returns at once, unlike `exec`, so the test can go on and open the submenu
            // beside it.
            rig.tray.menu()->popup(QPoint(40, 40));
            QVERIFY(QTest::qWaitForWindowExposed(rig.tray.menu()));
            rig.row(0)->popup(rig.tray.menu()->geometry().topRight() + QPoint(0, 60));
            QVERIFY(QTest::qWaitForWindowExposed(rig.row(0)));
            // Exposed does not yet mean fully drawn on the screen; this leaves time for painting.
            QTest::qWait(300);
            // Window 0 is the whole screen, which gets the menu and its submenu, two separate
            // windows, into one picture. The crop starts at the corner and so includes the menu's
            // place at 40, 40.
            const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
            QVERIFY(screen.copy(0, 0, 900, 600)
                        .save(QDir(qEnvironmentVariable("HOME"))
                                  .filePath(QStringLiteral("tray-assist-%1-%2.png")
                                                .arg(n)
                                                .arg(isDark ? "dark" : "light"))));
            rig.row(0)->hide();
            rig.tray.menu()->hide();
        }
        // The palette belongs to the application, so it is put back for whatever runs next.
        QApplication::setPalette(light);
    }
};

// QMenu is a widget and needs the QApplication this macro creates.
QTEST_MAIN(TrayAssistSectionTest)
#include "tray_assist_section_test.moc"
