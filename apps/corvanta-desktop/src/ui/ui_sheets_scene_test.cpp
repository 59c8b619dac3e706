/*
 * Drives two QML views, the release notes sheet and the date and time picker, through real mouse,
 * wheel and key events and checks what they show, pick and open. Each test loads one of the inline
 * scenes, finds items by name, and reads the counters that the scene's root window keeps. Links
 * that would leave the app land in a list on the test object, because a recording backend replaces
 * the real opener for the length of each test. A small loopback HTTP server stands in for the
 * network and logs request paths, so an unwanted fetch shows up as an extra entry. Properties that
 * feed the notes sheet are set before the scene is loaded.
 */
#include <QAbstractTextDocumentLayout>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

#include "ui/release_notes_view.hpp"
#include "ui/theme.hpp"
#include "ui/ui_scene_testutil.hpp"
#include "ui/url_opener.hpp"

using namespace corvanta::desktop;

namespace {

// The three sheet properties have no values here; each test sets them before loading, and the view
// binds to them by name. The window only counts done signals and does not close, so a test can
// finish the sheet more than once.
constexpr const char* kWhatsNewScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui

Window {
    property var sheetHtml
    property var sheetUrl
    property var sheetVersion
    id: window
    width: 560
    height: 560
    visible: true
    property int dones: 0
    WhatsNewView {
        objectName: "sheet"
        anchors.fill: parent
        version: sheetVersion
        html: sheetHtml
        notesUrl: sheetUrl
        onDone: window.dones += 1
    }
}
)";

// JavaScript months count from zero, so month 2 is March: the picker starts at 18 March 2026,
// 9:30, with a minimum of 10 March, 14:15. The start time is earlier in the day than the minimum's
// time, which the clamping check relies on.
constexpr const char* kPickerScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui

Window {
    id: window
    width: 320
    height: 420
    visible: true
    color: Theme.cardBackground
    property int picks: 0
    DateTimePicker {
        objectName: "picker"
        x: 20
        y: 16
        width: 280
        date: new Date(2026, 2, 18, 9, 30)
        minimumDate: new Date(2026, 2, 10, 14, 15)
        onPicked: window.picks += 1
    }
}
)";

// The picker in a modal sheet over a screen whose rows take taps, as the New Event sheet lies
// over the calendar's agenda.
constexpr const char* kPickerInSheetScene = R"(
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import Corvanta.Ui

Window {
    id: window
    width: 420
    height: 520
    visible: true
    property int picks: 0
    property int rowTaps: 0
    property int rowClicks: 0
    Rectangle {
        anchors.fill: parent
        color: Theme.appBackground
        TapHandler { onTapped: window.rowTaps += 1 }
        MouseArea {
            anchors.fill: parent
            onClicked: window.rowClicks += 1
        }
    }
    Popup {
        objectName: "sheet"
        modal: true
        visible: true
        x: 40
        y: 40
        width: 320
        height: 440
        closePolicy: Popup.CloseOnEscape
        contentItem: DateTimePicker {
            objectName: "picker"
            date: new Date(2026, 2, 18, 9, 30)
            onPicked: window.picks += 1
        }
    }
}
)";

// The centre of the first piece of text linking to `href`, in the notes' coordinates.
QPointF sheetsLinkPoint(const QTextDocument& document, const QString& href) {
    // Walks blocks, then the fragments of each block, since an anchor's address is part of a
    // fragment's character format. The address is compared as written in the HTML, so a relative
    // link has to be asked for in its relative form.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != href) {
                continue;
            }
            const QTextLayout* layout = block.layout();
            // Fragment positions count from the start of the document, but the block's layout
            // counts from the start of the block. With a block at 40 and a fragment at 43 of
            // length 4, the link covers cursor positions 3 to 7 in the layout.
            const int at = fragment.position() - block.position();
            const QTextLine line = layout->lineForTextPosition(at);
            const qreal x0 = line.cursorToX(at);
            const qreal x1 = line.cursorToX(at + fragment.length());
            // Line coordinates are relative to their block, so the block's own place in the
            // document has to be added to get a point that can be clicked.
            const QRectF blockBox = document.documentLayout()->blockBoundingRect(block);
            return {blockBox.x() + (x0 + x1) / 2, blockBox.y() + line.y() + line.height() / 2};
        }
    }
    // Marks a link that was not found. Real points have coordinates of zero or more, so a caller
    // can tell by testing x.
    return {-1, -1};
}

