// The sidebar's saved-views and reminders blocks over a scratch account's saved views, and the
// inbox's snooze strip, offscreen, with pictures light and dark; a row text shaped once against
// the painter's own drawing of it.

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include "activities/activity_sections.hpp"
#include "activities/activity_testutil.hpp"
#include "data/data_testutil.hpp"
#include "filters/inbox_snoozed_summary.hpp"
#include "filters/saved_view_store.hpp"
#include "inbox/inbox_qml.hpp"
#include "inbox/shaped_text.hpp"
#include "ui/ui_scene_testutil.hpp"
#include "workspace/workspace_qml.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The window's three `var` properties are filled from C++ before the load, so the blocks find the
// store, the rows and the section model when they are made. The column is 260 - 16 = 244 pixels
// wide, the room in which the long view name has to stay on one line.
constexpr const char* kSidebarBlocks = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Workspace

Window {
    property var reminderSection
    property var reminders
    property var savedViews
    width: 260
    height: 330
    visible: true
    color: Theme.secondaryBackground
    Column {
        x: 8
        y: 8
        width: parent.width - 16
        spacing: 8
        SavedViewsSidebarSection { store: savedViews }
        SidebarRemindersSection {
            objectName: "reminders"
            activities: reminders
            section: reminderSection
        }
    }
}
)";

// Activations are counted in `clicks`, which the test reads back as a property instead of
// connecting to the signal.
constexpr const char* kStrip = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Inbox

Window {
    property var stripTexts
    width: 360
    height: 44
    visible: true
    color: Theme.screenBackground
    InboxSnoozeStrip {
        objectName: "strip"
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        texts: stripTexts
        property int clicks: 0
        onActivated: clicks += 1
    }
}
)";

// The filter names a channel by id only. An id that no channel has still gives a row that reads
// well, but one whose channel can't be found. Without an icon the column stays empty, and the
// sidebar has to choose a symbol itself.
corvanta_core::SavedView viewRow(int id, const std::string& name, bool pinned, double order,
                                 std::optional<std::string> icon = std::nullopt,
                                 int channel = kChannelA) {
    corvanta_core::SavedView row;
    row.id = coreId(id);
    row.name = name;
    row.filter_json = "{\"kind\":\"channel\",\"channelId\":\"" + coreId(channel) + "\"}";
    row.sort_order = order;
    row.pinned = pinned;
    row.icon = std::move(icon);
    row.created_at = 1;
    row.updated_at = 1;
    return row;
}

Activity reminder(int id, const char* title, double start) {
    Activity a;
    a.id = idOf(id);
    a.type = Activity::ActivityType::reminder;
    a.title = QString::fromUtf8(title);
    a.startTime = Instant{start};
    return a;
}

// Hidden items are left out, so a size check on the result counts what is on screen. The order is
// the one `allItemsIn` gives, and the checks by index depend on it.
QList<QQuickItem*> named(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> out;
    for (QQuickItem* item : UiScene::allItemsIn(root)) {
        if (item->objectName() == name && item->isVisible()) {
            out << item;
        }
    }
    return out;
}

}  // namespace

class FiltersSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // Checks what both blocks show, then drives them with the mouse, and empties the store at the
    // end. The steps build on each other: rows and the header found early are clicked and checked
    // again later, so the reset has to come last.
    void sidebarBlocks() {
        QTemporaryDir dir;
        testing::Account account(dir.path());
        account.seed([](const corvanta_core::StorageHandle& db) {
            seedAccount(db);
            // Sort orders 0, 1 and 2 fix the positions that the checks below index into. Four
            // views are written but three rows are expected, because view 73 is not pinned.
            QVERIFY(db.upsert_saved_view(viewRow(70, "Work inbox", true, 0)).has_value());
            QVERIFY(db
                        .upsert_saved_view(viewRow(
                            71, "A very long saved view name that does not fit on one line at all",
                            true, 1, "tray.fill"))
                        .has_value());
            // The id given as the channel is a message's, so the view is listed but its channel is
            // unknown. The tags in the name have to appear as typed.
            QVERIFY(db.upsert_saved_view(
                          viewRow(72, "<b>Gone</b> channel", true, 2, std::nullopt, kMessage1))
                        .has_value());
            QVERIFY(db.upsert_saved_view(viewRow(73, "Not pinned", false, 3)).has_value());
        });
        const auto started = account.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        settle(*account.dm);

        // The registry and the list are declared before the store, which keeps a pointer to the
        // one and a callback that refers to the other, so they are destroyed after it.
        CommandRegistry registry;
        QList<MessageFilter> opened;
        SavedViewStoreServices services;
        services.dataManager = account.dm.get();
        services.messages = account.messages.get();
        services.commands = &registry;
        services.openMessageList = [&opened](const MessageFilter& f) { opened << f; };
        SavedViewStore store(std::move(services));

        UiScene scene;
        installWorkspaceScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("savedViews"), &store);
        // The reminders' rows over their section: taps and colour writes are recorded.
        const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
        // Both reminders began in the past, an hour and ten minutes before `now`. The same fixed
        // `now` goes to the services and to the row context, so the rows don't depend on how long
        // the test takes.
        const QList<Activity> dueReminders{reminder(20, "Call the <i>bank</i>", now - 3600),
                                           reminder(21, "Renew passport", now - 600)};
        QList<QUuid> tapped;
        ActivitySectionLinks callbacks;
        callbacks.onActivityTap = [&tapped](const Activity& a) { tapped << a.id; };
        QStringList written;
        testing::RecordingActivityWrites writes(written);
        ActivityServices activityServices;
        activityServices.writes = &writes;
        activityServices.now = [now] { return Instant{now}; };
        ActivitySectionModel reminderSection(std::nullopt, nullptr, callbacks, activityServices);
        ActivityRowContext context;
        context.now = Instant{now};
        // Selects the second reminder, so that the `selected` checks can tell the two rows apart.
        context.selectedId = idOf(21);
        ActivitySectionInput input;
        input.restActivities = dueReminders;
        reminderSection.setInput(input, context);
        // The rows are passed as ids alone, so the titles and schedule lines on screen can come
        // only from the section model.
        scene.setRootProperty(QStringLiteral("reminders"),
                              QVariantList{QVariantMap{{"id", uuidLower(idOf(20))}},
                                           QVariantMap{{"id", uuidLower(idOf(21))}}});
        scene.setRootProperty(QStringLiteral("reminderSection"), &reminderSection);
        QVERIFY(scene.load(kSidebarBlocks));
        // The block loaded the store as it came on screen.
        QVERIFY(QTest::qWaitFor([&] { return store.hasLoaded(); }, 20000));
        QCoreApplication::processEvents();

        QQuickItem* header = scene.item(QStringLiteral("sidebar.savedViews.header"));
        QVERIFY(header != nullptr && header->isVisible());
        QCOMPARE(header->property("text").toString(), QStringLiteral("Views"));
        const QList<QQuickItem*> rows =
            named(scene.root(), QStringLiteral("sidebar.savedViews.row"));
        QCOMPARE(rows.size(), 3);
        QStringList names;
        for (QQuickItem* name : named(scene.root(), QStringLiteral("sidebar.savedViews.name"))) {
            names << name->property("text").toString();
            // Plain text keeps a name with tags from being read as markup, and the limit of one
            // line holds the long name to its row.
            QCOMPARE(name->property("textFormat").toInt(), int(Qt::PlainText));
            QCOMPARE(name->property("maximumLineCount").toInt(), 1);
        }
        QCOMPARE(names.at(2), QStringLiteral("<b>Gone</b> channel"));
        const QList<QQuickItem*> icons =
            named(scene.root(), QStringLiteral("sidebar.savedViews.icon"));
        // View 70 was stored without an icon and shows the filter symbol instead; view 71 shows
        // the one it was stored with.
        QCOMPARE(icons.at(0)->property("name").toString(),
                 QStringLiteral("line.3.horizontal.decrease.circle"));
        QCOMPARE(icons.at(1)->property("name").toString(), QStringLiteral("tray.fill"));
        // Only the view whose channel is unknown is marked and disabled.
        QCOMPARE(named(scene.root(), QStringLiteral("sidebar.savedViews.unavailable")).size(), 1);
        QVERIFY(rows.at(0)->isEnabled());
        QVERIFY(!rows.at(2)->isEnabled());

        // The reminders header counts the rows; the open reminder's row is selected.
        QQuickItem* reminders = scene.item(QStringLiteral("reminders"));
        QCOMPARE(scene.item(QStringLiteral("sidebar.reminders.count"))->property("text").toString(),
                 QStringLiteral("2"));
        // The activity list's row: check circle, title as typed, schedule line.
        const QList<QQuickItem*> reminderRows{
            scene.item(QStringLiteral("activity.row.") + uuidUpper(idOf(20))),
            scene.item(QStringLiteral("activity.row.") + uuidUpper(idOf(21)))};
        QVERIFY(reminderRows.at(0) != nullptr && reminderRows.at(1) != nullptr);
        QVERIFY(!reminderRows.at(0)->property("selected").toBool());
        QVERIFY(reminderRows.at(1)->property("selected").toBool());
        QCOMPARE(reminderRows.at(0)->property("leading").toString(), QStringLiteral("check"));
        const QList<QQuickItem*> titles = named(reminders, QStringLiteral("activity.row.title"));
        QCOMPARE(titles.at(0)->property("text").toString(), QStringLiteral("Call the <i>bank</i>"));
        QCOMPARE(titles.at(0)->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(named(reminders, QStringLiteral("activity.row.schedule")).size(), 2);
        // A name or title that pushed past its column would show up here; the message lists the
        // items concerned, one on each line.
        QVERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                 qPrintable(scene.itemsOutsideTheirParents().join(u'\n')));
        QVERIFY(scene.shoot(QStringLiteral("sidebar-saved-views-and-reminders")));

        // Clicks: an unavailable row does nothing, an available one opens its view; a reminder
        // row hands its id on.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(rows.at(2)));
        // Gives an open that was started by mistake the time to arrive; checked right after the
        // click, the list could be empty merely because nothing had happened yet.
        settle(*account.dm);
        QVERIFY(opened.isEmpty());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(rows.at(0)));
        // The store resolves the view before it calls `openMessageList`, so the filter may come
        // some time after the click.
        QVERIFY(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 20000));
        QCOMPARE(store.pendingOpen()->id, idOf(70));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(reminderRows.at(0)));
        // No wait here: the tap callback runs while the click is being delivered.
        QCOMPARE(tapped, QList<QUuid>{idOf(20)});
        // A right click opens the colour menu; a colour is written to that reminder.
        QTest::mouseClick(scene.window(), Qt::RightButton, {},
                          UiScene::centreOf(reminderRows.at(1)));
        // A QML menu is a popup, an object but not an item, so it is looked up in the window's
        // object tree and not among the visible items.
        auto* colorMenu =
            scene.window()->findChild<QObject*>(QStringLiteral("sidebar.reminders.colorMenu"));
        QVERIFY(colorMenu != nullptr);
        QTRY_VERIFY(colorMenu->property("opened").toBool());
        QVERIFY(scene.shoot(QStringLiteral("sidebar-reminder-color-menu")));
        // The green entry is fetched by its position, so the number of entries and their order are
        // part of what is checked.
        QCOMPARE(colorMenu->property("count").toInt(), 9);
        QQuickItem* green = nullptr;
        QMetaObject::invokeMethod(colorMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, green),
                                  Q_ARG(int, 1));
        QVERIFY(green != nullptr);
        QCOMPARE(green->objectName(), QStringLiteral("sidebar.reminders.color.green"));
        // Fires the entry's signal by name in place of a click. The write has to carry reminder
        // 21, the row under the right click, and not 20, which was tapped before.
        QMetaObject::invokeMethod(green, "triggered");
        QTRY_COMPARE(writes.saved.size(), 1);
        QCOMPARE(writes.saved.first().id, idOf(21));

        // Without pinned views the block shows nothing.
        store.reset();
        QCoreApplication::processEvents();
        // The header found at the start is used again, so the block has to hide it and not destroy
        // it.
        QVERIFY(!header->isVisible());
        QQuickItem* block = scene.item(QStringLiteral("sidebar.savedViews"));
        // A Column does not lay out an item of height zero, so the reminders move up without a gap
        // from the spacing.
        QCOMPARE(block->height(), 0.0);
        // Coming on screen again loads the emptied store again.
        block->setVisible(false);
        // The reset cleared `hasLoaded` but not the rows in the database, so the change from
        // hidden to visible is enough to bring the views back.
        block->setVisible(true);
        QVERIFY(QTest::qWaitFor([&] { return store.hasLoaded(); }, 20000));
        QCoreApplication::processEvents();
        QVERIFY(header->isVisible());
    }

    // Checks the wording as plain values first, then puts the same texts on screen, and last takes
    // them away again.
    void snoozeStrip() {
        UiScene scene;
        installInboxScreens(scene.engine());
        const Instant now{1'767'600'000};  // 2026-01-05 08:00 UTC
        // 86,400 seconds are one day, so the wake time is 2026-01-06 08:00 UTC and reads as
        // tomorrow. Three hours ahead, on the same day, is given as a number of hours.
        const InboxSnoozeStripText texts =
            InboxSnoozeStripText::of({3, Instant{now.secondsSince1970 + 86'400}}, now);
        QCOMPARE(texts.count, QStringLiteral("3 snoozed"));
        QCOMPARE(texts.nextReturns, QStringLiteral("· next returns tomorrow"));
        QCOMPARE(texts.accessibleName, QStringLiteral("3 snoozed conversations; open Snoozed"));
        QCOMPARE(InboxSnoozeStripText::of({1, Instant{now.secondsSince1970 + 3 * 3600}}, now)
                     .nextReturns,
                 QStringLiteral("· next returns in 3 hours"));
        // A count without a wake time, or a wake time without a count, shows nothing.
        QCOMPARE(InboxSnoozeStripText::of({2, std::nullopt}, now).count, QString());
        QCOMPARE(InboxSnoozeStripText::of({0, now}, now).count, QString());

        // QML reads the texts by key, so the keys here have to be the names the strip asks for.
        scene.setRootProperty(
            QStringLiteral("stripTexts"),
            QVariantMap{{QStringLiteral("count"), texts.count},
                        {QStringLiteral("nextReturns"), texts.nextReturns},
                        {QStringLiteral("accessibleName"), texts.accessibleName}});
        QVERIFY(scene.load(kStrip));
        QQuickItem* strip = scene.item(QStringLiteral("strip"));
        QVERIFY(strip->isVisible());
        QCOMPARE(scene.item(QStringLiteral("inbox.snoozeStrip.count"))->property("text").toString(),
                 QStringLiteral("3 snoozed"));
        QVERIFY(scene.itemsOutsideTheirParents().isEmpty());
        QVERIFY(scene.shoot(QStringLiteral("inbox-snooze-strip")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(strip));
        QCOMPARE(strip->property("clicks").toInt(), 1);

        // With an empty map there is no count to show; the strip has to give up its width as well
        // as its visibility.
        strip->setProperty("texts", QVariantMap{});
        QCoreApplication::processEvents();
        QVERIFY(!strip->isVisible());
        QCOMPARE(strip->width(), 0.0);
    }

    // A text shaped once is as wide as the font's metrics say and draws the same pixels as
    // drawText, at both pixel ratios, whole, clipped, and in the forms drawText lays out itself.
    void shapedText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QSizeF>("box");
        const QSizeF roomy(400, 20);
        QTest::newRow("plain") << "Quarterly report" << 13 << false << roomy;
        QTest::newRow("bold") << "Quarterly report" << 13 << true << roomy;
        QTest::newRow("caption") << "3:42 PM" << 11 << false << roomy;
        QTest::newRow("markup") << "<b>Lunch</b> & <i>plans</i>" << 13 << true << roomy;
        // The accents are combining marks that follow their letters: 10 characters as read, the
        // space included, take 13 code units.
        QTest::newRow("decomposed")
            << QStringLiteral("Re\u0301sume\u0301 Zo\u0308e") << 13 << false << roomy;
        // Hebrew stands between Latin letters and digits, so the order on screen differs from the
        // order in the string.
        QTest::newRow("right to left")
            << QStringLiteral("Hi \u05e9\u05dc\u05d5\u05dd 42") << 13 << false << roomy;
        // The last character lies outside the basic plane and takes two UTF-16 code units, which
        // an elision must not part.
        QTest::newRow("emoji") << QStringLiteral("Trip \u2708\ufe0f \U0001F3D6") << 13 << false
                               << roomy;
        QTest::newRow("ideographs")
            << QStringLiteral("\u4f1a\u8bae\u7eaa\u8981") << 13 << false << roomy;
        QTest::newRow("elided") << QStringLiteral("Long subject\u2026") << 13 << false << roomy;
        QTest::newRow("leading space") << " lead" << 13 << false << roomy;
        QTest::newRow("narrow box") << "Quarterly report" << 13 << false << QSizeF(40, 20);
        QTest::newRow("low box") << "Quarterly report" << 13 << false << QSizeF(400, 9);
        // The box starts at y = 2, so its centre falls at 2 + 17.5 / 2 = 10.75, between two
        // pixels, and the centring has to round as `drawText` does.
        QTest::newRow("odd height") << "Quarterly report" << 13 << false << QSizeF(400, 17.5);
        QTest::newRow("trailing space") << "Hello " << 13 << false << roomy;
        QTest::newRow("line break") << "two\nlines" << 13 << false << QSizeF(400, 40);
        QTest::newRow("carriage return") << "two\rparts" << 13 << false << roomy;
        QTest::newRow("tab") << "a\tb" << 13 << false << roomy;
        QTest::newRow("empty") << "" << 13 << false << roomy;
        QTest::newRow("one character") << "W" << 13 << false << QSizeF(6, 20);
    }
    // Qt's own results are the yardstick for the width, the elision and the pixels, so no number
    // here depends on the fonts installed.
    void shapedText() {
        QFETCH(QString, text);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(QSizeF, box);
        QFont font;
        font.setPixelSize(pixelSize);
        font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
        const ShapedText shaped(text, font);
        const QFontMetricsF metrics(font);
        QCOMPARE(shaped.advance(), text.isEmpty() ? 0 : metrics.horizontalAdvance(text));
        // Elided to rooms from none to past the whole text (across the ellipsis's width and
        // the 1/64 steps the elision rounds to), and to the text's own width and just under it.
        QList<qreal> rooms{shaped.advance(), shaped.advance() - 1.0 / 128};
        // A step of 0.37 is 23.68 of the 1/64 steps, so the rooms fall at changing places between
        // them.
        for (qreal room = 0; room <= shaped.advance() + 2; room += 0.37) {
            rooms << room;
        }
        for (const qreal room : rooms) {
            QCOMPARE(shaped.elided(room), metrics.elidedText(text, Qt::ElideRight, room));
        }
        for (const qreal ratio : {1.0, 2.0}) {
            // Both drawings share image size, hints, pen, font and box, so a differing pixel can
            // come only from the way the text is drawn.
            const auto picture = [&](const auto& draw) {
                // At ratio 2 the image has 840 by 88 pixels while the painter still counts 420 by
                // 44. The tallest box, 40 high from y = 2, ends at 42 and fits.
                QImage image((QSizeF(420, 44) * ratio).toSize(),
                             QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                // A new QImage holds undefined pixels; without the fill the two pictures could
                // differ where nothing was drawn.
                image.fill(Qt::transparent);
                QPainter painter(&image);
                painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
                painter.setPen(QColor(20, 30, 200));
                painter.setFont(font);
                // The left edge at 6.5 lies between two pixels at ratio 1 and on a pixel, 13, at
                // ratio 2.
                draw(painter, QRectF(QPointF(6.5, 2), box));
                return image;
            };
            const QImage once = picture([&](QPainter& p, const QRectF& r) { shaped.draw(&p, r); });
            const QImage painted = picture([&](QPainter& p, const QRectF& r) {
                p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
            });
            QCOMPARE(once, painted);
        }
    }
};

QTEST_MAIN(FiltersSceneTest)
#include "filters_scene_test.moc"
