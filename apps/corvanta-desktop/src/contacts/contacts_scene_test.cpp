// The contacts screen's QML over a scratch account: the list with its rows, the bulk pane, the
// merge sheet and the undo banner, with markup in names and notes shown as written and loading
// nothing; pictures light and dark.

#include <QDir>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <algorithm>
#include <memory>

#include "app/qml/app_singletons.hpp"
#include "contacts/contacts_controller.hpp"
#include "contacts/contacts_testutil.hpp"
#include "data/data_testutil.hpp"
#include "ui/theme.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The screen object comes from the App.ContactsScreen singleton, so both tests install the
// controllers and set theirs on the scene before they load this text.
constexpr const char* kContactsScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Contacts

Window {
    width: 1100
    height: 720
    visible: true
    color: Theme.appBackground
    ContactsScreen {
        objectName: "screen"
        anchors.fill: parent
        screen: App.ContactsScreen
    }
}
)";

// Ids for the contacts that the tests add to the seeded account. The second test uses kAnaAgain
// and kMarkup again for other people, which is possible because it works on an account of its own.
enum SceneSeed : int {
    kAna = 90,
    kAnaAgain = 91,
    kMarkup = 92,
    kLee = 93,
    kNote = 100,
};

// The update time grows with the id, so no two contacts share one: kAna gets 1090 and kLee 1093.
Contact person(int id, const QString& first, const QString& last) {
    Contact c;
    c.id = idOf(id);
    c.firstName = first;
    c.lastName = last;
    c.createdAt = Instant{1000};
    c.updatedAt = Instant{1000.0 + id};
    return c;
}

// A missing item gives "(none)", so a failed lookup shows up as a failed comparison instead of a
// crash on a null pointer.
QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : QStringLiteral("(none)");
}

// "<name>-light.png" and "<name>-dark.png" of the window in $HOME, to look at the rows (the
// list's reading by a screen reader is the pictures' of the list above, still to be done).
bool keepPictures(QQuickWindow* window, const QString& name) {
    Theme& theme = Theme::instance();
    // The theme is one shared instance, so its setting is remembered and put back at the end. The
    // loop does not return early, which means this also happens when a picture could not be taken.
    const ColorSchemeOverride before = theme.colorSchemeOverride();
    bool ok = true;
    for (const bool dark : {false, true}) {
        theme.setColorSchemeOverride(dark ? ColorSchemeOverride::dark : ColorSchemeOverride::light);
        // Lets the window take up the new colours before it is grabbed.
        QCoreApplication::processEvents();
        const QImage image = window->grabWindow();
        ok = ok && !image.isNull() &&
             image.save(QDir(qEnvironmentVariable("HOME"))
                            .filePath(name + (dark ? QStringLiteral("-dark.png")
                                                   : QStringLiteral("-light.png"))));
    }
    theme.setColorSchemeOverride(before);
    return ok;
}

}  // namespace

