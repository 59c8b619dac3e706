/*
 * Drives the contact editor's QML with key presses and mouse clicks and checks both what the
 * window shows and what reaches the published contacts or a recording fake. Each scene is a QML
 * text loaded after the controllers are installed and its root properties are given, so the first
 * bindings already see their values. Writes pass through the database queue and bindings settle
 * later, so results that arrive late are polled with the QTRY macros, while plain compares check
 * what must hold at once. Objects handed to a scene are declared before it and so outlive it.
 * Tests share nothing but a temporary directory, replaced before each one.
 */
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/qml/app_singletons.hpp"
#include "contacts/editor/add_contact_sheet.hpp"
#include "contacts/editor/contact_editor_controller.hpp"
#include "contacts/editor/contact_editor_screen.hpp"
#include "contacts/editor/contact_editor_testutil.hpp"
#include "contacts/editor/contact_values.hpp"
#include "contacts/editor/install_contact_editor.hpp"
#include "data/data_testutil.hpp"
#include "data/duplicate_group.hpp"
#include "models/activity.hpp"
#include "models/uuid_text.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// Scrolls the nearest flickable around `item` so that the item is in the window.
void scrollIntoView(QQuickItem* item) {
    // The search starts at the parent, so an item that is itself a flickable is not scrolled. The
    // innermost flickable wins; with none around the item nothing moves and no failure is
    // reported.
    for (QQuickItem* p = item->parentItem(); p != nullptr; p = p->parentItem()) {
        if (p->inherits("QQuickFlickable")) {
            // The position is taken inside the moved content, so it does not depend on how far the
            // view is scrolled now, and a second call gives the same result.
            QQuickItem* content = p->property("contentItem").value<QQuickItem*>();
            const QPointF at = item->mapToItem(content, QPointF(0, 0));
            // Leaves 40 pixels above the item. An item at y = 600 scrolls to 560; one at y = 25
            // would give -15 and is held at 0.
            p->setProperty("contentY", std::max(0.0, at.y() - 40));
            return;
        }
    }
}

// Types `text` key by key into the window's focused item.
void typeText(QWindow* window, const QString& text) {
    // The keys go to the window, so the target must already have active focus. A character outside
    // Latin-1 becomes 0 in toLatin1, which limits the text to Latin-1.
    for (const QChar ch : text) {
        QTest::keyClick(window, ch.toLatin1());
    }
}

// The pane has no screen here, unlike in the scenes with a Loader. The height keeps much of the
// form inside the window, where clicks at scene coordinates can reach it. The root property must
// be named as the test sets it.
constexpr const char* kEditorScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.ContactEditor

Window {
    property var shownContactId
    width: 720
    height: 2400
    visible: true
    color: Theme.appBackground
    ContactDetailPane {
        objectName: "pane"
        anchors.fill: parent
        contactId: shownContactId
    }
}
)";

// Closing sets a flag on the window that hides the sheet without destroying it, so the test can
// still read `closed` after a save.
constexpr const char* kAddScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.ContactEditor

Window {
    property var addContactModel
    id: win
    width: 620
    height: 820
    visible: true
    color: Theme.appBackground
    property bool closed: false
    AddContactSheet {
        objectName: "sheet"
        anchors.fill: parent
        anchors.margins: 20
        visible: !win.closed
        model: addContactModel
        close: () => { win.closed = true }
    }
}
)";

// The inline Item takes the place of the merge sheet. It declares the properties that the review
// fills in and the `merged` signal by which the choices come back; the test raises that signal by
// name, so its name and single `var` parameter must stay as they are.
constexpr const char* kDuplicatesScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.ContactEditor

Window {
    property ContactEditorScreen duplicatesScreen
    width: 760
    height: 560
    visible: true
    color: Theme.appBackground
    DuplicateContactsSheet {
        objectName: "sheet"
        anchors.fill: parent
        screen: duplicatesScreen
        mergeSheetComponent: Component {
            Item {
                objectName: "fakeMergeSheet"
                width: 520
                height: 600
                property var screen
                property string primaryId
                property string secondaryId
                signal merged(var resolutions)
            }
        }
    }
}
)";

// The pane sits in a Loader so that a test can destroy it by setting `active` to false while the
// window, the editor and the screen live on, as when the screen takes the pane away.
constexpr const char* kPaneScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.ContactEditor

Window {
    property ContactEditorScreen paneScreen
    property var shownContactId
    width: 720
    height: 600
    visible: true
    color: Theme.appBackground
    Loader {
        objectName: "host"
        anchors.fill: parent
        sourceComponent: ContactDetailPane {
            contactId: shownContactId
            screen: paneScreen
        }
    }
}
)";

// The pane in a window tall enough to show its dates.
constexpr const char* kTallPaneScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.ContactEditor

Window {
    property ContactEditorScreen paneScreen
    property var shownContactId
    width: 720
    height: 2400
    visible: true
    color: Theme.appBackground
    Loader {
        objectName: "host"
        anchors.fill: parent
        sourceComponent: ContactDetailPane {
            contactId: shownContactId
            screen: paneScreen
        }
    }
}
)";

// A missing item gives a text that no check expects, so the compare fails with a readable message
// where a null pointer would crash. An item without a `text` property gives an empty string.
QString textOf(QQuickItem* item) {
    return item != nullptr ? item->property("text").toString() : QStringLiteral("<missing>");
}

// The contacts screen as the pane and the review see it: it records what it was told and
// answers the review as the real screen does (the pair ordered, the groups as set).
class FakeContactsScreen : public ContactEditorScreen {
    Q_OBJECT