// A local HTTP server that records the path of every request and serves `page` at "/notes"
// (404 elsewhere).
class SheetsRequestLog : public QObject {
  public:
    // Has to be filled before the request arrives. While it is empty, "/notes" gets a 404 too,
    // though its path is still logged.
    QByteArray page;
    SheetsRequestLog() {
        // No port is given, so the system picks a free one and parallel runs do not collide. Read
        // it back through port() to build addresses.
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // drained until it returns null.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Only the request line matters: "GET /notes HTTP/1.1" split at spaces gives
                    // "/notes" at index 1. A line without a space gives an empty path instead of
                    // failing.
                    const QString path =
                        QString::fromLatin1(socket->readLine().split(' ').value(1));
                    paths << path;
                    if (path == QLatin1String("/notes") && !page.isEmpty()) {
                        socket->write(
                            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                            QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" +
                            page);
                    } else {
                        socket->write(
                            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: "
                            "close\r\n\r\n");
                    }
                    // The socket closes only after the pending bytes are written, so the reply
                    // still goes out whole.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QStringList paths;

  private:
    QTcpServer server_;
};

}  // namespace

// Qt Test runs the private slots as tests, except init and cleanup, which it calls around each
// one. The list of opened addresses is shared by the tests, and is emptied before each of them.
class UiSheetsSceneTest : public QObject {
    Q_OBJECT

    QList<QUrl> opened_;

  private slots:
    // The backend records the address and answers true, so no browser or mail program starts
    // during the tests.
    void init() {
        opened_.clear();
        UrlOpener::shared().setBackend([this](const QUrl& url) {
            opened_ << url;
            return true;
        });
    }
    // The recording backend holds a pointer to this object and the opener is shared, so it is
    // taken out again after each test.
    void cleanup() { UrlOpener::shared().setBackend({}); }