// Each test builds the whole chain: an account on disk, the controller over its data manager, and
// the QML scene over the controller. Changes travel through the event loop, so results are awaited
// with the QTRY checks instead of being read at once. The directory made in initTestCase serves
// the first test only.
class ContactsSceneTest : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> dir_;

  private slots:
    // Runs once before the tests. The directory is made here and not with the test object, so that
    // a failure to create it is reported as a test failure.
    void initTestCase() {
        dir_.emplace();
        QVERIFY(dir_->isValid());
    }

    void listBulkMergeAndBanner() {
        // The listener stands for the outside world. The markup's image points at its port, so if
        // any text were rendered as rich text and fetched the image, a connection would be waiting
        // here at the end.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString markup =
            QStringLiteral("<b>Eve</b><img src=http://127.0.0.1:%1/x>").arg(server.serverPort());
        testing::Account account(dir_->path());
        account.seed(&seedAccount);
        // Startup finishes in the background. qWaitFor keeps the event loop running while it asks,
        // and gives up after 20 seconds.
        QVERIFY(QTest::qWaitFor([f = account.dm->startup()] { return f.isFinished(); }, 20000));
        settle(*account.dm);
        DataManager& dm = *account.dm;
        Contact ana = person(kAna, QStringLiteral("Ana"), QStringLiteral("Ortiz"));
        ana.company = QStringLiteral("Acme");
        ana.relationship = QStringLiteral("Colleague");
        ana.isFavorite = true;
        Contact again = person(kAnaAgain, QStringLiteral("Ana"), QStringLiteral("Ortiz"));
        again.company = QStringLiteral("ACME Corporation International Holdings");
        again.email = QStringLiteral("ana@acme.example");
        again.notes = markup;
        Contact eve = person(kMarkup, markup, QStringLiteral("Smith"));
        eve.company = markup;
        Contact lee = person(kLee, QStringLiteral("Lee"), QStringLiteral("Park"));
        for (const Contact& c : {ana, again, eve, lee}) {
            dm.saveContact(c);
        }
        // The saves must have gone through before the controller is built over this data.
        settle(dm);

        // The services point into the account without owning it. The account is declared first,
        // and the scene last, so the scene with its bindings is destroyed before the controller,
        // and the controller before the data.
        ContactsScreenServices services;
        services.dataManager = &dm;
        services.contactRows = account.contacts.get();
        testing::FakeContactsScreenHost host;
        ContactsController screen(host, std::move(services));

        UiScene scene;
        installAppControllers(scene.engine());
        installContactsScreens(scene.engine());
        scene.setController(screen);
        QVERIFY(scene.load(kContactsScene));
        QTRY_COMPARE(screen.listState(), QStringLiteral("list"));
        // Four contacts were just saved, and the other three rows come from the seeded account.
        QTRY_COMPARE(screen.rows().rowCount(), 7);

        // The markup row: name and company as written, plain text.
        QQuickItem* row = scene.item(QStringLiteral("contacts.row.") + uuidLower(idOf(kMarkup)));
        QVERIFY(row != nullptr);
        QQuickItem* name = UiScene::itemIn(row, QStringLiteral("contact.row.name"));
        QCOMPARE(textOf(name), markup + QStringLiteral(" Smith"));
        QCOMPARE(name->property("textFormat").toInt(), 0);  // Text.PlainText
        QCOMPARE(textOf(UiScene::itemIn(row, QStringLiteral("contact.row.company"))), markup);
        // Relationship and company with the dot between; the star for the favourite.
        QQuickItem* anaRow = scene.item(QStringLiteral("contacts.row.") + uuidLower(idOf(kAna)));
        QVERIFY(UiScene::itemIn(anaRow, QStringLiteral("contact.row.separator"))->isVisible());
        QVERIFY(UiScene::itemIn(anaRow, QStringLiteral("contact.row.favorite"))->isVisible());
        // Lee has neither relationship nor company and is no favourite, so the dot and the star
        // must both be hidden.
        QQuickItem* leeRow = scene.item(QStringLiteral("contacts.row.") + uuidLower(idOf(kLee)));
        QVERIFY(!UiScene::itemIn(leeRow, QStringLiteral("contact.row.separator"))->isVisible());
        QVERIFY(!UiScene::itemIn(leeRow, QStringLiteral("contact.row.favorite"))->isVisible());

        // One click selects one contact: the detail pane holds the editor's place.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(anaRow));
        QTRY_COMPARE(screen.detailMode(), QStringLiteral("contact"));
        // Looks for items that stick out of their parents. Their names are joined into the failure
        // message, so a broken layout can be located from the log.
        QStringList outside = scene.itemsOutsideTheirParents();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(", ")));
        QVERIFY(scene.shoot(QStringLiteral("contacts-list")));

        // A search without matches.
        screen.setSearchText(QStringLiteral("zzz"));
        QTRY_VERIFY(scene.item(QStringLiteral("contacts.empty.search"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("contacts-no-results")));
        // The search has to be cleared before the next click, because no row matches "zzz" and
        // there would be nothing to click.
        screen.setSearchText({});

        // Ctrl adds a second: the bulk pane with Merge….
        QQuickItem* againRow =
            scene.item(QStringLiteral("contacts.row.") + uuidLower(idOf(kAnaAgain)));
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::ControlModifier,
                          UiScene::centreOf(againRow));
        QTRY_COMPARE(screen.detailMode(), QStringLiteral("bulk"));
        QCOMPARE(textOf(scene.item(QStringLiteral("contacts.bulk.count"))),
                 QStringLiteral("2 contacts selected"));
        QVERIFY(scene.item(QStringLiteral("contacts.bulk.merge"))->isVisible());
        QVERIFY(scene.item(QStringLiteral("contacts.bulk.mergeNote"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("contacts-bulk")));

        // The merge sheet: the conflict of the two companies, the result with the notes'
        // markup as written.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("contacts.bulk.merge"))));
        QTRY_VERIFY(screen.mergeSheetObject() != nullptr);
        // Popups live in the window's overlay, under the content item.
        QTRY_VERIFY(scene.item(QStringLiteral("contact.merge.conflict.company")) != nullptr);
        // The first Ana has no notes, so the merged notes are the second one's alone and must
        // equal the markup character for character.
        QQuickItem* notes = scene.item(QStringLiteral("contact.merge.result.Notes"));
        QVERIFY(notes != nullptr);
        QCOMPARE(textOf(UiScene::itemIn(notes, QStringLiteral("contact.merge.resultValue"))),
                 markup);
        QVERIFY(scene.shoot(QStringLiteral("contacts-merge-sheet")));

        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("contact.merge.confirm"))));
        QTRY_VERIFY(screen.hasMergeUndo());
        // Seven contacts become six, as the merge leaves one Ana. The confirming click only starts
        // it, hence the wait.
        QTRY_COMPARE(screen.rows().rowCount(), 6);
        QTRY_VERIFY(scene.item(QStringLiteral("contacts.merge.banner"))->isVisible());
        QCOMPARE(textOf(scene.item(QStringLiteral("contacts.merge.banner.text"))),
                 QStringLiteral("Merged \"Ana Ortiz\" into \"Ana Ortiz\"."));
        QVERIFY(scene.shoot(QStringLiteral("contacts-banner")));

        // A merge made from the duplicate review leaves the review open: its Undo still
        // answers there, and gives both contacts back.
        screen.openDuplicateReview();
        QTRY_VERIFY(screen.showingDuplicates());
        QQuickItem* undo = scene.item(QStringLiteral("contacts.merge.undo"));
        QVERIFY(undo != nullptr && undo->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("contacts-banner-over-review")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(undo));
        QTRY_VERIFY(!screen.hasMergeUndo());
        // The count returns to seven, so the undo has restored the removed contact and not just
        // hidden the banner.
        QTRY_COMPARE(screen.rows().rowCount(), 7);
        screen.closeDuplicateReview();
        QTRY_VERIFY(!screen.showingDuplicates());

        // "Delete Contact…" on a row that is not selected asks about that row alone.
        QQuickItem* leeAgain = scene.item(QStringLiteral("contacts.row.") + uuidLower(idOf(kLee)));
        QTest::mouseClick(scene.window(), Qt::RightButton, {}, UiScene::centreOf(leeAgain));
        QQuickItem* deleteItem = nullptr;
        // The assignment sits inside the awaited condition, so the menu entry is looked up again
        // on each attempt until the menu has been built and is visible.
        QTRY_VERIFY((deleteItem = scene.item(QStringLiteral("contacts.row.delete"))) != nullptr &&
                    deleteItem->isVisible());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(deleteItem));
        QTRY_VERIFY(screen.showingDeleteConfirmation());
        // The right click moves the selection to Lee alone, so the confirmation cannot include
        // contacts that were selected earlier.
        QCOMPARE(screen.selection(), QSet<QUuid>{idOf(kLee)});
        QTRY_COMPARE(textOf(scene.item(QStringLiteral("contacts.delete.title"))),
                     QStringLiteral("Delete Lee Park?"));
        QVERIFY(scene.shoot(QStringLiteral("contacts-delete-confirmation")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("contacts.delete.cancel"))));
        QTRY_VERIFY(!screen.showingDeleteConfirmation());
        // Asks the data manager and not the rows, which shows that cancelling left the stored
        // contacts alone.
        QCOMPARE(account.dm->contacts().size(), 7);

        // An image fetch would start late and on its own, so it gets a moment to reach the
        // listener. Without the wait the check below could pass too early.
        QTest::qWait(200);
        QCoreApplication::processEvents();
        QVERIFY(!server.hasPendingConnections());
    }

    // The list's rows have one height whatever each contact shows beneath its name (nothing,
    // a relationship, a company, both), favourite or selected, before and after an edit gives
    // one a company, a birthday and a second address; in the smallest window and the default.
    void rowsKeepOneHeight_data() {
        // The row's name is also used in the file names of the pictures, so the two sizes do not
        // overwrite each other.
        QTest::addColumn<QSize>("window");
        QTest::newRow("1024x768") << QSize(1024, 768);
        QTest::newRow("1100x720") << QSize(1100, 720);
    }
    void rowsKeepOneHeight() {
        QFETCH(QSize, window);
        // The test runs once for each window size with the same ids and saves an edit. A fresh
        // directory keeps the first run's edited contact out of the second.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        testing::Account account(dir.path());
        account.seed(&seedAccount);
        QVERIFY(QTest::qWaitFor([f = account.dm->startup()] { return f.isFinished(); }, 20000));
        settle(*account.dm);
        DataManager& dm = *account.dm;
        // Together the four cover what can stand beneath a name: Ana has both a relationship and a
        // company, Sam a relationship only, Lee and Lena nothing. Lena gets her company later.
        Contact ana = person(kAna, QStringLiteral("Ana"), QStringLiteral("Ortiz"));
        ana.company = QStringLiteral("Acme");
        ana.relationship = QStringLiteral("Colleague");
        ana.isFavorite = true;
        Contact lee = person(kLee, QStringLiteral("Lee"), QStringLiteral("Park"));
        Contact sam = person(kAnaAgain, QStringLiteral("Sam"), QStringLiteral("Roe"));
        sam.relationship = QStringLiteral("Friend");
        Contact lena = person(kMarkup, QStringLiteral("Lena"), QStringLiteral("Park"));
        lena.email = QStringLiteral("lena.park@example.test");
        for (const Contact& c : {ana, lee, sam, lena}) {
            dm.saveContact(c);
        }
        settle(dm);

        ContactsScreenServices services;
        services.dataManager = &dm;
        services.contactRows = account.contacts.get();
        testing::FakeContactsScreenHost host;
        ContactsController screen(host, std::move(services));
        UiScene scene;
        installAppControllers(scene.engine());
        installContactsScreens(scene.engine());
        scene.setController(screen);
        QVERIFY(scene.load(kContactsScene));
        scene.window()->resize(window);
        QTRY_COMPARE(screen.rows().rowCount(), 7);

        // Other items share the name prefix, such as the menu's delete entry, so a row is
        // recognised by its contactId as well. The map is keyed by display name, so two people
        // with one name would count once; this test therefore gives its contacts different names.
        const auto rowHeights = [&scene] {
            QMap<QString, qreal> heights;
            for (QQuickItem* i : UiScene::allItemsIn(scene.item(QStringLiteral("contacts.list")))) {
                if (i->objectName().startsWith(QLatin1String("contacts.row.")) &&
                    i->property("contactId").isValid() && i->isVisible()) {
                    heights.insert(i->property("displayName").toString(), i->height());
                }
            }
            return heights;
        };
        // Returns the verdict together with a text of all heights for the failure message. The
        // size is tested first, so an empty map is refused before the iterators are dereferenced.
        // Fewer than seven rows also fail, because a row that is not shown has not been measured.
        const auto oneHeight = [](const QMap<QString, qreal>& heights) {
            QStringList out;
            for (auto it = heights.begin(); it != heights.end(); ++it) {
                out << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
            }
            const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
            return std::pair{heights.size() == 7 && *low == *high, out.join(QStringLiteral(", "))};
        };
        QVERIFY(scene.layoutSettled());
        const auto before = oneHeight(rowHeights());
        QVERIFY2(before.first, qPrintable(before.second));

        // Lena's edit, as a person makes it in the editor, then selected.
        lena.company = QStringLiteral("Fernwood Labs");
        // That is 7406 days of 86,400 seconds after the start of 1970, so the time is midnight
        // UTC.
        lena.birthday = Instant{639'878'400.0};  // 1990-04-12
        lena.emailSecondary = QStringLiteral("lena@fernwood.example");
        // Later than the 1092 that person() gave her, so the edit is the newer version of the
        // contact.
        lena.updatedAt = Instant{5000};
        dm.saveContact(lena);
        settle(dm);
        QQuickItem* lenaRow =
            scene.item(QStringLiteral("contacts.row.") + uuidLower(idOf(kMarkup)));
        QVERIFY(lenaRow != nullptr);
        // Waits until the row shows the new company. Measured earlier, the heights could still be
        // those from before the edit.
        QTRY_COMPARE(textOf(UiScene::itemIn(lenaRow, QStringLiteral("contact.row.company"))),
                     QStringLiteral("Fernwood Labs"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(lenaRow));
        QTRY_COMPARE(screen.detailMode(), QStringLiteral("contact"));
        QVERIFY(scene.layoutSettled());
        const auto after = oneHeight(rowHeights());
        // The pictures are taken before the heights are judged, so they exist when the check fails
        // and can show which row differs.
        QVERIFY(keepPictures(scene.window(), QStringLiteral("contacts-rows-") +
                                                 QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY2(after.first, qPrintable(after.second));
    }
};

// This test opens real windows, so it needs the main function that creates a GUI application.
QTEST_MAIN(ContactsSceneTest)
#include "contacts_scene_test.moc"
