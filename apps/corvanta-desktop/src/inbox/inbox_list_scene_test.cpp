// The inbox list on screen over a scratch account read through the data manager: flat and split
// rows, remote text as plain text, click selection, the cursor's ring and the scroll that
// centres it, the drag a row offers; pictures light and dark.

#include <QAccessible>
#include <QDateTime>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "data/data_testutil.hpp"
#include "inbox/data_manager_inbox_source.hpp"
#include "inbox/inbox_controller.hpp"
#include "inbox/inbox_navigation_testutil.hpp"
#include "inbox/inbox_qml.hpp"
#include "inbox/inbox_thread_list_model.hpp"
#include "inbox/painted_effect.hpp"
#include "records/message_drag_payload.hpp"
#include "ui/theme.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

constexpr const char* kList = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Inbox

Window {
    property var inbox
    property var sections
    property var threads
    width: 760
    height: 480
    visible: true
    color: Theme.screenBackground
    InboxThreadList {
        objectName: "list"
        anchors.fill: parent
        controller: inbox
        threadModel: threads
        sectionsModel: sections
    }
}
)";

constexpr int kConversations = 30;
constexpr int kFirstMessage = 100;

// Thirty conversations of one message each, newest first: a subject with markup, a
// decomposed sender name, two that need a reply (one also high priority) and two of high
// priority.
void seedConversations(const core::StorageHandle& db) {
    const double now = nowSeconds();
    std::vector<core::Message> messages;
    for (int i = 0; i < kConversations; ++i) {
        core::Message m = messageRow(kFirstMessage + i, kChannelA, now - 600.0 * (i + 1));
        m.sender = "Sender " + std::to_string(i) + " <s" + std::to_string(i) + "@example.com>";
        m.preview = "Preview of conversation " + std::to_string(i);
        m.is_read = i % 3 != 0;
        messages.push_back(m);
    }
    messages[1].title = "<b>Lunch</b> & <i>plans</i>";
    messages[2].sender = "Zoe\xCC\x88 Park <zoe@example.com>";
    QVERIFY(db.upsert_messages(messages).has_value());
    core::ThreadFilter all;
    auto threads = db.list_threads(all);
    QVERIFY(threads.has_value());
    for (core::Thread thread : *threads) {
        const std::string external = thread.external_id.value_or("");
        const std::string n = external.size() > 1 ? external.substr(1) : "";
        const int i = n.empty() ? -1 : std::stoi(n) - kFirstMessage;
        if (i == 4 || i == 9) {
            thread.obligation_status = "needs_reply";
        }
        if (i == 6 || i == 9 || i == 12) {
            thread.priority = "high";
        }
        QVERIFY(db.upsert_thread(thread).has_value());
    }
}

QList<QQuickItem*> visibleNamed(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> out;
    for (QQuickItem* item : UiScene::allItemsIn(root)) {
        if (item->objectName() == name && item->isVisible()) {
            out << item;
        }
    }
    return out;
}