    // Notes with scripts, remote images and style sheets: nothing runs and nothing is
    // fetched; links reach the opener only as http, https or mailto, relative ones resolved
    // against the product site; the notes stay.
    void releaseNotes() {
        // The page stays empty: whatever is requested gets a 404, but the attempt is logged, and
        // the log is what the test checks at the end.
        SheetsRequestLog server;
        const QString remote = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
        // The single argument replaces each %1, so the style sheet, the background and the image
        // all point at the logging server. A fetch of one of them would leave its path in the log.
        const QString html =
            QStringLiteral(
                "<html><head><link rel=stylesheet "
                "href=\"%1style.css\"><script>document.title='ran'</script></head>"
                "<body style=\"background-image: url(%1bg.png)\"><h2>Corvanta 2.4.1</h2>"
                "<p>Faster search.<img src=\"%1x.png\"> <b>Bold</b> &lt;img&gt; stays text.</p>"
                "<ul><li><a href=\"https://example.com/a\">web</a></li>"
                "<li><a href=\"/changelog/v2.4.1/\">relative</a></li>"
                "<li><a href=\"file:///etc/passwd\">file</a></li>"
                "<li><a href=\"corvanta://activity/1\">own</a></li>"
                "<li><a href=\"mailto:help@corvanta.app\">mail</a></li></ul></body></html>")
                .arg(remote);
        UiScene scene;
        scene.setRootProperty(QStringLiteral("sheetVersion"), QStringLiteral("2.4.1"));
        scene.setRootProperty(QStringLiteral("sheetHtml"), html);
        // Given both, the HTML is shown and the address never asked.
        scene.setRootProperty(QStringLiteral("sheetUrl"), QUrl(remote + QStringLiteral("notes")));
        QVERIFY(scene.load(kWhatsNewScene));
        auto* notes = qobject_cast<ReleaseNotesView*>(scene.item(QStringLiteral("whatsnew.notes")));
        QVERIFY(notes != nullptr);
        QVERIFY(!scene.item(QStringLiteral("whatsnew.placeholder"))->isVisible());
        // The escaped tag must come out as literal text, which shows that entities are decoded
        // once and the result is not parsed again as markup.
        QVERIFY(notes->document().toPlainText().contains(QStringLiteral("<img> stays text")));
        QVERIFY(!notes->document().toPlainText().contains(QStringLiteral("document.title")));
        QCOMPARE(scene.item(QStringLiteral("whatsnew.version"))->property("text").toString(),
                 QStringLiteral("Corvanta 2.4.1"));
        QVERIFY(scene.shoot(QStringLiteral("whats-new-notes")));

        // The spy has to exist before the first click, or that click's signal would be missed.
        QSignalSpy activated(notes, &ReleaseNotesView::linkActivated);
        const struct {
            const char* href;
            const char* opened;  // what reaches the opener; empty: dropped
        } links[] = {
            {"https://example.com/a", "https://example.com/a"},
            {"/changelog/v2.4.1/", "https://corvanta.app/changelog/v2.4.1/"},
            {"file:///etc/passwd", ""},
            {"corvanta://activity/1", ""},
            {"mailto:help@corvanta.app", "mailto:help@corvanta.app"},
        };
        for (const auto& link : links) {
            // Cleared for each link so that the comparison below sees only what this click sent.
            opened_.clear();
            const QPointF at = sheetsLinkPoint(notes->document(), QString::fromLatin1(link.href));
            QVERIFY2(at.x() >= 0, link.href);
            QTest::mouseClick(scene.window(), Qt::LeftButton, {}, notes->mapToScene(at).toPoint());
            // The signal comes for dropped links as well, which gives the test a definite moment
            // to check that nothing was opened, without waiting for a timeout.
            QTRY_VERIFY2(!activated.isEmpty(), link.href);
            const bool expectOpen = *link.opened != '\0';
            // The signal's second argument says whether the link was passed on. Taking the entry
            // out leaves the spy empty, so the next round waits for its own signal.
            QCOMPARE(activated.takeFirst().at(1).toBool(), expectOpen);
            QCOMPARE(opened_, expectOpen ? QList<QUrl>{QUrl(QString::fromLatin1(link.opened))}
                                         : QList<QUrl>{});
        }
        QCOMPARE(notes->html(), html);  // the notes stay
        // Lets connections already under way reach the server before the log is required to be
        // empty.
        QCoreApplication::processEvents();
        QCOMPARE(server.paths, QStringList());
    }