  public:
    // These three fields are the state that the overrides below report. Tests change them through
    // set(), because bindings read them again only after a signal.
    QVariantList groups;
    bool scanning = false;
    bool merging = false;
    // Written by orderForMerge too, which is const on the screen.
    mutable QStringList calls;

    [[nodiscard]] bool isMerging() const override { return merging; }
    [[nodiscard]] bool isScanningDuplicates() const override { return scanning; }
    [[nodiscard]] QVariantList duplicateGroups() const override { return groups; }
    void attachEditor(QObject* editor) override {
        // A null editor is how the pane says that it is going away, so the two cases are recorded
        // under different words.
        calls << (editor != nullptr ? QStringLiteral("attach") : QStringLiteral("detach"));
    }
    void requestDeleteConfirmation() override { calls << QStringLiteral("confirm delete"); }
    QStringList orderForMerge(const QString& a, const QString& b) const override {
        // The first eight characters are enough to tell the test contacts apart and keep the
        // expected lines short, such as "order 1A000000 1B000000".
        calls << QStringLiteral("order %1 %2").arg(a.left(8), b.left(8));
        // The pair comes back swapped on purpose. A sheet that kept its own order, and did not use
        // this answer, would then show the wrong primary contact.
        return {b, a};
    }
    void mergeFromDuplicateReview(const QString& p, const QString& s,
                                  const QVariantMap& resolutions) override {
        // Just the names of the decided fields are recorded, not the choices. QVariantMap keeps
        // its keys sorted, so the joined list does not depend on the order in which they were put
        // in.
        calls << QStringLiteral("merge %1 %2 %3")
                     .arg(p.left(8), s.left(8), resolutions.keys().join(u','));
    }
    void closeDuplicateReview() override { calls << QStringLiteral("close"); }
    // Takes the whole state in one call and assigns every field before the first signal, so a
    // binding that runs during the emit never sees new groups beside an old scanning or merging
    // flag. Both signals go out even when a value stayed the same.
    void set(QVariantList g, bool s, bool m) {
        groups = std::move(g);
        scanning = s;
        merging = m;
        emit duplicatesChanged();
        emit bulkActionChanged();
    }
};