// The rows the view made, top to bottom.
QList<QQuickItem*> rowsOf(QQuickItem* root) {
    QList<QQuickItem*> rows = visibleNamed(root, QStringLiteral("inbox.row"));
    std::ranges::sort(rows, [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return rows;
}

QQuickItem* rowOf(QQuickItem* root, const QString& key) {
    for (QQuickItem* row : rowsOf(root)) {
        if (row->property("key").toString() == key) {
            return row;
        }
    }
    return nullptr;
}

// What leaves its box, apart from the list's scrolled content, which is meant to be taller
// than the view.
QStringList outsideTheirParents(const UiScene& scene) {
    QStringList out;
    for (const QString& line : scene.itemsOutsideTheirParents()) {
        if (!line.startsWith(QStringLiteral("QQuickItem (")) ||
            !line.endsWith(QStringLiteral(" in inbox.listView (760x480)"))) {
            out << line;
        }
    }
    return out;
}

// The sender is drawn with the row's painted cells.
QString senderOf(QQuickItem* row) {
    QQuickItem* item = UiScene::itemIn(row, QStringLiteral("inbox.row.glyphs"));
    return item ? item->property("sender").toString() : QStringLiteral("<none>");
}

QString textOf(QQuickItem* row, const char* name) {
    QQuickItem* item = UiScene::itemIn(row, QString::fromLatin1(name));
    return item ? item->property("text").toString() : QStringLiteral("<none>");
}

// The list over a model that no controller feeds.
bool loadUnbound(UiScene& scene, InboxThreadListModel& threads,
                 InboxThreadSectionsModel& sections) {
    installInboxScreens(scene.engine());
    scene.setRootProperty(QStringLiteral("inbox"), static_cast<QObject*>(nullptr));
    scene.setRootProperty(QStringLiteral("threads"), &threads);
    scene.setRootProperty(QStringLiteral("sections"), &sections);
    const bool loaded = scene.load(kList);
    QCoreApplication::processEvents();
    return loaded;
}

// What a screen reader is told about a cell's stand-in: its role and name, or "hidden".
QString spokenOf(QQuickItem* row, const char* name) {
    QQuickItem* item = UiScene::itemIn(row, QString::fromLatin1(name));
    if (item == nullptr) {
        return QStringLiteral("<none>");
    }
    if (!item->isVisible()) {
        return QStringLiteral("hidden");
    }
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(item);
    if (spoken == nullptr) {
        return QStringLiteral("<not accessible>");
    }
    const char* role = spoken->role() == QAccessible::Button    ? "button"
                       : spoken->role() == QAccessible::Graphic ? "graphic"
                                                                : "other";
    return QString::fromLatin1(role) + QLatin1Char(' ') + spoken->text(QAccessible::Name);
}

// What a screen reader hears of a row itself: "list item <name>", and " selected" after it
// while it is selected.
QString rowSpoken(QQuickItem* row) {
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(row);
    if (spoken == nullptr) {
        return QStringLiteral("<not accessible>");
    }
    return QString::fromLatin1(spoken->role() == QAccessible::ListItem ? "list item " : "other ") +
           spoken->text(QAccessible::Name) +
           QString::fromLatin1(spoken->state().selected ? " selected" : "");
}

// The cell of the row's painted cells that the centre of a stand-in lies in.
QString cellUnder(QQuickItem* row, const char* name) {
    QQuickItem* item = UiScene::itemIn(row, QString::fromLatin1(name));
    if (item == nullptr) {
        return QStringLiteral("<none>");
    }
    const QPointF centre = item->mapToItem(row, QPointF(item->width() / 2, item->height() / 2));
    QVariant cell;
    QMetaObject::invokeMethod(row, "cellAt", Q_RETURN_ARG(QVariant, cell),
                              Q_ARG(QVariant, centre.x()), Q_ARG(QVariant, centre.y()));
    return cell.toString();
}

}  // namespace

class InboxListSceneTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QSettings().setValue(QStringLiteral("inboxSplitSections"), false);
        Theme::instance().setReduceMotionSetting(true);
    }

    void listOnScreen() {
        QTemporaryDir dir;
        testing::Account account(dir.path());
        account.seed([](const core::StorageHandle& db) {
            seedAccount(db);
            seedConversations(db);
        });
        const auto started = account.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        settle(*account.dm);

        const auto navigation = std::make_shared<testing::RecordingInboxNavigation>();
        const QList<QString>& opened = navigation->opened;
        InboxController::Options options;
        options.data = std::make_shared<DataManagerInboxSource>(account.dm.get(), account.threads,
                                                                account.messages);
        options.navigation = navigation;
        InboxController inbox(std::move(options), MessageFilter{});
        InboxThreadListModel threads(&inbox);
        InboxThreadSectionsModel sections(&threads);
        inbox.show();
        QVERIFY(QTest::qWaitFor([&] { return inbox.threadList()->hasLoaded(); }, 20000));
        // The seeded account's own two recent messages and the thirty conversations.
        QCOMPARE(threads.count(), kConversations + 3);

        UiScene scene;
        installInboxScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("inbox"), &inbox);
        scene.setRootProperty(QStringLiteral("threads"), &threads);
        scene.setRootProperty(QStringLiteral("sections"), &sections);
        QVERIFY(scene.load(kList));
        QCoreApplication::processEvents();
        auto* view = qobject_cast<QQuickItem*>(scene.item(QStringLiteral("inbox.listView")));
        QVERIFY(view != nullptr);
        // A screen reader starts: the rows made get their stand-ins, and so do those made as
        // the list scrolls.
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });

        // ---- flat: newest first, remote text as it came, in plain text
        QList<QQuickItem*> rows = rowsOf(scene.root());
        QVERIFY(rows.size() >= 6);
        QCOMPARE(rows.at(0)->property("key").toString(), threads.threads().at(0).id);
        QStringList subjects;
        for (QQuickItem* row : rows.mid(0, 4)) {
            subjects << textOf(row, "inbox.row.subject");
        }
        QVERIFY2(subjects.contains(QStringLiteral("<b>Lunch</b> & <i>plans</i>")),
                 qPrintable(subjects.join('|')));
        QStringList names;
        for (QQuickItem* row : rows.mid(0, 4)) {
            names << senderOf(row);
        }
        QVERIFY2(names.contains(QStringLiteral("Zoe\u0308 Park")), qPrintable(names.join('|')));
        for (QQuickItem* item : UiScene::allItemsIn(view)) {
            if (item->objectName().startsWith(QStringLiteral("inbox.row.")) &&
                item->property("textFormat").isValid()) {
                QCOMPARE(item->property("textFormat").toInt(), int(Qt::PlainText));
            }
        }
        // Every row has its divider; no ring without a cursor; nothing leaves its box.
        QCOMPARE(visibleNamed(view, QStringLiteral("inbox.row.divider")).size(), rows.size());
        QVERIFY(visibleNamed(view, QStringLiteral("inbox.row.focusRing")).isEmpty());
        QVERIFY(visibleNamed(view, QStringLiteral("inbox.sectionHeader")).isEmpty());
        QVERIFY2(outsideTheirParents(scene).isEmpty(),
                 qPrintable(outsideTheirParents(scene).join('\n')));
        QVERIFY(scene.shoot(QStringLiteral("inbox-list-flat")));

        // ---- the pointer: one row shows the hover tint, a cell's tooltip follows the pointer
        {
            QQuickItem* top = rowsOf(scene.root()).at(0);
            QQuickItem* next = rowsOf(scene.root()).at(1);
            const auto hovered = [&] {
                QStringList keys;
                for (QQuickItem* r : rowsOf(scene.root())) {
                    if (r->property("hovered").toBool()) {
                        keys << r->property("key").toString();
                    }
                }
                return keys;
            };
            QTest::mouseMove(scene.window(), top->mapToScene(QPointF(420, 20)).toPoint());
            QTRY_COMPARE(hovered(), QStringList{top->property("key").toString()});
            QTest::mouseMove(scene.window(), next->mapToScene(QPointF(420, 20)).toPoint());
            QTRY_COMPARE(hovered(), QStringList{next->property("key").toString()});
            // The kind's cell: its name, at the pointer.
            QTest::mouseMove(scene.window(), next->mapToScene(QPointF(16 + 64 + 10, 29)).toPoint());
            QObject* tip = scene.window()->findChild<QObject*>(QStringLiteral("inbox.row.tooltip"));
            QVERIFY(tip != nullptr);
            QTRY_COMPARE(
                tip->property("text").toString(),
                next->property("model").value<QObject*>()->property("kindName").toString());
            QVERIFY(!tip->property("text").toString().isEmpty());
            // A cell's tooltip may be a channel's name: its text item never reads markup.
            auto* tipText = tip->property("contentItem").value<QQuickItem*>();
            QVERIFY(tipText != nullptr);
            QCOMPARE(tipText->property("textFormat").toInt(), int(Qt::PlainText));
            QCOMPARE(tipText->property("text").toString(), tip->property("text").toString());
        }

        // ---- the row's context menu and its snooze presets
        QQuickItem* first = rowsOf(scene.root()).at(0);
        QTest::mouseClick(scene.window(), Qt::RightButton, Qt::NoModifier,
                          first->mapToScene(QPointF(420, 20)).toPoint());
        QCoreApplication::processEvents();
        QObject* rowMenu = scene.window()->findChild<QObject*>(QStringLiteral("inbox.rowMenu"));
        QVERIFY(rowMenu != nullptr);
        QTRY_VERIFY(rowMenu->property("opened").toBool());
        QVERIFY(scene.shoot(QStringLiteral("inbox-row-menu")));
        // Its "Snooze" opens the presets where the menu was.
        QQuickItem* snoozeEntry = nullptr;
        QTRY_VERIFY((snoozeEntry = scene.window()->findChild<QQuickItem*>(
                         QStringLiteral("inbox.rowMenu.snooze"))) != nullptr &&
                    snoozeEntry->isVisible());
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::NoModifier,
                          UiScene::centreOf(snoozeEntry));
        QObject* presets =
            scene.window()->findChild<QObject*>(QStringLiteral("inbox.rowMenu.snoozePresets"));
        QVERIFY(presets != nullptr);
        QTRY_VERIFY(presets->property("opened").toBool());
        // ... as the entry's own submenu, which cascades beside it with the menu still open.
        QCOMPARE(snoozeEntry->property("subMenu").value<QObject*>(), presets);
        QVERIFY(rowMenu->property("opened").toBool());
        QCOMPARE(snoozeEntry->property("text").toString(), QStringLiteral("Snooze"));
        QVERIFY(scene.shoot(QStringLiteral("inbox-row-snooze-menu")));
        // "Pick a date…" in it opens the date sheet for that row, and closes both menus.
        QQuickItem* pick = nullptr;
        QTRY_VERIFY((pick = scene.window()->findChild<QQuickItem*>(
                         QStringLiteral("snooze.preset.4"))) != nullptr &&
                    pick->isVisible());
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::NoModifier, UiScene::centreOf(pick));
        QTRY_VERIFY(inbox.snoozeCustomSheetVisible());
        QTRY_VERIFY(!rowMenu->property("opened").toBool());
        inbox.setSnoozeCustomSheetVisible(false);
        // Opened again for another row, the menu holds the submenu once.
        QQuickItem* second = rowsOf(scene.root()).at(1);
        QTest::mouseClick(scene.window(), Qt::RightButton, Qt::NoModifier,
                          second->mapToScene(QPointF(420, 20)).toPoint());
        QTRY_VERIFY(rowMenu->property("opened").toBool());
        QCOMPARE(rowMenu->property("count").toInt(), 7);
        // Its entries, made anew at each opening, are the menu's own: the script engine's
        // garbage collected before the menu has laid them out leaves them there.
        QMetaObject::invokeMethod(rowMenu, "close");
        QTRY_VERIFY(!rowMenu->property("visible").toBool());
        QQuickItem* third = rowsOf(scene.root()).at(2);
        QMetaObject::invokeMethod(scene.item(QStringLiteral("list")), "openRowMenu",
                                  Q_ARG(QVariant, QVariant::fromValue(third)),
                                  Q_ARG(QVariant, third->property("key")), Q_ARG(QVariant, 420),
                                  Q_ARG(QVariant, 20));
        for (int i = 0; i < 3; ++i) {
            scene.engine().collectGarbage();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(rowMenu->property("opened").toBool());
        for (int i = 0; i < 3; ++i) {
            scene.engine().collectGarbage();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        QCOMPARE(rowMenu->property("count").toInt(), 7);
        QCOMPARE(scene.window()
                     ->findChildren<QQuickItem*>(QStringLiteral("inbox.rowMenu.snooze"))
                     .size(),
                 1);
        QMetaObject::invokeMethod(rowMenu, "close");
        QCoreApplication::processEvents();

        // ---- selection by clicks: Ctrl toggles, Shift extends from the anchor
        const QString k1 = threads.threads().at(1).id;
        const QString k3 = threads.threads().at(3).id;
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::ControlModifier,
                          UiScene::centreOf(rowOf(scene.root(), k1)));
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::ShiftModifier,
                          UiScene::centreOf(rowOf(scene.root(), k3)));
        QCoreApplication::processEvents();
        QCOMPARE(inbox.selection().selected.size(), 3);
        QVERIFY(rowOf(scene.root(), threads.threads().at(2).id)->property("isSelected").toBool());
        QVERIFY(!rowOf(scene.root(), threads.threads().at(0).id)->property("isSelected").toBool());
        // The selection box (the first painted cell) toggles one row, and opens nothing.
        QQuickItem* glyphs =
            UiScene::itemIn(rowOf(scene.root(), k3), QStringLiteral("inbox.row.glyphs"));
        QVERIFY(glyphs != nullptr);
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::NoModifier,
                          glyphs->mapToScene(QPointF(12, 12)).toPoint());
        QCoreApplication::processEvents();
        QCOMPARE(inbox.selection().selected.size(), 2);
        QVERIFY(opened.isEmpty());
        // A screen reader's press on the box's stand-in does the same, and back.
        for (const int expected : {3, 2}) {
            QAccessibleInterface* box = QAccessible::queryAccessibleInterface(
                UiScene::itemIn(rowOf(scene.root(), k3), QStringLiteral("inbox.row.selectCell")));
            QVERIFY(box != nullptr && box->actionInterface() != nullptr);
            box->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QCoreApplication::processEvents();
            QCOMPARE(inbox.selection().selected.size(), expected);
        }
        QVERIFY(opened.isEmpty());

        // A pressed selected row drags the whole selection, in key order.
        QQuickItem* dragged = rowOf(scene.root(), k1);
        QStringList expected(inbox.selection().selected.begin(), inbox.selection().selected.end());
        expected.sort();
        QTest::mousePress(scene.window(), Qt::LeftButton, Qt::NoModifier,
                          UiScene::centreOf(dragged));
        QCoreApplication::processEvents();
        const auto payload =
            decodeSidebarMessageDrag(dragged->property("dragText").toString().toLatin1());
        QTest::mouseRelease(scene.window(), Qt::LeftButton, Qt::NoModifier,
                            UiScene::centreOf(dragged));
        QVERIFY(payload.has_value());
        QCOMPARE(payload->ids, expected);
        // That release was a click: the selection went and the thread opened.
        QCOMPARE(opened, QList<QString>{k1});
        QVERIFY(inbox.selection().selected.isEmpty());

        // ---- cursor ring over exactly one row
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::ControlModifier,
                          UiScene::centreOf(rowOf(scene.root(), threads.threads().at(0).id)));
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::ControlModifier,
                          UiScene::centreOf(rowOf(scene.root(), k3)));
        inbox.setCursor({k1, 1});
        QCoreApplication::processEvents();
        QList<QQuickItem*> rings = visibleNamed(view, QStringLiteral("inbox.row.focusRing"));
        QCOMPARE(rings.size(), 1);
        QCOMPARE(rings.at(0)->parentItem()->property("key").toString(), k1);
        QCOMPARE(rings.at(0)->width(), rowOf(scene.root(), k1)->width() - 2);
        QVERIFY(scene.shoot(QStringLiteral("inbox-list-selection")));
        qInfo().noquote() << "a screen reader reads the inbox:\n" +
                                 UiScene::spokenTree(scene.window()).mid(0, 40).join(u'\n');

        // ---- a cursor far down is centred; clearing it leaves the scroll alone
        const QString far = threads.threads().at(20).id;
        inbox.setCursor({far, 20});
        QCoreApplication::processEvents();
        QQuickItem* farRow = rowOf(scene.root(), far);
        QVERIFY(farRow != nullptr);
        QCOMPARE(spokenOf(farRow, "inbox.row.selectCell"), QStringLiteral("button Select message"));
        // A row made while the reader reads is a list item at once.
        QVERIFY(rowSpoken(farRow).startsWith(QStringLiteral("list item ")));
        QVERIFY(rowSpoken(farRow).endsWith(
            QStringLiteral(", ") + farRow->property("title").toString() + QStringLiteral(", ") +
            farRow->property("timeText").toString()));
        const QPointF centre = farRow->mapToItem(view, QPointF(0, farRow->height() / 2));
        QVERIFY2(std::abs(centre.y() - view->height() / 2) <= 1,
                 qPrintable(QString::number(centre.y())));
        const double scrolled = view->property("contentY").toDouble();
        QVERIFY(scrolled > 0);
        inbox.setCursor({});
        QCoreApplication::processEvents();
        QCOMPARE(view->property("contentY").toDouble(), scrolled);

        // ---- hiding the focused row moves the cursor without a scroll
        inbox.setCursor({threads.threads().at(18).id, 18});
        QCoreApplication::processEvents();
        const double before = view->property("contentY").toDouble();
        inbox.hideThreads({threads.threads().at(18).id});
        QCoreApplication::processEvents();
        QCOMPARE(view->property("contentY").toDouble(), before);
        QCOMPARE(visibleNamed(view, QStringLiteral("inbox.row.focusRing")).size(), 1);
        inbox.restoreThreads({*inbox.hiddenThreadIds().begin()});
        inbox.setCursor({threads.threads().at(0).id, 0});
        QCoreApplication::processEvents();
        QCOMPARE(view->property("contentY").toDouble(), 0.0);

        // ---- split into sections, headers scrolling with the rows
        threads.setSplitSections(true);
        QVERIFY(inbox.splitInboxSections());
        QCoreApplication::processEvents();
        QList<QQuickItem*> headerItems = visibleNamed(view, QStringLiteral("inbox.sectionHeader"));
        std::ranges::sort(headerItems,
                          [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        QStringList headers;
        for (QQuickItem* header : headerItems) {
            headers << header->property("section").toString();
        }
        QCOMPARE(headers.mid(0, 2), (QStringList{"Needs reply", "Priority"}));
        rows = rowsOf(scene.root());
        QCOMPARE(rows.at(0)->property("key").toString(),
                 sections.data(sections.index(0), InboxThreadListModel::KeyRole).toString());
        QVERIFY2(outsideTheirParents(scene).isEmpty(),
                 qPrintable(outsideTheirParents(scene).join('\n')));
        QVERIFY(scene.shoot(QStringLiteral("inbox-list-sections")));
        threads.setSplitSections(false);
    }

    // The row's states side by side, over an unbound model: unread with a count, pinned by an
    // older message, snoozed, without a source, every kind and priority, selected and under
    // the cursor, and a sender and subject holding markup, which stay literal.
    void rowStates() {
        const Instant now{double(QDateTime::currentSecsSinceEpoch())};
        const auto message = [&now](const QString& title, double age) {
            Message m;
            m.id = QUuid::createUuid();
            m.title = title;
            m.preview = QStringLiteral("A preview of ") + title;
            m.sender = QStringLiteral("Ann Lee <ann@example.com>");
            m.isRead = true;
            m.timestamp = Instant{now.secondsSince1970 - age};
            Source source;
            source.name = QStringLiteral("Mail");
            source.slug = QStringLiteral("mail");
            m.source = source;
            return m;
        };
        const auto thread = [](const QString& id, QList<Message> messages) {
            MessageThread t;
            t.id = id;
            t.messages = std::move(messages);
            return t;
        };
        QList<MessageThread> rows;
        Message unread = message(QStringLiteral("Quarterly numbers &amp; notes"), 120);
        unread.isRead = false;
        unread.priority = Message::Priority::high;
        rows << thread("unread", {message("Earlier", 4000), message("Earlier", 3000), unread});
        Message older = message(QStringLiteral("Pinned by an older message"), 9000);
        older.isFavorited = true;
        rows << thread("pinned", {older, message("Pinned by an older message", 600)});
        Message snoozed = message(QStringLiteral("Snoozed until tomorrow"), 7200);
        snoozed.snoozedUntil = Instant{now.secondsSince1970 + 86'400};
        snoozed.type = Message::MessageType::reminder;
        rows << thread("snoozed", {snoozed});
        Message unknown = message(QStringLiteral("No source, low priority"), 90'000);
        unknown.source = std::nullopt;
        unknown.sender = std::nullopt;
        unknown.priority = Message::Priority::low;
        unknown.type = Message::MessageType::notification;
        rows << thread("unknown", {unknown});
        Message markup = message(QStringLiteral("<b>Bold</b> subject"), 200'000);
        markup.sender = QStringLiteral("<i>Eve</i> <eve@example.com>");
        markup.type = Message::MessageType::message;
        rows << thread("markup", {markup});
        Message task = message(QStringLiteral("Selected, under the cursor"), 400'000);
        task.type = Message::MessageType::task;
        rows << thread("selected", {task});

        InboxThreadListModel threads(nullptr);
        threads.setThreads(rows);
        threads.setSelectedKeys({QStringLiteral("selected")});
        threads.setFocusedKey(QStringLiteral("selected"));
        InboxThreadSectionsModel sections(&threads);
        UiScene scene;
        QVERIFY(loadUnbound(scene, threads, sections));

        const auto row = [&scene](const char* key) { return rowOf(scene.root(), key); };
        // Not the form of a name before an address: the sender is shown whole, literally.
        QCOMPARE(senderOf(row("markup")), QStringLiteral("<i>Eve</i> <eve@example.com>"));
        QCOMPARE(textOf(row("markup"), "inbox.row.subject"), QStringLiteral("<b>Bold</b> subject"));
        QCOMPARE(textOf(row("unread"), "inbox.row.subject"),
                 QStringLiteral("Quarterly numbers &amp; notes"));
        const auto trailOf = [&](const char* key, const char* name) {
            QQuickItem* item = UiScene::itemIn(row(key), QString::fromLatin1(name));
            return item ? item->property("trailText").toString() : QStringLiteral("<none>");
        };
        QCOMPARE(trailOf("unread", "inbox.row.subject"), QStringLiteral("(3)"));
        QCOMPARE(trailOf("pinned", "inbox.row.subject"), QStringLiteral("(2)"));
        QCOMPARE(trailOf("snoozed", "inbox.row.subject"), QString());
        QCOMPARE(senderOf(row("unknown")), QStringLiteral("Unknown"));
        QVERIFY(UiScene::itemIn(row("unread"), QStringLiteral("inbox.row.subject"))
                    ->property("dot")
                    .toBool());
        QVERIFY(!UiScene::itemIn(row("pinned"), QStringLiteral("inbox.row.subject"))
                     ->property("dot")
                     .toBool());
        QVERIFY(UiScene::itemIn(row("pinned"), QStringLiteral("inbox.row.glyphs"))
                    ->property("pinned")
                    .toBool());
        QVERIFY(trailOf("snoozed", "inbox.row.preview")
                    .startsWith(QStringLiteral("Snoozed until tomorrow ")));
        QCOMPARE(trailOf("pinned", "inbox.row.preview"), QString());
        for (QQuickItem* item : UiScene::allItemsIn(scene.root())) {
            if (item->property("textFormat").isValid()) {
                QCOMPARE(item->property("textFormat").toInt(), int(Qt::PlainText));
            }
        }
        // A screen reader hears the box, the star and the kind apart from the row, each over
        // its own painted cell; the row keeps its own name. The stand-ins come when a reader
        // starts, also for rows made before.
        QCOMPARE(spokenOf(row("unread"), "inbox.row.selectCell"), QStringLiteral("<none>"));
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        QCoreApplication::processEvents();
        const struct {
            const char* key;
            const char* box;
            const char* star;
            const char* kind;
        } spoken[] = {
            {"unread", "button Select message", "button Pin to top", "graphic Email"},
            {"pinned", "button Select message", "button Pinned to top", "graphic Email"},
            {"snoozed", "button Select message", "button Pin to top", "graphic Reminder"},
            {"unknown", "button Select message", "button Pin to top", "graphic Notification"},
            {"markup", "button Select message", "button Pin to top", "graphic Message"},
            {"selected", "button Deselect message", "button Pin to top", "graphic Task"},
        };
        for (const auto& c : spoken) {
            QCOMPARE(spokenOf(row(c.key), "inbox.row.selectCell"), QString::fromUtf8(c.box));
            QCOMPARE(spokenOf(row(c.key), "inbox.row.pinCell"), QString::fromUtf8(c.star));
            QCOMPARE(spokenOf(row(c.key), "inbox.row.kindCell"), QString::fromUtf8(c.kind));
        }
        QCOMPARE(cellUnder(row("unread"), "inbox.row.selectCell"), QStringLiteral("select"));
        QCOMPARE(cellUnder(row("unread"), "inbox.row.pinCell"), QStringLiteral("pin"));
        QCOMPARE(cellUnder(row("unread"), "inbox.row.kindCell"), QStringLiteral("kind"));
        // Who, what and when, as the row shows them.
        const QString markupTime = row("markup")->property("timeText").toString();
        QVERIFY(!markupTime.isEmpty());
        QCOMPARE(
            QAccessible::queryAccessibleInterface(row("markup"))->text(QAccessible::Name),
            QStringLiteral("<i>Eve</i> <eve@example.com>, <b>Bold</b> subject, ") + markupTime);
        // Rows made before the reader started are list items too, selected with their rows.
        QCOMPARE(rowSpoken(row("markup")),
                 QStringLiteral("list item <i>Eve</i> <eve@example.com>, <b>Bold</b> subject, ") +
                     markupTime);
        QVERIFY(rowSpoken(row("selected")).endsWith(QStringLiteral(" selected")));
        QVERIFY(!rowSpoken(row("unread")).endsWith(QStringLiteral(" selected")));
        // Selecting a row renames its box.
        threads.setSelectedKeys({QStringLiteral("unread")});
        QCoreApplication::processEvents();
        QCOMPARE(spokenOf(row("unread"), "inbox.row.selectCell"),
                 QStringLiteral("button Deselect message"));
        QVERIFY(rowSpoken(row("unread")).endsWith(QStringLiteral(" selected")));
        QVERIFY(!rowSpoken(row("selected")).endsWith(QStringLiteral(" selected")));
        QCOMPARE(spokenOf(row("selected"), "inbox.row.selectCell"),
                 QStringLiteral("button Select message"));
        threads.setSelectedKeys({QStringLiteral("selected")});
        QCoreApplication::processEvents();
        QVERIFY2(outsideTheirParents(scene).isEmpty(),
                 qPrintable(outsideTheirParents(scene).join('\n')));
        QVERIFY(scene.shoot(QStringLiteral("inbox-row-states")));

        // In the trash the star's cell stays empty and the cells after it do not move.
        const qreal senderX =
            UiScene::itemIn(row("pinned"), QStringLiteral("inbox.row.subject"))->x();
        threads.setTrash(true);
        QCoreApplication::processEvents();
        QVERIFY(UiScene::itemIn(row("pinned"), QStringLiteral("inbox.row.glyphs"))
                    ->property("trash")
                    .toBool());
        QCOMPARE(UiScene::itemIn(row("pinned"), QStringLiteral("inbox.row.subject"))->x(), senderX);
        // The star's stand-in goes with the star.
        QCOMPARE(spokenOf(row("pinned"), "inbox.row.pinCell"), QStringLiteral("hidden"));
        QVERIFY(scene.shoot(QStringLiteral("inbox-row-states-trash")));
    }

    // The box's and the star's symbol swaps and the read state's fade play when a value
    // changes, never while the rows are made, and not at all while motion is reduced.
    void effectsPlayOnChangesOnly() {
        const auto thread = [](const QString& id, bool read) {
            Message m;
            m.id = QUuid::createUuid();
            m.title = id;
            m.sender = QStringLiteral("Ann Lee <ann@example.com>");
            m.isRead = read;
            m.timestamp = Instant{double(QDateTime::currentSecsSinceEpoch()) - 600};
            MessageThread t;
            t.id = id;
            t.messages = {m};
            return t;
        };
        QList<MessageThread> rows{thread("a", true), thread("b", true)};
        Theme::instance().setReduceMotionSetting(false);
        const auto restore = qScopeGuard([] { Theme::instance().setReduceMotionSetting(true); });
        InboxThreadListModel threads(nullptr);
        threads.setThreads(rows);
        // Selected and unread from the start: made so, nothing plays.
        threads.setSelectedKeys({QStringLiteral("b")});
        InboxThreadSectionsModel sections(&threads);
        UiScene scene;
        QVERIFY(loadUnbound(scene, threads, sections));

        // Which cells of a row play an effect: "glyphs", "subject", both or none.
        const auto playing = [&scene](const char* key) {
            QStringList out;
            for (const char* cell : {"glyphs", "subject"}) {
                QQuickItem* item = UiScene::itemIn(rowOf(scene.root(), QString::fromLatin1(key)),
                                                   "inbox.row." + QString::fromLatin1(cell));
                if (item != nullptr && item->property("animating").toBool()) {
                    out << QString::fromLatin1(cell);
                }
            }
            return out.join('+');
        };
        QCOMPARE(playing("a"), QString());
        QCOMPARE(playing("b"), QString());

        threads.setSelectedKeys({QStringLiteral("a"), QStringLiteral("b")});
        QCOMPARE(playing("a"), QStringLiteral("glyphs"));
        QCOMPARE(playing("b"), QString());
        // Half-way: the new box, grown by the bounce.
        QTest::qWait(PaintedEffect::kSwapMs / 2);
        QVERIFY(scene.shoot(QStringLiteral("inbox-row-box-swap")));
        QTRY_COMPARE_WITH_TIMEOUT(playing("a"), QString(), 2000);

        // The read state changes the sender's and the subject's weight and the dot.
        rows[1].messages[0].isRead = false;
        threads.setThreads(rows);
        QCOMPARE(playing("b"), QStringLiteral("glyphs+subject"));
        QCOMPARE(playing("a"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(playing("b"), QString(), 2000);

        Theme::instance().setReduceMotionSetting(true);
        threads.setSelectedKeys({});
        rows[1].messages[0].isRead = true;
        threads.setThreads(rows);
        QCOMPARE(playing("a"), QString());
        QCOMPARE(playing("b"), QString());
    }

    // A click acts on the conversation drawn under the pointer at its press, while the rows
    // below one that left slide up into its place: clicked as the slide starts (the view places
    // a sliding row where it is going, a row further on), and released once the slide brought
    // another row under the pointer. When every other row leaves (a search that finds only
    // it), the row is clicked while it is still drawn below the list's new end.
    void aClickActsOnTheRowItLandsOn_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("releasedAfterTheSlide");
        QTest::addColumn<bool>("everyOtherRowLeaves");
        for (const bool after : {false, true}) {
            const char* when = after ? ", released after the slide" : ", as the rows slide";
            QTest::addRow("open%s", when)
                << Qt::LeftButton << Qt::KeyboardModifiers() << after << false;
            QTest::addRow("select with Ctrl%s", when)
                << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier) << after << false;
            QTest::addRow("row menu%s", when)
                << Qt::RightButton << Qt::KeyboardModifiers() << after << false;
        }
        QTest::addRow("open, every other row leaving")
            << Qt::LeftButton << Qt::KeyboardModifiers() << false << true;
        QTest::addRow("row menu, every other row leaving")
            << Qt::RightButton << Qt::KeyboardModifiers() << false << true;
    }
    void aClickActsOnTheRowItLandsOn() {
        QFETCH(Qt::MouseButton, button);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, releasedAfterTheSlide);
        QFETCH(bool, everyOtherRowLeaves);
        QTemporaryDir dir;
        testing::Account account(dir.path());
        account.seed([](const core::StorageHandle& db) {
            seedAccount(db);
            seedConversations(db);
        });
        const auto started = account.dm->startup();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 20000));
        settle(*account.dm);
        const auto navigation = std::make_shared<testing::RecordingInboxNavigation>();
        const QList<QString>& opened = navigation->opened;
        InboxController::Options options;
        options.data = std::make_shared<DataManagerInboxSource>(account.dm.get(), account.threads,
                                                                account.messages);
        options.navigation = navigation;
        InboxController inbox(std::move(options), MessageFilter{});
        InboxThreadListModel threads(&inbox);
        InboxThreadSectionsModel sections(&threads);
        inbox.show();
        QVERIFY(QTest::qWaitFor([&] { return inbox.threadList()->hasLoaded(); }, 20000));
        Theme::instance().setReduceMotionSetting(false);
        const auto restore = qScopeGuard([] { Theme::instance().setReduceMotionSetting(true); });
        UiScene scene;
        installInboxScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("inbox"), &inbox);
        scene.setRootProperty(QStringLiteral("threads"), &threads);
        scene.setRootProperty(QStringLiteral("sections"), &sections);
        QVERIFY(scene.load(kList));
        QVERIFY(QQuickTest::qWaitForPolish(scene.window()));

        const QString left = threads.threads().at(1).id;
        const QString aimed = threads.threads().at(4).id;
        QQuickItem* row = rowOf(scene.root(), aimed);
        QVERIFY(row != nullptr);
        const qreal from = row->y();
        // On the row's text, away from its cells.
        const auto pointOn = [&] { return row->mapToScene(QPointF(420, row->height() / 2)); };
        QPoint at = pointOn().toPoint();
        if (releasedAfterTheSlide) {
            QTest::mousePress(scene.window(), button, modifiers, at);
            inbox.hideThreads({left});
            QTRY_VERIFY_WITH_TIMEOUT(row->y() == from - row->height(), 5000);
            QTest::mouseRelease(scene.window(), button, modifiers, at);
        } else {
            const int before = threads.count();
            QSet<QString> gone{left};
            if (everyOtherRowLeaves) {
                for (const MessageThread& thread : threads.threads()) {
                    gone.insert(thread.id);
                }
                gone.remove(aimed);
            }
            inbox.hideThreads(gone);
            QTRY_COMPARE(threads.count(), before - static_cast<int>(gone.size()));
            QVERIFY(QQuickTest::qWaitForPolish(scene.window()));
            if (everyOtherRowLeaves) {
                // Still on its way up, below the one row's height the list now has.
                QVERIFY2(row->y() >= row->height(),
                         qPrintable(QStringLiteral("the row is at %1 already").arg(row->y())));
            }
            // The row that left slides out, out of the model: no click lands on it.
            QQuickItem* leaving = rowOf(scene.root(), left);
            QVERIFY(leaving == nullptr || leaving->property("index").toInt() == -1);
            at = pointOn().toPoint();
            QTest::mouseClick(scene.window(), button, modifiers, at);
        }
        QCoreApplication::processEvents();
        if (button == Qt::RightButton) {
            QObject* menu = scene.window()->findChild<QObject*>(QStringLiteral("inbox.rowMenu"));
            QVERIFY(menu != nullptr);
            QTRY_VERIFY(menu->property("opened").toBool());
            QCOMPARE(menu->property("key").toString(), aimed);
        } else if (modifiers.testFlag(Qt::ControlModifier)) {
            QCOMPARE(inbox.selection().selected, QSet<QString>{aimed});
            QVERIFY(opened.isEmpty());
        } else {
            QCOMPARE(opened, QList<QString>{aimed});
        }
        // A frame for the drag picture the left press asked for, before the window goes.
        (void)scene.window()->grabWindow();
        QCoreApplication::processEvents();
    }

    // The first page of an empty list shows in place on its first frame; a row that comes
    // later slides in from the trailing edge.
    void firstPageShowsAtOnce() {
        const auto thread = [](const QString& id) {
            Message m;
            m.id = QUuid::createUuid();
            m.title = id;
            m.sender = QStringLiteral("Ann Lee <ann@example.com>");
            m.timestamp = Instant{double(QDateTime::currentSecsSinceEpoch()) - 600};
            MessageThread t;
            t.id = id;
            t.messages = {m};
            return t;
        };
        Theme::instance().setReduceMotionSetting(false);
        const auto restore = qScopeGuard([] { Theme::instance().setReduceMotionSetting(true); });
        InboxThreadListModel threads(nullptr);
        InboxThreadSectionsModel sections(&threads);
        UiScene scene;
        QVERIFY(loadUnbound(scene, threads, sections));
        QVERIFY(rowsOf(scene.root()).isEmpty());

        const QList<MessageThread> page{thread("a"), thread("b")};
        threads.setThreads(page);
        (void)scene.window()->grabWindow();
        const auto placed = [&](const char* key) {
            QQuickItem* row = rowOf(scene.root(), QString::fromLatin1(key));
            return row != nullptr && row->x() == 0 && row->opacity() == 1;
        };
        QVERIFY(placed("a"));
        QVERIFY(placed("b"));

        threads.setThreads({thread("c"), page.at(0), page.at(1)});
        (void)scene.window()->grabWindow();
        QVERIFY(rowOf(scene.root(), QStringLiteral("c")) != nullptr);
        QVERIFY(!placed("c"));
        QTRY_VERIFY_WITH_TIMEOUT(placed("c"), 2000);
    }

    // The cursor's row is brought into view by a slide when it is near, and at once when it is
    // more than a screenful away: a slide that far would make every row on the way, and the
    // pages those rows ask for would come in above the row while it slides.
    void aFarCursorJumpsANearOneSlides() {
        QList<MessageThread> rows;
        for (int i = 0; i < 120; ++i) {
            Message m;
            m.id = QUuid::createUuid();
            m.title = QStringLiteral("Conversation %1").arg(i);
            m.sender = QStringLiteral("Ann Lee <ann@example.com>");
            m.timestamp = Instant{double(QDateTime::currentSecsSinceEpoch()) - 600 - i};
            MessageThread t;
            t.id = QStringLiteral("t%1").arg(i);
            t.messages = {m};
            rows << t;
        }
        Theme::instance().setReduceMotionSetting(false);
        const auto restore = qScopeGuard([] { Theme::instance().setReduceMotionSetting(true); });
        InboxThreadListModel threads(nullptr);
        threads.setThreads(rows);
        InboxThreadSectionsModel sections(&threads);
        UiScene scene;
        QVERIFY(loadUnbound(scene, threads, sections));
        auto* view = qobject_cast<QQuickItem*>(scene.item(QStringLiteral("inbox.listView")));
        QVERIFY(view != nullptr);
        const auto top = [view] { return view->property("contentY").toDouble(); };
        const auto centred = [&](const QString& key) {
            QQuickItem* row = rowOf(scene.root(), key);
            if (row == nullptr) {
                return false;
            }
            const QPointF centre = row->mapToItem(view, QPointF(0, row->height() / 2));
            return std::abs(centre.y() - view->height() / 2) <= 1;
        };
        struct Move {
            int row;
            bool slides;
        };
        // From the top: far down, a few rows up, then all the way back.
        for (const Move move : {Move{100, false}, Move{97, true}, Move{0, false}}) {
            const QString key = rows.at(move.row).id;
            const double before = top();
            emit threads.followCursor(key);
            if (move.slides) {
                QCOMPARE(top(), before);
                QTRY_VERIFY_WITH_TIMEOUT(centred(key), 2000);
            } else if (move.row == 0) {
                QCOMPARE(top(), view->property("originY").toDouble());
            } else {
                QVERIFY(centred(key));
            }
        }
    }
};

QTEST_MAIN(InboxListSceneTest)
#include "inbox_list_scene_test.moc"