    // Empty HTML with an address: the notes are fetched from it, and only they: their image
    // stays unloaded and their relative links resolve against the notes' address.
    void notesFromTheirAddress() {
        SheetsRequestLog server;
        // The image lives on the same server as the notes, so loading it would add "/x.png" to the
        // log.
        server.page = QByteArrayLiteral(
            "<h2>Corvanta 2.5</h2><p>Offline search.<img src=\"/x.png\"></p>"
            "<p><a href=\"/more\">more</a></p>");
        const QUrl notesUrl(QStringLiteral("http://127.0.0.1:%1/notes").arg(server.port()));
        UiScene scene;
        scene.setRootProperty(QStringLiteral("sheetVersion"), QStringLiteral("2.5"));
        scene.setRootProperty(QStringLiteral("sheetHtml"), QString());
        scene.setRootProperty(QStringLiteral("sheetUrl"), notesUrl);
        QVERIFY(scene.load(kWhatsNewScene));
        auto* notes = qobject_cast<ReleaseNotesView*>(scene.item(QStringLiteral("whatsnew.notes")));
        QVERIFY(notes != nullptr);
        QVERIFY(!scene.item(QStringLiteral("whatsnew.placeholder"))->isVisible());
        // The fetch finishes through the event loop, so the text is polled for, not checked once.
        QTRY_VERIFY(notes->document().toPlainText().contains(QStringLiteral("Offline search.")));
        QVERIFY(scene.shoot(QStringLiteral("whats-new-fetched")));
        const QPointF at = sheetsLinkPoint(notes->document(), QStringLiteral("/more"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, notes->mapToScene(at).toPoint());
        // A link starting with a slash keeps the server and port and replaces the path, so "/more"
        // takes the place of "/notes".
        QTRY_COMPARE(opened_, QList<QUrl>{notesUrl.resolved(QUrl(QStringLiteral("/more")))});
        QCoreApplication::processEvents();
        // Exactly one entry is expected: the notes were asked for once, the image not at all, and
        // the clicked link went to the opener without being loaded here.
        QCOMPARE(server.paths, QStringList{QStringLiteral("/notes")});

        // Only https, or http to this machine, is fetched.
        QVERIFY(
            ReleaseNotesView::fetchable(QUrl(QStringLiteral("https://corvanta.app/changelog"))));
        QVERIFY(
            !ReleaseNotesView::fetchable(QUrl(QStringLiteral("http://corvanta.app/changelog"))));
        QVERIFY(!ReleaseNotesView::fetchable(QUrl(QStringLiteral("file:///etc/passwd"))));
    }

    // No notes: the placeholder names the version. Return closes; "Full changelog" opens this
    // version's page and the sheet stays.
    void placeholderAndButtons() {
        UiScene scene;
        scene.setRootProperty(QStringLiteral("sheetVersion"), QStringLiteral("2.4.1"));
        scene.setRootProperty(QStringLiteral("sheetHtml"), QString());
        scene.setRootProperty(QStringLiteral("sheetUrl"), QUrl());
        QVERIFY(scene.load(kWhatsNewScene));
        QVERIFY(scene.item(QStringLiteral("whatsnew.placeholder"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("whatsnew.notes.scroll"))->isVisible());
        QCOMPARE(
            scene.item(QStringLiteral("whatsnew.placeholder.text"))->property("text").toString(),
            QStringLiteral("Corvanta 2.4.1 is ready."));
        // Collects items that stick out of their parents; the joined list becomes the failure
        // message, so a broken layout names its culprits.
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("whats-new-placeholder")));

        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("whatsnew.changelog"))));
        QTRY_COMPARE(opened_,
                     QList<QUrl>{QUrl(QStringLiteral("https://corvanta.app/changelog/v2.4.1/"))});
        // Checked only after the address has arrived, so the click has surely been handled by the
        // time the count must still be zero.
        QCOMPARE(scene.window()->property("dones").toInt(), 0);

        // Keys go to the item with active focus and then up through its parents. The earlier mouse
        // click may have moved the focus, so it is put on the sheet first.
        scene.item(QStringLiteral("sheet"))->forceActiveFocus();
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_COMPARE(scene.window()->property("dones").toInt(), 1);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("whatsnew.done"))));
        QTRY_COMPARE(scene.window()->property("dones").toInt(), 2);
    }

    // Days before the minimum cannot be chosen; a chosen day keeps the time; a time before the
    // minimum moves up to it; date-only hides the time.
    void dateTimePicker() {
        UiScene scene;
        QVERIFY(scene.load(kPickerScene));
        QQuickItem* picker = scene.item(QStringLiteral("picker"));
        // Reads the property afresh at each call, which the polling checks need.
        const auto pickedDate = [&] { return picker->property("date").toDateTime(); };
        QCOMPARE(scene.item(QStringLiteral("picker.month"))->property("text").toString(),
                 QStringLiteral("March 2026"));
        // Day items are named with a month counted from one and without leading zeros, unlike the
        // month in the scene's JavaScript dates.
        QQuickItem* blocked = scene.item(QStringLiteral("picker.day.2026-3-9"));
        QVERIFY(blocked != nullptr);
        QVERIFY(!blocked->isEnabled());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(blocked));
        // A refused click sends no signal to wait for, so pending events are run before the count
        // is checked.
        QCoreApplication::processEvents();
        QCOMPARE(scene.window()->property("picks").toInt(), 0);

        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("picker.day.2026-3-24"))));
        QTRY_COMPARE(scene.window()->property("picks").toInt(), 1);
        // 9:30 is kept although the minimum's time is 14:15, because the limit applies to date and
        // time together and the 24th lies after it.
        QCOMPARE(pickedDate(), QDateTime(QDate(2026, 3, 24), QTime(9, 30)));

        // The minimum's own day at an earlier time: moved up to the minimum.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("picker.day.2026-3-10"))));
        QTRY_COMPARE(scene.window()->property("picks").toInt(), 2);
        QCOMPARE(pickedDate(), QDateTime(QDate(2026, 3, 10), QTime(14, 15)));
        // The 12-hour clock of en_US: 2, 15, PM.
        QQuickItem* hours = scene.item(QStringLiteral("picker.hours"));
        QQuickItem* minutes = scene.item(QStringLiteral("picker.minutes"));
        QQuickItem* period = scene.item(QStringLiteral("picker.period"));
        // 14:15 reads as 2:15 PM: the hour index is 14 mod 12 = 2, the minute index 15, and the
        // period index 1.
        QCOMPARE(hours->property("count").toInt(), 12);
        QCOMPARE(hours->property("currentIndex").toInt(), 2);
        QCOMPARE(minutes->property("currentIndex").toInt(), 15);
        QVERIFY(period->isVisible());
        QCOMPARE(period->property("currentIndex").toInt(), 1);
        QVERIFY(scene.item(QStringLiteral("picker.time"))->isVisible());
        // The tumblers glide to their new index; picture them once they rest there.
        for (const auto& [name, count, index] :
             {std::tuple{"picker.hours", 12, 2}, std::tuple{"picker.minutes", 60, 15}}) {
            // The style's tumbler view holds a path view whose offset counts back from the end.
            auto* tumblerView =
                scene.item(QString::fromLatin1(name))->property("contentItem").value<QQuickItem*>();
            // Taking the first child of an empty list is not allowed, so a style with a different
            // item tree fails here with a clear message.
            QVERIFY(!tumblerView->childItems().isEmpty());
            QQuickItem* view = tumblerView->childItems().constFirst();
            // At rest the offset is count minus index: 12 - 2 = 10 for the hours and 60 - 15 = 45
            // for the minutes. Scaling by 100 and rounding compares to two decimals, which absorbs
            // floating-point noise.
            QTRY_COMPARE(qRound(view->property("offset").toDouble() * 100), (count - index) * 100);
        }
        QVERIFY(scene.shoot(QStringLiteral("date-time-picker")));

        // A wheel notch towards the person turns a tumbler to the next value, one away from
        // them to the one before; a click on a value shown turns it there.
        const auto wheel = [&](QQuickItem* tumbler, int dy) {
            const QPointF at = UiScene::centreOf(tumbler);
            // An angle delta of 120 is one notch of an ordinary wheel. The event goes to the
            // window, which delivers it to the item under the point, as a real wheel would.
            QWheelEvent event(at, scene.window()->mapToGlobal(at), QPoint(), QPoint(0, dy),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(scene.window(), &event);
        };
        const int before = scene.window()->property("picks").toInt();
        wheel(minutes, -120);
        QTRY_COMPARE(pickedDate(), QDateTime(QDate(2026, 3, 10), QTime(14, 16)));
        wheel(hours, -120);
        QTRY_COMPARE(pickedDate(), QDateTime(QDate(2026, 3, 10), QTime(15, 16)));
        wheel(minutes, 120);
        QTRY_COMPARE(pickedDate(), QDateTime(QDate(2026, 3, 10), QTime(15, 15)));
        // Three notches must give exactly three picks, so a change that reports twice fails here.
        QCOMPARE(scene.window()->property("picks").toInt(), before + 3);
        // Before the minimum: held at it.
        wheel(hours, 120);
        // The first notch goes from 15:15 to 14:15, the second would give 13:15, which is before
        // the minimum on this day. The date stays at 14:15 and the tumbler has to return to index
        // 2.
        wheel(hours, 120);
        QTRY_COMPARE(pickedDate(), QDateTime(QDate(2026, 3, 10), QTime(14, 15)));
        QTRY_COMPARE(hours->property("currentIndex").toInt(), 2);
        // Dragged up by a row, held still and let go: the next hour.
        QTRY_VERIFY(!hours->property("moving").toBool());
        // The height of one value, used below to aim drags and clicks a whole number of rows from
        // the middle.
        const qreal row = hours->height() / hours->property("visibleItemCount").toInt();
        const QPoint middle = UiScene::centreOf(hours);
        QTest::mousePress(scene.window(), Qt::LeftButton, {}, middle);
        // Small steps make the movement look like a hand's drag. With a row of 40 pixels the loop
        // moves by 4 up to 36, and the move after it lands on 40.
        for (int moved = 4; moved < qRound(row); moved += 4) {
            QTest::mouseMove(scene.window(), middle - QPoint(0, moved), 10);
        }
        QTest::mouseMove(scene.window(), middle - QPoint(0, qRound(row)), 10);
        // The 300 ms pause before the release lets the drag's speed die away, so the tumbler
        // settles on the neighbouring row instead of being flicked further.
        QTest::mouseRelease(scene.window(), Qt::LeftButton, {}, middle - QPoint(0, qRound(row)),
                            300);
        QTRY_COMPARE(pickedDate(), QDateTime(QDate(2026, 3, 10), QTime(15, 15)));
        // A click on the value under the middle one: 4 o'clock; on the period's AM, then PM.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(hours) + QPoint(0, qRound(row)));
        QTRY_COMPARE(pickedDate(), QDateTime(QDate(2026, 3, 10), QTime(16, 15)));
        // Leaves the minimum's day before AM is chosen: 4:15 on the 10th would be moved up to
        // 14:15, while on the 24th it is allowed.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("picker.day.2026-3-24"))));
        QTRY_COMPARE(pickedDate(), QDateTime(QDate(2026, 3, 24), QTime(16, 15)));
        QTRY_VERIFY(!period->property("moving").toBool());
        // AM lies one row above PM, so the click goes up by a row and 16:15 becomes 4:15. The row
        // height comes from the hour tumbler, so the period's rows need to be about as high.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(period) - QPoint(0, qRound(row)));
        QTRY_COMPARE(pickedDate(), QDateTime(QDate(2026, 3, 24), QTime(4, 15)));

        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("picker.next"))));
        QTRY_COMPARE(scene.item(QStringLiteral("picker.month"))->property("text").toString(),
                     QStringLiteral("April 2026"));
        picker->setProperty("dateOnly", true);
        QVERIFY(!scene.item(QStringLiteral("picker.time"))->isVisible());
        // Checked again because hiding the time changes the picker's layout.
        const QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
    }

    // A click on a day of a picker in a modal sheet picks the day and goes no further: nothing
    // under the sheet takes it, and the sheet stays.
    void dateTimePickerInASheetKeepsItsClicks() {
        UiScene scene;
        QVERIFY(scene.load(kPickerInSheetScene));
        QQuickItem* day = nullptr;
        // The popup's content may not be there as soon as the scene has loaded, so the lookup
        // itself is repeated until it finds the day.
        QTRY_VERIFY((day = scene.item(QStringLiteral("picker.day.2026-3-24"))) != nullptr);
        QTRY_VERIFY(day->isVisible());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(day));
        QTRY_COMPARE(scene.window()->property("picks").toInt(), 1);
        QQuickItem* picker = scene.item(QStringLiteral("picker"));
        QCOMPARE(picker->property("date").toDateTime(),
                 QDateTime(QDate(2026, 3, 24), QTime(9, 30)));
        // Gives a click that leaked through time to arrive before the counters are required to be
        // zero.
        QCoreApplication::processEvents();
        // Both kinds of receiver are counted, since a tap handler and a mouse area take pointer
        // events in different ways and a sheet could hold back one but not the other.
        QCOMPARE(scene.window()->property("rowTaps").toInt(), 0);
        QCOMPARE(scene.window()->property("rowClicks").toInt(), 0);
        QVERIFY(picker->isVisible());
    }
};

// Supplies main with an application object and runs the test class. The generated moc file is
// included after it because a class with Q_OBJECT defined in a source file needs its meta-object
// code in the same unit.
QTEST_MAIN(UiSheetsSceneTest)
#include "ui_sheets_scene_test.moc"