// Builds a contact with the same company and phone each time, so tests differ by id, name and
// email. The first name is a QString because several tests pass markup that holds a port number.
Contact named(const char* uuid, const QString& first, const char* last,
              const char* email = nullptr) {
    Contact c;
    // The parse result is dereferenced unchecked, so the id must be valid UUID text.
    c.id = *parseUuid(QString::fromLatin1(uuid));
    c.firstName = first;
    c.lastName = QString::fromLatin1(last);
    // Without an address the field stays absent, which is not the same as an empty string.
    if (email != nullptr) {
        c.email = QString::fromLatin1(email);
    }
    c.company = QStringLiteral("Acme");
    c.phoneWork = QStringLiteral(" 555 0100 ");
    // One second after the epoch is older than any stamp the system clock gives to a later write.
    c.createdAt = Instant{1};
    c.updatedAt = Instant{1};
    return c;
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration, calling init() before each.
// Accounts, editors and scenes are locals of the slots, so they are gone before the next init()
// removes the directory they used.
class ContactEditorSceneTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    static bool finished(const QFuture<void>& f) {
        // qWaitFor keeps the event loop running while it polls, which a blocking wait on the
        // future would not. After 20 seconds it gives false, and the caller's QVERIFY ends the
        // test.
        return QTest::qWaitFor([&] { return f.isFinished(); }, 20000);
    }

  private slots:
    void init() {
        // Assigning the new directory deletes the one before it with its contents, so no stored
        // contact passes from one test to the next.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    // The editor with markup in the name, the notes and a note: shown literally, nothing
    // fetched; the hint follows an invalid typed address; light and dark pictures.
    void editorShowsTextLiterally() {
        // Listens on a free local port, which goes into the image addresses below. Rendering any
        // of that markup as rich text would have to connect here.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString markup =
            QStringLiteral("<b>Ann</b><img src=http://127.0.0.1:%1/x>").arg(server.serverPort());
        testing::Account account(dir_->path());
        // Seeding comes before startup() and the extra message after settle(), so the message is
        // added to an account that is already running.
        account.seed(&seedAccount);
        QVERIFY(finished(account.dm->startup()));
        settle(*account.dm);
        account.write([&](const core::StorageHandle& db) {
            // The sender's address below is Ann's own. Cross-links run through the contact's
            // addresses, so this match is what brings the message into her pane.
            auto m = messageRow(kMessage1, kChannelA, nowSeconds() - 3 * 3600);
            m.sender = "Ann <ann@example.org>";
            // The angle brackets are escaped once. Decoding turns the title into text that looks
            // like a real image tag, so the label has to be plain text for it to stay harmless to
            // the display.
            m.title = QStringLiteral("&lt;img src=http://127.0.0.1:%1/x&gt; prices")
                          .arg(server.serverPort())
                          .toStdString();
            m.preview = markup.toStdString();
            QVERIFY(db.upsert_messages({m}).has_value());
        });
        Contact ann =
            named("5a000000-0000-4000-8000-000000000001", markup, "Lee", "ann@example.org");
        ann.notes = markup + QStringLiteral("\nsecond line");
        ann.tags = {QStringLiteral("vip"), QStringLiteral("fair")};
        ann.isFavorite = true;
        account.dm->saveContact(ann);
        ContactChannel link;
        // Ties Ann to a provider's channel, for the later check that the "synced from" part is
        // visible.
        link.id = QUuid::createUuid();
        link.contactId = ann.id;
        link.channelId = idOf(kChannelA);
        link.externalId = QStringLiteral("people/c123");
        link.isPrimary = true;
        account.dm->saveContactChannel(link);
        // An event Ann attends, titled with markup: the contact lists it under its events.
        Activity review;
        review.id = QUuid::createUuid();
        review.type = Activity::ActivityType::event;
        review.title = markup + QStringLiteral(" review");
        // Starts two hours ago and lasts 1800 seconds, so the event ended an hour and a half ago.
        review.startTime = Instant{nowSeconds() - 2 * 3600};
        review.endTime = Instant{review.startTime.secondsSince1970 + 1800.0};
        review.mode = Activity::Mode::active;
        review.status = Activity::Status::ready;
        review.color = QStringLiteral("#34C759");
        review.priorityRaw = Activity::Priority::normal;
        // As with the message, the address is what links the event to Ann; her display name plays
        // no part in the setup.
        review.attendees = QList<Attendee>{Attendee{
            QStringLiteral("ann@example.org"), QStringLiteral("Ann"), std::nullopt, std::nullopt}};
        review.persistedCreatedAt = review.startTime;
        review.persistedUpdatedAt = review.startTime;
        review.isAllDay = false;
        review.sequenceNumber = 0;
        review.groupSortOrder = 0;
        QVERIFY(savedAndStored(account, review));
        settle(*account.dm);
        testing::FakeContactEditorHost host;
        // saveNote refuses a note when nobody is signed in, so the host needs a user before the
        // note below is saved.
        host.signedIn = kUser;
        // The host is held by reference and must outlive the editor, hence its earlier
        // declaration. There is no provider queue, and the empty clock means that writes are
        // stamped with the system time.
        ContactEditorController editor(*account.dm, account.contacts, {host, nullptr, {}});

        UiScene scene;
        // The scene text imports the modules and uses Theme, so both installs, the controller and
        // the root property come before load(). A later order would let the pane bind to missing
        // values first.
        installAppControllers(scene.engine());
        installContactEditor(scene.engine());
        scene.setController(editor);
        scene.setRootProperty(QStringLiteral("shownContactId"), uuidUpper(ann.id));
        QVERIFY(scene.load(kEditorScene));
        QTRY_VERIFY(editor.hasContact());
        // True means that the note was handed to storage, not that it is listed yet. That is why
        // the note's item is polled for further down.
        QVERIFY(editor.saveNote(QStringLiteral("Call"), markup));

        QCOMPARE(textOf(scene.item(QStringLiteral("contact.detail.firstName"))), markup);
        QCOMPARE(textOf(scene.item(QStringLiteral("contact.detail.tags"))),
                 QStringLiteral("vip, fair"));
        QQuickItem* notesEditor = scene.item(QStringLiteral("contact.detail.notesEditor"));
        // 0 is Qt::PlainText. This check carries the proof: the `text` property holds the source
        // string whatever the format, so comparing texts alone would also pass for a field that
        // renders markup.
        QCOMPARE(notesEditor->property("textFormat").toInt(), 0);
        QCOMPARE(textOf(notesEditor), ann.notes.value());
        QTRY_VERIFY(scene.item(QStringLiteral("contact.note.content")) != nullptr);
        QQuickItem* noteText = scene.item(QStringLiteral("contact.note.content"));
        QCOMPARE(noteText->property("textFormat").toInt(), 0);
        QCOMPARE(textOf(noteText), markup);
        QVERIFY(scene.item(QStringLiteral("contact.detail.syncedFrom"))->isVisible());
        // The message's title is decoded once and shown as text, not as markup.
        QTRY_COMPARE(editor.crossLinkMessages().size(), 1);
        // Cross-links are loaded apart from the contact, so the section may appear later than the
        // fields. The list is polled first and then the item that depends on it.
        QTRY_VERIFY(scene.item(QStringLiteral("contact.detail.messages"))->isVisible());
        QQuickItem* title = scene.item(QStringLiteral("contact.message.title"));
        QCOMPARE(title->property("textFormat").toInt(), 0);
        QCOMPARE(textOf(title),
                 QStringLiteral("<img src=http://127.0.0.1:%1/x> prices").arg(server.serverPort()));
        QTRY_COMPARE(editor.crossLinkActivities().size(), 1);
        QTRY_VERIFY(scene.item(QStringLiteral("contact.detail.events"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("contact.detail.validationHint"))->isVisible());
        QVERIFY(scene.item(QStringLiteral("contact.detail.sendEmail"))->isEnabled());

        // A picked day is written at once and shown as that day.
        editor.setDate(QStringLiteral("birthday"), 1990, 5, 17);
        QTRY_COMPARE(textOf(scene.item(QStringLiteral("contact.date.birthday"))),
                     QStringLiteral("1990-05-17"));
        // The date is kept as noon UTC, here 12:00 on 17 May 1990, in the middle of the day it
        // stands for. The editor's own contact takes the change at once, so no polling is needed.
        QCOMPARE(editor.contact()->birthday, std::optional(noonUtc(QDate(1990, 5, 17))));

        // Typing an address without a host shows the hint at once; nothing is written.
        editor.setFieldText(QStringLiteral("email"), QStringLiteral("ann@"));
        QTRY_VERIFY(scene.item(QStringLiteral("contact.detail.validationHint"))->isVisible());
        QCOMPARE(textOf(scene.item(QStringLiteral("contact.detail.email"))),
                 QStringLiteral("ann@"));
        // Every text is shown whole, the rows' labels ("Secondary email") among them, once the
        // layouts have taken in the rows just shown.
        QVERIFY(scene.layoutSettled());
        // Cut texts are gathered before the check, so a failure names every one of them and not
        // just the first.
        QStringList cut;
        for (QQuickItem* i : UiScene::allItemsIn(scene.root())) {
            // inherits() also matches types derived from QQuickText, such as labels. Input fields
            // are not among them; their overflow is checked separately below.
            if (i->inherits("QQuickText") && i->isVisible() && i->property("truncated").toBool()) {
                cut << textOf(i);
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u", ")));
        // A name longer than its field shows its beginning.
        QQuickItem* first = scene.item(QStringLiteral("contact.detail.firstName"));
        // First makes sure that the name really overflows its field; otherwise the cursor check
        // after it would prove nothing. An input field scrolls to keep its cursor in view, so
        // position 0 shows the beginning of the text.
        QVERIFY(first->property("contentWidth").toReal() > first->width());
        QCOMPARE(first->property("cursorPosition").toInt(), 0);
        QVERIFY(scene.shoot(QStringLiteral("contact-editor")));
        // The linked message and event at the foot of the pane, each a row as wide as its card.
        scrollIntoView(scene.item(QStringLiteral("contact.detail.messages")));
        QVERIFY(scene.layoutSettled());
        // The prefixes also match inner items such as "contact.message.title", so the loop keeps
        // just the visible buttons, which are the rows themselves.
        for (const QString& name :
             {QStringLiteral("contact.message."), QStringLiteral("contact.event.")}) {
            QStringList rows;
            for (QQuickItem* i : UiScene::allItemsIn(scene.root())) {
                if (i->objectName().startsWith(name) && i->inherits("QQuickAbstractButton") &&
                    i->isVisible()) {
                    rows << i->objectName();
                    // Three steps up from a row is the card in the pane's present nesting. A
                    // container added or removed between them in the QML makes this compare
                    // against another item.
                    const QQuickItem* card = i->parentItem()->parentItem()->parentItem();
                    QCOMPARE(i->width(), card->width());
                    QVERIFY(i->height() > 20);
                }
            }
            // One message and one event were stored, so one row each. The count also catches the
            // case where no row matched and the width checks never ran.
            QCOMPARE(rows.size(), 1);
        }
        QVERIFY(scene.shoot(QStringLiteral("contact-editor-linked")));
        QVERIFY(!server.waitForNewConnection(300));
        // Emptying the address is needed for what follows, not just for the hint. A commit with an
        // invalid email among its changes writes nothing, so with "ann@" still typed the company
        // below would never be stored.
        editor.setFieldText(QStringLiteral("email"), QString());
        QTRY_VERIFY(!scene.item(QStringLiteral("contact.detail.validationHint"))->isVisible());
        QVERIFY(scene.item(QStringLiteral("contact.detail.sendEmail"))->isEnabled());
        QTRY_VERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                     qPrintable(scene.itemsOutsideTheirParents().join(QStringLiteral("; "))));

        // Typing into a field and leaving it commits it.
        QQuickItem* company = scene.item(QStringLiteral("contact.detail.company"));
        // The click lands in the middle of the field, to the right of the short text "Acme", which
        // puts the cursor at its end. That is how typing " Works" gives "Acme Works".
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(company));
        QTRY_VERIFY(company->hasActiveFocus());
        QCOMPARE(editor.focusedField(), QStringLiteral("company"));
        for (const QChar ch : QStringLiteral(" Works")) {
            QTest::keyClick(scene.window(), ch.toLatin1());
        }
        // Return submits the single-line field, so the text is committed while the field still has
        // focus.
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_COMPARE(editor.contact()->company,
                     std::optional<QString>(QStringLiteral("Acme Works")));

        // The note sheet: Save is disabled for blank text.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("contact.detail.addNote"))));
        QTRY_VERIFY(scene.item(QStringLiteral("contact.note.contentField")) != nullptr);
        QQuickItem* save = scene.item(QStringLiteral("contact.note.save"));
        QTRY_VERIFY(save != nullptr && save->isVisible());
        QVERIFY(!save->isEnabled());
        // Both texts are set as properties because the sheet's state is under test here, not the
        // typing. The button was disabled while they were blank.
        scene.item(QStringLiteral("contact.note.titleField"))
            ->setProperty("text", QStringLiteral("Follow-up"));
        scene.item(QStringLiteral("contact.note.contentField"))
            ->setProperty("text", QStringLiteral("Met at the fair.\nWants the price list."));
        QTRY_VERIFY(save->isEnabled());
        QVERIFY(scene.shoot(QStringLiteral("contact-note-sheet")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(save));
        // The first note came from the direct saveNote call, the second from the sheet.
        QTRY_COMPARE(editor.notes().size(), 2);
        QVERIFY(!server.waitForNewConnection(100));
    }

    // The pane tells the screen of its editor, hands Delete to it, and commits what was typed
    // when the screen takes it away.
    void paneSeamWithTheScreen() {
        testing::Account account(dir_->path());
        account.seed(&seedAccount);
        QVERIFY(finished(account.dm->startup()));
        settle(*account.dm);
        const Contact ann = named("5a000000-0000-4000-8000-000000000002", QStringLiteral("Ann"),
                                  "Lee", "ann@example.org");
        account.dm->saveContact(ann);
        testing::FakeContactEditorHost host;
        ContactEditorController editor(*account.dm, account.contacts, {host, nullptr, {}});
        FakeContactsScreen screen;

        // Declared last and so destroyed first: the pane still points at the editor and the screen
        // while the QML is torn down.
        UiScene scene;
        installAppControllers(scene.engine());
        installContactEditor(scene.engine());
        scene.setController(editor);
        scene.setRootProperty(QStringLiteral("paneScreen"), &screen);
        scene.setRootProperty(QStringLiteral("shownContactId"), uuidUpper(ann.id));
        QVERIFY(scene.load(kPaneScene));
        QTRY_VERIFY(editor.hasContact());
        // Comparing the whole list also shows that the pane attached once and told the screen
        // nothing else while loading.
        QCOMPARE(screen.calls, QStringList{QStringLiteral("attach")});
        QQuickItem* del = scene.item(QStringLiteral("contacts.detail.delete"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(del));
        QTRY_COMPARE(screen.calls.size(), 2);
        QCOMPARE(screen.calls[1], QStringLiteral("confirm delete"));
        // With a screen present, Delete goes to the screen's confirmation. The editor's host,
        // which also has a delete request, must not be asked as well.
        QCOMPARE(host.deleteRequests, 0);

        // Setting the text leaves it uncommitted in the working copy, so what is stored in the end
        // can come only from the pane being taken away.
        editor.setFieldText(QStringLiteral("company"), QStringLiteral("Lee & Co"));
        scene.item(QStringLiteral("host"))->setProperty("active", false);
        QTRY_COMPARE(screen.calls.size(), 3);
        QCOMPARE(screen.calls[2], QStringLiteral("detach"));
        // By the time the detach is recorded the editor has already let go of the contact. The
        // commit belongs to that same step, although its row is published later.
        QVERIFY(!editor.hasContact());
        // Published when the database queue answers, after the pane went.
        QTRY_VERIFY(std::any_of(
            account.dm->contacts().cbegin(), account.dm->contacts().cend(), [&](const Contact& c) {
                return c.id == ann.id && c.company == QStringLiteral("Lee & Co");
            }));
    }

    // A day typed into the editor: an impossible or partial one is refused with a message and
    // the stored day stays (today's, from Add); a whole one is stored without Return or Tab,
    // also when the pane goes away right after the last digit.
    void typedDates() {
        testing::Account account(dir_->path());
        account.seed(&seedAccount);
        QVERIFY(finished(account.dm->startup()));
        settle(*account.dm);
        const Contact ann = named("5a000000-0000-4000-8000-000000000003", QStringLiteral("Ann"),
                                  "Lee", "ann@example.org");
        account.dm->saveContact(ann);
        testing::FakeContactEditorHost host;
        ContactEditorController editor(*account.dm, account.contacts, {host, nullptr, {}});
        FakeContactsScreen screen;
        UiScene scene;
        installAppControllers(scene.engine());
        installContactEditor(scene.engine());
        scene.setController(editor);
        scene.setRootProperty(QStringLiteral("paneScreen"), &screen);
        scene.setRootProperty(QStringLiteral("shownContactId"), uuidUpper(ann.id));
        QVERIFY(scene.load(kTallPaneScene));
        QTRY_VERIFY(editor.hasContact());
        QVERIFY(scene.layoutSettled());
        // Reads the contacts published by the data manager, not the editor's copy, which takes a
        // change before it is stored. A missing contact and one without a birthday both give
        // nothing; the checks compare with a set day, so neither can pass.
        const auto storedBirthday = [&]() -> std::optional<Instant> {
            for (const Contact& c : account.dm->contacts()) {
                if (c.id == ann.id) {
                    return c.birthday;
                }
            }
            return std::nullopt;
        };

        QQuickItem* add = scene.item(QStringLiteral("contact.date.add.birthday"));
        QVERIFY(add != nullptr && add->isVisible());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(add));
        const Instant today =
            todayAsDate(Instant{static_cast<double>(QDateTime::currentSecsSinceEpoch())});
        QTRY_COMPARE(storedBirthday(), std::optional(today));
        QQuickItem* field = scene.item(QStringLiteral("contact.date.birthday"));
        QTRY_VERIFY(field->isVisible());
        QVERIFY(scene.layoutSettled());
        QQuickItem* error = scene.item(QStringLiteral("contact.date.error.birthday"));
        QVERIFY(error != nullptr && !error->isVisible());
        // The stored value is read as a UTC day, the same way the field shows it, so the expected
        // text does not shift with the viewer's time zone.
        const QString todayText = utcDay(today).toString(Qt::ISODate);

        // Clicking gives the field focus, and selecting everything makes the first digit replace
        // the old day. Only digits are typed: "20260230" appears as 2026-02-30, so the dashes come
        // from the field.
        const auto typeOver = [&](const QString& digits) {
            QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(field));
            QTRY_VERIFY(field->hasActiveFocus());
            QTest::keyClick(scene.window(), Qt::Key_A, Qt::ControlModifier);
            typeText(scene.window(), digits);
        };
        // A day the calendar does not have, then a partial one: each refused with a message,
        // the stored day unchanged, the field back at it once left.
        struct Refused {
            QString digits;
            QString message;
        };
        for (const Refused& c :
             {Refused{QStringLiteral("20260230"),
                      QStringLiteral("2026-02-30 is not a date on the calendar.")},
              Refused{QStringLiteral("202602"),
                      QStringLiteral("Enter the whole date as YYYY-MM-DD.")}}) {
            typeOver(c.digits);
            // Leaving the field is what brings up the message for an entry that cannot be stored.
            // February 2026 has 28 days, so the first text is complete but not real; the second
            // stops after the month.
            QTest::keyClick(scene.window(), Qt::Key_Tab);
            QTRY_VERIFY2(error->isVisible(), qPrintable(c.digits));
            QCOMPARE(textOf(error), c.message);
            QCOMPARE(textOf(field), todayText);
            QCOMPARE(storedBirthday(), std::optional(today));
        }
        QVERIFY(scene.shoot(QStringLiteral("contact-editor-date-refused")));

        // The picker opens on the stored day; a day picked there is stored at once.
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(scene.item(QStringLiteral("contact.date.pick.birthday"))));
        // A popup is a QObject outside the item tree, so it is looked up from the window and not
        // through scene.item().
        QObject* picker =
            scene.window()->findChild<QObject*>(QStringLiteral("contact.date.picker.birthday"));
        QVERIFY(picker != nullptr);
        QTRY_VERIFY(picker->property("opened").toBool());
        // Takes a neighbour of today within the same month, so its cell is on the page the picker
        // opens with: on the 1st it is the 2nd, on the 17th the 16th.
        const QDate pickedDay = utcDay(today).addDays(utcDay(today).day() == 1 ? 1 : -1);
        // Month and day are written without leading zeros, as in "picker.day.2026-3-5", unlike the
        // ISO text in the field.
        const QString dayName = QStringLiteral("picker.day.%1-%2-%3")
                                    .arg(pickedDay.year())
                                    .arg(pickedDay.month())
                                    .arg(pickedDay.day());
        QQuickItem* dayCell = nullptr;
        // The cell may not exist until the picker has laid out its month, so the lookup is
        // repeated on each try and the last result is kept for the click.
        QTRY_VERIFY((dayCell = scene.item(dayName)) != nullptr && dayCell->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("contact-editor-date-picker")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(dayCell));
        QTRY_COMPARE(storedBirthday(), std::optional(noonUtc(pickedDay)));
        QTRY_VERIFY(!picker->property("opened").toBool());
        QCOMPARE(textOf(field), pickedDay.toString(Qt::ISODate));

        // A whole day typed and the pane closed at once: stored.
        typeOver(QStringLiteral("19900517"));
        QTRY_VERIFY(!error->isVisible());
        // No key follows the last digit, and the pane goes at once. The day reaches storage only
        // if the eighth digit or the teardown commits it.
        scene.item(QStringLiteral("host"))->setProperty("active", false);
        QTRY_COMPARE(storedBirthday(), std::optional(noonUtc(QDate(1990, 5, 17))));
    }

    // The optional date row: Add stores noon UTC of today's date, the clear button unsets it,
    // and a set date shows its UTC day whatever the viewer's zone.
    void optionalDateRow() {
        UiScene scene;
        installAppControllers(scene.engine());
        installContactEditor(scene.engine());
        // NaN stands for "no date". The row does not keep the value itself: `edited` writes to the
        // window and the binding brings it back, so without that handler a click on Add would
        // change nothing on screen.
        QVERIFY(scene.load(R"(
import QtQuick
import QtQuick.Window
import Corvanta.ContactEditor

Window {
    id: window
    width: 360
    height: 80
    visible: true
    property real stored: NaN
    OptionalDateRow {
        objectName: "row"
        anchors.fill: parent
        label: "Birthday"
        value: window.stored
        onEdited: (v) => window.stored = v
    }
}
)"));
        QQuickItem* add = scene.item(QStringLiteral("date.add"));
        QCOMPARE(textOf(add), QStringLiteral("Add birthday"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(add));
        const double stored = scene.window()->property("stored").toDouble();
        // The day is the viewer's local date, while the stored time is noon UTC on that date. A
        // local 9 March is stored as 9 March 12:00 UTC, whatever the zone.
        const QDate today = QDate::currentDate();
        QCOMPARE(stored,
                 static_cast<double>(QDateTime(today, QTime(12, 0), Qt::UTC).toSecsSinceEpoch()));
        QTRY_VERIFY(scene.item(QStringLiteral("date.day"))->isVisible());
        QVERIFY(!add->isVisible());
        // A day near midnight UTC keeps its UTC date in the text.
        scene.window()->setProperty("stored", 1'700'000'000.0 - 1'700'000'000 % 86400 + 60);
        // 1,700,000,000 % 86,400 is 80,000, so the value just set is 1,699,920,060: one minute
        // past midnight UTC on 14 November 2023. In a zone behind UTC the local date is still the
        // 13th, so converting to local time would show the wrong day.
        QCOMPARE(textOf(scene.item(QStringLiteral("date.day"))),
                 QLocale().toString(QDate(2023, 11, 14), QStringLiteral("MMMM d, yyyy")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(QStringLiteral("date.clear"))));
        QVERIFY(std::isnan(scene.window()->property("stored").toDouble()));
        QTRY_VERIFY(add->isVisible());
    }

    void newContactSheet() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        testing::Account account(dir_->path());
        account.seed(&seedAccount);
        QVERIFY(finished(account.dm->startup()));
        settle(*account.dm);
        QList<Channel> books;
        // Two contact books, so the sheet has a real choice of destination. With at least one
        // present it shows the destination and hides the note about local contacts.
        for (const auto& [id, name] : {std::pair{70, "Personal"}, std::pair{71, "Team"}}) {
            Channel c;
            c.id = idOf(id);
            c.connectionId = idOf(kConnection);
            c.capability = QStringLiteral("contacts");
            c.name = QString::fromLatin1(name);
            c.enabled = true;
            books.push_back(c);
        }
        account.dm->publishChannels(books);
        std::optional<Contact> saved;
        std::optional<ContactCreateTarget> target;
        // The save callback keeps what the sheet hands over and stores nothing, so the checks at
        // the end look at the sheet's own output.
        AddContactSheetModel model(*account.dm, [&](const Contact& c, const auto& t) {
            saved = c;
            target = t;
        });

        UiScene scene;
        installAppControllers(scene.engine());
        installContactEditor(scene.engine());
        scene.setRootProperty(QStringLiteral("addContactModel"), &model);
        QVERIFY(scene.load(kAddScene));
        QTRY_VERIFY(scene.item(QStringLiteral("contact.add.save")) != nullptr);
        QQuickItem* add = scene.item(QStringLiteral("contact.add.save"));
        QTRY_VERIFY(add->isVisible());
        // An empty contact cannot be saved; a first name alone is enough to enable the button
        // further down.
        QVERIFY(!add->isEnabled());
        QVERIFY(scene.item(QStringLiteral("contact.add.destination"))->isVisible());
        QVERIFY(!scene.item(QStringLiteral("contact.add.localNote"))->isVisible());
        // The first book is preselected. The label has two parts, with the channel's name in the
        // second.
        QCOMPARE(scene.item(QStringLiteral("contact.add.destination"))
                     ->property("selectedOption")
                     .toMap()[QStringLiteral("label")]
                     .toString(),
                 QStringLiteral("Work \u00B7 Personal"));

        model.setText(QStringLiteral("firstName"), QStringLiteral("Ben"));
        QTRY_VERIFY(add->isEnabled());
        const QString markup =
            QStringLiteral("<i>x</i><img src=http://127.0.0.1:%1/x>").arg(server.serverPort());
        // Markup serves as the invalid address here, so one value tests both the validation and
        // the literal display.
        model.setText(QStringLiteral("emailSecondary"), markup);
        QQuickItem* error = scene.item(QStringLiteral("contact.add.error.emailSecondary"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(textOf(error), QStringLiteral("Enter a valid email address."));
        // One invalid field blocks saving although the name is filled in. Emptying it lifts the
        // block, since a second address is optional.
        QVERIFY(!add->isEnabled());
        QCOMPARE(textOf(scene.item(QStringLiteral("contact.add.emailSecondary"))), markup);
        QVERIFY(scene.shoot(QStringLiteral("contact-new-sheet")));
        QVERIFY(!server.waitForNewConnection(300));

        model.setText(QStringLiteral("emailSecondary"), QString());
        QTRY_VERIFY(!error->isVisible());
        QTRY_VERIFY(add->isEnabled());

        // The dates are picked, never typed: Add birthday sets today, the picker another day of
        // this month; the anniversary stays unset.
        QVERIFY(scene.item(QStringLiteral("contact.add.anniversary.add"))->isVisible());
        QQuickItem* addBirthday = scene.item(QStringLiteral("contact.add.birthday.add"));
        QVERIFY(addBirthday != nullptr && addBirthday->isVisible());
        // The sheet is shorter than its content, and a click needs the button inside the window.
        // The layout has to settle after scrolling, or the click would aim at the old position.
        scrollIntoView(addBirthday);
        QVERIFY(scene.layoutSettled());
        QCOMPARE(textOf(addBirthday), QStringLiteral("Add birthday"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(addBirthday));
        QQuickItem* day = scene.item(QStringLiteral("contact.add.birthday.day"));
        QTRY_VERIFY(day->isVisible());
        QVERIFY(scene.layoutSettled());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(day));
        // The first of the month exists in every month and is on the page that opens, so no paging
        // is needed.
        const QDate first(QDate::currentDate().year(), QDate::currentDate().month(), 1);
        const QString dayName =
            QStringLiteral("picker.day.%1-%2-1").arg(first.year()).arg(first.month());
        QTRY_VERIFY(scene.item(dayName) != nullptr && scene.item(dayName)->isVisible());
        QVERIFY(scene.layoutSettled());
        QVERIFY(scene.shoot(QStringLiteral("contact-new-sheet-picker")));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item(dayName)));
        // The sheet shows the day in the viewer's locale, so the expected text is built with
        // QLocale and not written out.
        QTRY_COMPARE(textOf(day), QLocale().toString(first, QStringLiteral("MMMM d, yyyy")));

        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(add));
        QTRY_VERIFY(saved.has_value());
        QCOMPARE(saved->firstName, std::optional<QString>(QStringLiteral("Ben")));
        QCOMPARE(saved->birthday, std::optional(noonUtc(first)));
        QVERIFY(!saved->anniversary.has_value());
        // The target names the preselected book, id 70, because the choice was never changed.
        QCOMPARE(describe(target), QStringLiteral("channel(") + uuidUpper(idOf(70)) + u')');
        QTRY_VERIFY(scene.window()->property("closed").toBool());
    }

    void duplicateReview() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString markup =
            QStringLiteral("<b>Ann</b><img src=http://127.0.0.1:%1/x>").arg(server.serverPort());
        const Contact a =
            named("1a000000-0000-4000-8000-000000000001", markup, "Lee", "ann@example.org");
        // Differs from the first address only in case, so finding this pair depends on comparing
        // addresses without regard to case.
        const Contact b =
            named("1b000000-0000-4000-8000-000000000002", markup, "Lee", "ANN@example.org");
        const Contact c = named("1c000000-0000-4000-8000-000000000003", markup, "Lee");
        // Three contacts give two groups: the first two by address, and all three by name. The
        // third has no address, so it is in the name group alone.
        const QVariantList groups = duplicateGroupsForQml(QList<Contact>{a, b, c});
        QCOMPARE(groups.size(), 2);
        FakeContactsScreen screen;

        UiScene scene;
        installAppControllers(scene.engine());
        installContactEditor(scene.engine());
        scene.setRootProperty(QStringLiteral("duplicatesScreen"), &screen);
        QVERIFY(scene.load(kDuplicatesScene));

        // No groups: the scanning placeholder, then the nothing-found one.
        screen.set({}, true, false);
        QTRY_VERIFY(scene.item(QStringLiteral("contacts.duplicates.loading")) != nullptr);
        // The small indicator belongs to a list that is already on screen. During a first scan the
        // large placeholder stands in its place.
        QVERIFY(!scene.item(QStringLiteral("contacts.duplicates.checking"))->isVisible());
        screen.set({}, false, false);
        QTRY_VERIFY(scene.item(QStringLiteral("contacts.duplicates.empty")) != nullptr);
        QVERIFY(scene.item(QStringLiteral("contacts.duplicates.empty"))->isVisible());
        QVERIFY(scene.shoot(QStringLiteral("contact-duplicates-empty")));

        // Groups while a rescan runs: the list stays, with the small indicator.
        screen.set(groups, true, false);
        QTRY_VERIFY(scene.item(QStringLiteral("contacts.duplicates.checking"))->isVisible());
        QCOMPARE(textOf(scene.item(QStringLiteral("contacts.duplicates.count"))),
                 QStringLiteral("2 groups need review"));
        // The name group of three offers the first with each later one.
        const QString nameGroup = groups[1].toMap()[QStringLiteral("id")].toString();
        QQuickItem* section = scene.item(QStringLiteral("contacts.duplicates.group.") + nameGroup);
        QVERIFY(section != nullptr);
        QStringList pairRows;
        for (QQuickItem* item : UiScene::allItemsIn(section)) {
            if (item->objectName().startsWith(u"contacts.duplicates.pair.")) {
                // "contacts.duplicates.pair." is 25 characters long, so what remains is the pair's
                // key.
                pairRows << item->objectName().mid(25);
            }
        }
        // For a, b and c the rows are a-b and a-c; b-c is not offered. The list compare fixes
        // their order too.
        QCOMPARE(pairRows, (QStringList{duplicatePairKey(a, b), duplicatePairKey(a, c)}));
        bool literal = false;
        for (QQuickItem* item : UiScene::allItemsIn(section)) {
            if (item->property("text").toString() == markup + QStringLiteral(" Lee")) {
                literal = true;
                QCOMPARE(item->property("textFormat").toInt(), 0);
            }
        }
        // The format check runs only for items whose text matches, so this flag makes sure that at
        // least one was found.
        QVERIFY(literal);
        QTRY_VERIFY2(scene.itemsOutsideTheirParents().isEmpty(),
                     qPrintable(scene.itemsOutsideTheirParents().join(QStringLiteral("; "))));
        QVERIFY(scene.shoot(QStringLiteral("contact-duplicates")));

        // Review: the screen orders the pair, the merge sheet's choices go back to it.
        QQuickItem* review = scene.item(QStringLiteral("contacts.duplicates.review"));
        QVERIFY(review->isEnabled());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(review));
        QTRY_COMPARE(screen.calls.size(), 1);
        QCOMPARE(screen.calls[0], QStringLiteral("order 1A000000 1B000000"));
        QObject* sheet = scene.item(QStringLiteral("sheet"));
        const QVariantMap request = sheet->property("reviewRequest").toMap();
        // The fake answers with the pair swapped, so the second contact has become the primary
        // one. The key is still that of the pair as it was listed.
        QCOMPARE(request[QStringLiteral("primaryId")].toString(), uuidUpper(b.id));
        QCOMPARE(request[QStringLiteral("key")].toString(), duplicatePairKey(a, b));
        QQuickItem* mergeSheet = scene.item(QStringLiteral("fakeMergeSheet"));
        QVERIFY(mergeSheet != nullptr);
        QCOMPARE(mergeSheet->property("primaryId").toString(), uuidUpper(b.id));
        // The merge sheet sits centred over the review.
        const QQuickItem* reviewSheet = scene.item(QStringLiteral("sheet"));
        QCOMPARE(
            mergeSheet->mapToScene(QPointF(mergeSheet->width() / 2, mergeSheet->height() / 2)),
            reviewSheet->mapToScene(QPointF(reviewSheet->width() / 2, reviewSheet->height() / 2)));
        // The signal's `var` parameter arrives in C++ as a QVariant, so the map is wrapped in one;
        // invokeMethod would not find the signal with a QVariantMap argument.
        const QVariant choices =
            QVariantMap{{QStringLiteral("company"), QStringLiteral("primary")}};
        QVERIFY(QMetaObject::invokeMethod(mergeSheet, "merged", Q_ARG(QVariant, choices)));
        QTRY_COMPARE(screen.calls.size(), 2);
        QCOMPARE(screen.calls[1], QStringLiteral("merge 1B000000 1A000000 company"));
        // Handing over the choices ends the request. A cleared QML value can reach C++ as an
        // invalid or as a null variant, and either counts as cleared.
        QVERIFY(!sheet->property("reviewRequest").isValid() ||
                sheet->property("reviewRequest").isNull());

        // While a merge is written every review button is disabled.
        screen.set(groups, false, true);
        QTRY_VERIFY(!scene.item(QStringLiteral("contacts.duplicates.review"))->isEnabled());
        QTest::mouseClick(
            scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(scene.item(QStringLiteral("contacts.duplicates.done"))));
        // Done still works while a merge is being written; only the review buttons are held back.
        QTRY_COMPARE(screen.calls.last(), QStringLiteral("close"));
        QVERIFY(!server.waitForNewConnection(100));
    }
};

// Provides main() with an application object for the scenes. The moc include after it is needed
// because both Q_OBJECT classes are defined in a .cpp file.
QTEST_MAIN(ContactEditorSceneTest)
#include "contact_editor_scene_test.moc"
