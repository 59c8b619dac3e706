// Journey 4, a new message: with Demo Mail connected, the user starts a message from the inbox,
// picks the recipient from the suggestions its first letters bring, attaches a file, saves the
// draft (the demo provider then holds it), discards another and sends a third; then finds what
// they sent and the draft from the messages screen.

#include <algorithm>

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include "journey_steps.hpp"
#include "journey_support.hpp"
#include "mailbox_state.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

const QString kSubject = QStringLiteral("Notes from the fern workshop");
const QString kBody = QStringLiteral("The notes are attached.");
const QString kAttachment = QStringLiteral("workshop-notes.txt");
const QString kSentSubject = QStringLiteral("Fern workshop venue");

// How many drafts the demo provider holds whose message has this subject (and, when
// `attachment` is given, a part of that file name); -1 when its state file cannot be read.
int providerDrafts(const QString& file, const QString& subject, const QString& attachment = {}) {
    const QStringList count = readColumn(
        file,
        QStringLiteral(
            "SELECT COUNT(*) FROM draft d JOIN message m ON m.id = d.message_id WHERE "
            "EXISTS (SELECT 1 FROM json_each(json_extract(m.doc, '$.payload.headers')) h "
            "        WHERE json_extract(h.value, '$.name') = 'Subject' "
            "          AND json_extract(h.value, '$.value') = ?1) "
            "AND (?2 IS NULL OR EXISTS (SELECT 1 FROM json_tree(m.doc, '$.payload') p "
            "                           WHERE p.key = 'filename' AND p.atom = ?2))"),
        {subject, attachment.isEmpty() ? QString() : attachment});
    return count.isEmpty() ? -1 : count.front().toInt();
}

// The file dialog the window opened: the Qt Quick dialog object shown, or null.
QObject* shownFileDialog() {
    for (QQuickWindow* window : shownWindows()) {
        for (QObject* object : window->findChildren<QObject*>()) {
            if (QByteArray(object->metaObject()->className()) == "QQuickFileDialog" &&
                object->property("visible").toBool()) {
                return object;
            }
        }
        if (window->contentItem() != nullptr) {
            for (QObject* object : window->contentItem()->findChildren<QObject*>()) {
                if (QByteArray(object->metaObject()->className()) == "QQuickFileDialog" &&
                    object->property("visible").toBool()) {
                    return object;
                }
            }
        }
    }
    return nullptr;
}

}  // namespace

class ComposeJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;
    QString recipient_;

    [[nodiscard]] QString providerState() { return journey_.cloud().demoProviderFile(); }

    // What the provider's mailbox holds, once the person's writes so far have reached it (and the
    // syncs asked for have run).
    void readSettledMailbox(MailboxState& state) {
        JOURNEY_VERIFY(waitUntil(queueIsIdle, kFirstSyncTimeoutMs),
                       QStringLiteral("the person's writes and the syncs stay queued"));
        state = readMailboxState(providerState());
        JOURNEY_VERIFY(state.readable, QStringLiteral("the provider's state cannot be read"));
    }
    // The step changed the mailbox by exactly one new message under `label` with this subject
    // (`label` empty: by nothing at all), and nothing else.
    void changedTheMailboxBy(const MailboxState& before, const QString& label,
                             const QString& subject) {
        MailboxState after;
        readSettledMailbox(after);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QList<MailboxChange> changes = mailboxChanges(before, after);
        QStringList described;
        for (const MailboxChange& c : changes) {
            described << describe(c);
        }
        const bool expected =
            label.isEmpty()
                ? changes.isEmpty()
                : changes.size() == 1 && changes.front().kind == MailboxChange::Kind::added &&
                      changes.front().labels == QStringList{label} &&
                      providerMessagesWithLabel(providerState(), subject, label) == 1;
        JOURNEY_VERIFY(expected,
                       QStringLiteral("the provider's mailbox changed by: %1")
                           .arg(described.isEmpty() ? QStringLiteral("nothing")
                                                    : described.join(QStringLiteral("; "))));
    }

  private slots:
    void initTestCase() {
        const auto started = journey_.cloud().start();
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() {
        journey_.quitApplication();
        journey_.cloud().stop();
    }

    void setsUpTheAccountWithDemoMail() {
        journey_.setUpAccount(QStringLiteral("Jonas"), QStringLiteral("Ekberg"), true);
    }

    void theInboxFills() {
        QStringList texts;
        journey_.openWorkspace(true);
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.openInboxAfterFirstSync(texts);
    }

    // Someone to write to, among the contacts.
    void addsAContactToWriteTo() {
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Contacts")), &why), why);
        QQuickItem* empty = waitForItem(QStringLiteral("contacts.empty"));
        JOURNEY_VERIFY(empty != nullptr, QStringLiteral("the contacts do not say there are none"));
        JOURNEY_VERIFY(click(findItemIn(empty, QStringLiteral("state.empty.action")), &why), why);
        const struct {
            const char* field;
            QString text;
        } fields[] = {{"firstName", QStringLiteral("Hedda")},
                      {"lastName", QStringLiteral("Lindqvist")},
                      {"email", QStringLiteral("hedda.lindqvist@example.test")}};
        for (const auto& [field, text] : fields) {
            QQuickItem* input =
                waitForItem(QStringLiteral("contact.add.") + QString::fromLatin1(field));
            JOURNEY_VERIFY(
                scrollIntoView(input),
                QStringLiteral("the %1 field is out of reach").arg(QLatin1String(field)));
            JOURNEY_VERIFY(typeInto(input, text, &why), why);
        }
        JOURNEY_VERIFY(click(findItem(QStringLiteral("contact.add.save")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("contact.add.firstName")) == nullptr,
                     QStringLiteral("the new-contact sheet stays"));
        recipient_ = QStringLiteral("Hedda Lindqvist");
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Workspace")), &why), why);
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("sidebar.inbox")), &why), why);
    }

    void picksTheRecipientFromTheSuggestions() {
        QString why;
        // The inbox comes back from the contacts screen: its compose button once it is shown.
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("inbox.compose")), &why), why);
        QQuickItem* to = waitForItem(QStringLiteral("compose.to.field"));
        JOURNEY_VERIFY(to != nullptr, QStringLiteral("composing opens no message"));
        JOURNEY_VERIFY(typeInto(to, recipient_.left(3), &why), why);
        QQuickItem* suggestion = nullptr;
        JOURNEY_WAIT(
            [&] {
                for (QQuickItem* item :
                     findItemsStartingWith(QStringLiteral("compose.recipientSuggestion."))) {
                    if (textOf(findItemIn(item, QStringLiteral("compose.recipientSuggestion.name")))
                            .startsWith(recipient_.section(u' ', 0, 0))) {
                        suggestion = item;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("typing \"%1\" suggests no \"%2\"").arg(recipient_.left(3), recipient_));
        JOURNEY_VERIFY(click(suggestion, &why), why);
        JOURNEY_WAIT(textOf(findItem(QStringLiteral("compose.to.field")))
                         .contains(QStringLiteral("hedda.lindqvist@example.test")),
                     QStringLiteral("the recipient field shows \"%1\", not the chosen contact")
                         .arg(textOf(findItem(QStringLiteral("compose.to.field")))));
        JOURNEY_VERIFY(typeInto(findItem(QStringLiteral("compose.subject")), kSubject, &why), why);
        JOURNEY_VERIFY(typeInto(findItem(QStringLiteral("compose.body")), kBody, &why), why);
    }

    void attachesAFile() {
        QString why;
        // The file in a folder of its own, so that the dialog lists it without scrolling.
        const QString folder = folders().root + QStringLiteral("/workshop");
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + u'/' + kAttachment);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Repotting: one size up, fresh soil.\n");
        file.close();
        JOURNEY_VERIFY(click(findItem(QStringLiteral("compose.attach")), &why), why);
        QObject* dialog = nullptr;
        JOURNEY_WAIT((dialog = shownFileDialog()) != nullptr,
                     QStringLiteral("attaching opens no file dialog"));
        // The person goes to the folder (Ctrl+L makes the dialog's path editable; the folder
        // typed over it, and Return), picks the file in the dialog and opens it.
        QQuickItem* bar = nullptr;
        JOURNEY_WAIT(
            [&] {
                for (QQuickItem* item : findItemsStartingWith(QString())) {
                    if (item->inherits("QQuickFolderBreadcrumbBar")) {
                        bar = item;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("the file dialog shows no path"));
        QTest::keyClick(bar->window(), Qt::Key_L, Qt::ControlModifier);
        QQuickItem* path = nullptr;
        JOURNEY_WAIT(
            [&] {
                for (QQuickItem* item : bar->findChildren<QQuickItem*>()) {
                    if (item->inherits("QQuickTextField") && isShown(item)) {
                        path = item;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("Ctrl+L makes the file dialog's path no field to type in"));
        JOURNEY_VERIFY(click(path, &why), why);
        JOURNEY_WAIT(path->hasActiveFocus(), QStringLiteral("the path field takes no focus"));
        QTest::keyClick(path->window(), Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : folder) {
            QTest::keyClick(path->window(), c.toLatin1());
        }
        JOURNEY_WAIT(textOf(path) == folder,
                     QStringLiteral("the path field shows \"%1\"").arg(textOf(path)));
        QTest::keyClick(path->window(), Qt::Key_Return);
        JOURNEY_WAIT(dialog->property("currentFolder").toUrl() == QUrl::fromLocalFile(folder),
                     QStringLiteral("typing the folder leaves the dialog in %1")
                         .arg(dialog->property("currentFolder").toUrl().toString()));
        QQuickItem* entry = nullptr;
        JOURNEY_WAIT(
            [&] {
                for (QQuickItem* item : findItemsStartingWith(QString())) {
                    if (textOf(item) == kAttachment) {
                        entry = item;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("the file dialog does not list the file"));
        JOURNEY_VERIFY(click(entry, &why), why);
        QQuickItem* open = nullptr;
        JOURNEY_WAIT(
            [&] {
                for (QQuickItem* item : findItemsStartingWith(QString())) {
                    if (textOf(item) == QLatin1String("Open") && item->isEnabled() &&
                        item->inherits("QQuickAbstractButton")) {
                        open = item;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("the file dialog offers no Open"));
        JOURNEY_VERIFY(click(open, &why), why);
        JOURNEY_WAIT(
            textsShown(findItem(QStringLiteral("compose.attachments"))).contains(kAttachment),
            QStringLiteral("the message shows no attachment"));
    }

    void savesTheDraftToTheProvider() {
        QString why;
        JOURNEY_VERIFY(providerDrafts(providerState(), kSubject) == 0,
                       QStringLiteral("the provider has the draft before it was saved"));
        MailboxState before;
        readSettledMailbox(before);
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(click(findItem(QStringLiteral("compose.saveDraft")), &why), why);
        JOURNEY_WAIT(providerDrafts(providerState(), kSubject) == 1,
                     QStringLiteral("the provider holds %1 drafts \"%2\"")
                         .arg(providerDrafts(providerState(), kSubject))
                         .arg(kSubject));
        JOURNEY_VERIFY(providerDrafts(providerState(), kSubject, kAttachment) == 1,
                       QStringLiteral("the provider's draft does not carry %1").arg(kAttachment));
        changedTheMailboxBy(before, QStringLiteral("DRAFT"), kSubject);
    }

    // Saving the draft closes the message; a second one, discarded, leaves nothing behind.
    void discardsAnother() {
        QString why;
        const QString subject = QStringLiteral("Second thoughts");
        JOURNEY_VERIFY(findItem(QStringLiteral("compose.to.field")) == nullptr,
                       QStringLiteral("the saved message stays open"));
        MailboxState before;
        readSettledMailbox(before);
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(click(findItem(QStringLiteral("inbox.compose")), &why), why);
        QQuickItem* field = waitForItem(QStringLiteral("compose.subject"));
        JOURNEY_VERIFY(field != nullptr, QStringLiteral("composing opens no message"));
        JOURNEY_VERIFY(typeInto(field, subject, &why), why);
        JOURNEY_VERIFY(click(findItem(QStringLiteral("compose.close")), &why), why);
        QQuickItem* discard = waitForItem(QStringLiteral("compose.discard"));
        JOURNEY_VERIFY(discard != nullptr, QStringLiteral("closing does not ask to discard"));
        JOURNEY_VERIFY(click(discard, &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("compose.subject")) == nullptr,
                     QStringLiteral("the message stays open after Discard"));
        JOURNEY_VERIFY(providerDrafts(providerState(), subject) == 0,
                       QStringLiteral("the provider holds the discarded message as a draft"));
        JOURNEY_VERIFY(providerDrafts(providerState(), kSubject) == 1,
                       QStringLiteral("the saved draft is gone from the provider"));
        changedTheMailboxBy(before, {}, {});
    }

    // A message sent to the contact: it starts a conversation with nothing in the inbox, which
    // the provider files under Sent alone.
    void sendsAMessage() {
        QString why;
        MailboxState before;
        readSettledMailbox(before);
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("inbox.compose")), &why), why);
        QQuickItem* to = waitForItem(QStringLiteral("compose.to.field"));
        JOURNEY_VERIFY(to != nullptr, QStringLiteral("composing opens no message"));
        JOURNEY_VERIFY(typeInto(to, QStringLiteral("hedda.lindqvist@example.test"), &why), why);
        JOURNEY_VERIFY(typeInto(findItem(QStringLiteral("compose.subject")), kSentSubject, &why),
                       why);
        JOURNEY_VERIFY(typeInto(findItem(QStringLiteral("compose.body")),
                                QStringLiteral("The hall by the greenhouse."), &why),
                       why);
        QQuickItem* send = findItem(QStringLiteral("compose.send"));
        JOURNEY_WAIT(send != nullptr && send->isEnabled(), QStringLiteral("Send stays disabled"));
        JOURNEY_VERIFY(click(send, &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("compose.subject")) == nullptr,
                     QStringLiteral("the message stays open after Send"));
        JOURNEY_VERIFY(waitUntil(
                           [&] {
                               return providerMessagesWithLabel(providerState(), kSentSubject,
                                                                QStringLiteral("SENT")) == 1;
                           },
                           60000),
                       QStringLiteral("the provider's Sent holds no \"%1\"").arg(kSentSubject));
        JOURNEY_VERIFY(
            providerMessagesWithLabel(providerState(), kSentSubject, QStringLiteral("INBOX")) == 0,
            QStringLiteral("the provider files the sent \"%1\" in the inbox").arg(kSentSubject));
        changedTheMailboxBy(before, QStringLiteral("SENT"), kSentSubject);
    }

    // What the user sent and what they drafted, two clicks each: Messages, then the account's
    // Sent or Drafts under it, which lists that label's conversations.
    void reachesSentAndDraftsFromMessages() {
        QString why;
        // The draft saved and the message sent above come back with the syncs the provider's
        // watch asked for: nothing polls the mailbox here before its interval.
        const auto chip = [] { return textOf(findItem(QStringLiteral("inbox.filterChip.title"))); };
        // The account's label of that name on the messages screen, or null.
        const auto labelTile = [](const QString& name) -> QQuickItem* {
            for (QQuickItem* item : findItems(QStringLiteral("home.labels.tile"))) {
                if (textOf(findItemIn(item, QStringLiteral("home.labels.name"))) == name) {
                    return item;
                }
            }
            return nullptr;
        };
        const auto openLabel = [&](const QString& name) {
            JOURNEY_VERIFY(click(waitForItem(QStringLiteral("sidebar.messages")), &why), why);
            JOURNEY_WAIT(
                labelTile(name) != nullptr,
                QStringLiteral("the messages screen offers no \"%1\" under the account: %2")
                    .arg(name, textsShown(findItem(QStringLiteral("home.labels"))).join(u' ')));
            // While the first sync still runs the accounts' unread counts change and the screen
            // shows the account anew: a click the old row did not take is made on the new one.
            JOURNEY_WAIT(
                [&] {
                    if (chip() == name) {
                        return true;
                    }
                    if (QQuickItem* tile = labelTile(name);
                        tile != nullptr && scrollIntoView(tile)) {
                        (void)click(tile);
                    }
                    return chip() == name;
                }(),
                QStringLiteral("choosing \"%1\" shows the list \"%2\"").arg(name, chip()));
        };
        // Every conversation the list holds, shown on screen or further down.
        const auto titles = [] {
            QStringList out;
            QQuickItem* list = findItem(QStringLiteral("inbox.listView"));
            const auto* model = list != nullptr
                                    ? qvariant_cast<QAbstractItemModel*>(list->property("model"))
                                    : nullptr;
            if (model == nullptr) {
                return out;
            }
            const int role = model->roleNames().key("title", -1);
            for (int row = 0; row < model->rowCount(); ++row) {
                out << model->data(model->index(row, 0), role).toString();
            }
            return out;
        };
        // Whether the provider holds a message of the conversation titled so under `label`
        // (the conversation's title is its newest message's subject, a reply's "Re: " or not).
        const auto underLabel = [&](const QString& title, const QString& label) {
            QString root = title;
            while (root.startsWith(QStringLiteral("Re: "))) {
                root = root.mid(4);
            }
            return providerMessagesWithLabel(providerState(), root, label) > 0 ||
                   providerMessagesWithLabel(providerState(), QStringLiteral("Re: ") + root,
                                             label) > 0;
        };
        const auto allUnder = [&](const QString& label) {
            const QStringList shown = titles();
            return std::ranges::all_of(shown,
                                       [&](const QString& t) { return underLabel(t, label); });
        };
        // Sent: the message sent above, though nothing of it is in the inbox, and only
        // conversations the account wrote in, each with a message the provider files under Sent.
        openLabel(QStringLiteral("Sent"));
        if (QTest::currentTestFailed()) {
            return;
        }
        // The sent message reaches the list with the mailbox's next sync, which may take a while
        // (as the provider took to file it above).
        JOURNEY_VERIFY(
            waitUntil(
                [&] { return titles().contains(kSentSubject) && allUnder(QStringLiteral("SENT")); },
                60000),
            QStringLiteral("Sent lists conversations the account did not write in, or "
                           "not \"%1\": %2")
                .arg(kSentSubject, titles().join(QStringLiteral(" | "))));
        // Drafts: the new message's draft saved above, though it started no conversation of the
        // inbox, and only conversations with a draft at the provider.
        openLabel(QStringLiteral("Drafts"));
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(titles().contains(kSubject) && allUnder(QStringLiteral("DRAFT")),
                     QStringLiteral("Drafts lists conversations without a draft, or not \"%1\": %2")
                         .arg(kSubject, titles().join(QStringLiteral(" | "))));
    }
};

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("compose"),
                             [](int c, char** v, const QString&) {
                                 ComposeJourney journey;
                                 return QTest::qExec(&journey, c, v);
                             });
}

#include "compose_journey.moc"
