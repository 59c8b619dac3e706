// Journey 8, search: with Demo Mail connected and its seeded mailbox in the inbox, the user
// presses every key of the README's tour (key_tour.hpp), narrows the inbox to the conversations
// about one topic, clears the search, then finds a conversation from the command palette, opened
// from the View menu, and opens it. Then a note to oneself about a trip comes back into the inbox;
// the user closes the window and leaves the computer, which the desktop tells the application as
// it would any other (its window off screen, no input), and the search index's upkeep embeds the
// newest mail with the published sentence-embedding model (the build's kept copy in the
// application's model folder); back, the inbox's keyword search finds nothing for words the note
// does not hold, and the palette finds the note by meaning.

#include <QAction>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <set>

#include "journey_steps.hpp"
#include "journey_support.hpp"
#include "key_tour.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

// Topics of the seeded conversations (the demo provider's seed).
const QString kInboxTopic = QStringLiteral("roadmap");
const QString kPaletteTopic = QStringLiteral("Vendor contract renewal");

// The note to oneself, and what the user later types to find it: no word of it is in the note.
// The seed's conversations tell of none of it (they do tell of a trip to Lisbon, which would
// outrank a note about one).
const QString kNoteSubject = QStringLiteral("Piano lessons for the kids start in March");
const QString kNoteBody =
    QStringLiteral("The tutor comes on Tuesday afternoons and the first hour is free.");
const QString kMeaningQuery = QStringLiteral("music classes children");

// Whether the application's own database holds vectors of the note (read-only, beside the
// running application: the journey runs it in this process, so its data folder is ours too).
bool noteIsEmbedded() {
    const QDir folder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                      QStringLiteral("/Data"));
    for (const QString& name : folder.entryList({QStringLiteral("*.sqlite")}, QDir::Files)) {
        const QStringList count = readColumn(
            folder.filePath(name),
            QStringLiteral("SELECT COUNT(*) FROM embedding e JOIN message m ON m.id = e.entity_id "
                           "WHERE e.entity_type = 'message' AND m.title = ?1"),
            {kNoteSubject});
        if (!count.isEmpty() && count.first().toInt() > 0) {
            return true;
        }
    }
    return false;
}

// The words of a text, lower-cased: its runs of letters and digits.
std::set<QString> wordsOf(const QString& text) {
    std::set<QString> out;
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    for (auto it = word.globalMatch(text.toLower()); it.hasNext();) {
        out.insert(it.next().captured());
    }
    return out;
}

// The palette's message results, top first.
QList<QQuickItem*> paletteMessageResults() {
    QQuickItem* group = findItem(QStringLiteral("palette.group.Messages"));
    QList<QQuickItem*> rows;
    if (group == nullptr) {
        return rows;
    }
    for (QQuickItem* row : findItemsStartingWith(QStringLiteral("palette.result."))) {
        for (QQuickItem* up = row->parentItem(); up != nullptr; up = up->parentItem()) {
            if (up == group) {
                rows << row;
                break;
            }
        }
    }
    std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF(0, 0)).y() < b->mapToScene(QPointF(0, 0)).y();
    });
    return rows;
}

QString shownTexts(const QList<QQuickItem*>& rows) {
    QStringList out;
    for (QQuickItem* row : rows) {
        out << textsShown(row).join(u' ');
    }
    return out.isEmpty() ? QStringLiteral("nothing") : out.join(QStringLiteral(" | "));
}

QStringList inboxTitles() {
    QStringList titles;
    for (QQuickItem* row : findItems(QStringLiteral("inbox.row"))) {
        titles << row->property("title").toString();
    }
    return titles;
}

// Every row shown is about `topic`, and there is at least one.
bool onlyAbout(const QString& topic) {
    const QStringList titles = inboxTitles();
    if (titles.isEmpty()) {
        return false;
    }
    for (const QString& title : titles) {
        if (!title.contains(topic, Qt::CaseInsensitive)) {
            return false;
        }
    }
    return true;
}

}  // namespace

class SearchJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;
    KeyTour tour_{journey_};
    QStringList before_;
    // The log's length when the note was sent.
    qsizetype noteMark_ = 0;

  private slots:
    void initTestCase() {
        // The note comes back as new mail once the provider files it: the cloud's test control
        // tells the application to poll then.
        const auto started = journey_.cloud().start({QStringLiteral("--test-control")});
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() {
        journey_.quitApplication();
        journey_.cloud().stop();
    }

    void setsUpTheAccountWithDemoMail() {
        journey_.setUpAccount(QStringLiteral("Aiko"), QStringLiteral("Brandt"), true);
    }

    void theInboxFills() {
        journey_.openWorkspace(true);
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.openInboxAfterFirstSync(before_);
    }

    void pressesTheTourKeys_data() { KeyTour::addRows(); }
    void pressesTheTourKeys() { tour_.press(); }

    void searchesTheInbox() {
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("sidebar.inbox")), &why), why);
        QQuickItem* search = waitForItem(QStringLiteral("inbox.search"));
        JOURNEY_VERIFY(search != nullptr, QStringLiteral("the inbox has no search field"));
        JOURNEY_VERIFY(typeInto(search, kInboxTopic, &why), why);
        JOURNEY_WAIT(onlyAbout(kInboxTopic),
                     QStringLiteral("searching for \"%1\" shows: %2")
                         .arg(kInboxTopic, inboxTitles().join(QStringLiteral(" | "))));
    }

    void clearsTheSearch() {
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("inbox.search.clear")), &why), why);
        JOURNEY_WAIT(
            textOf(findItem(QStringLiteral("inbox.search"))).isEmpty() && !onlyAbout(kInboxTopic),
            QStringLiteral("clearing the search leaves: %1")
                .arg(inboxTitles().join(QStringLiteral(" | "))));
    }

    // The conversation looked for is older mail, which the mailbox's first sync brings in after
    // the newest: a person looks for it once the status line says that everything has synced
    // (the palette searches the text typed once, and lists what was stored then).
    void findsAConversationFromThePalette() {
        QString why;
        JOURNEY_VERIFY(waitUntilTheStatusLineSaysSynced(&why), why);
        openPaletteFromMenu();
        if (QTest::currentTestFailed()) {
            return;
        }
        QQuickItem* field = findItem(QStringLiteral("palette.field"));
        JOURNEY_VERIFY(typeInto(field, kPaletteTopic, &why), why);
        QQuickItem* result = nullptr;
        JOURNEY_WAIT(
            [&] {
                for (QQuickItem* row : findItemsStartingWith(QStringLiteral("palette.result."))) {
                    if (textsShown(row).join(u' ').contains(kPaletteTopic)) {
                        result = row;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("the palette finds no conversation about \"%1\"").arg(kPaletteTopic));
        JOURNEY_VERIFY(click(result, &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("palette.panel")) == nullptr,
                     QStringLiteral("the palette stays after choosing a result"));
        JOURNEY_WAIT(
            textOf(findItem(QStringLiteral("thread.header.subject"))).contains(kPaletteTopic),
            QStringLiteral("choosing the result opens \"%1\"")
                .arg(textOf(findItem(QStringLiteral("thread.header.subject")))));
    }

    // A note to oneself, sent from a new message as any other; the provider files it in the
    // inbox too, where the next poll brings it.
    void sendsANoteToOneselfAboutATrip() {
        QString why;
        noteMark_ = logMark();
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("inbox.compose")), &why), why);
        QQuickItem* to = waitForItem(QStringLiteral("compose.to.field"));
        JOURNEY_VERIFY(to != nullptr, QStringLiteral("composing opens no message"));
        JOURNEY_VERIFY(typeInto(to, journey_.cloud().account(), &why), why);
        JOURNEY_VERIFY(typeInto(findItem(QStringLiteral("compose.subject")), kNoteSubject, &why),
                       why);
        JOURNEY_VERIFY(typeInto(findItem(QStringLiteral("compose.body")), kNoteBody, &why), why);
        QQuickItem* send = findItem(QStringLiteral("compose.send"));
        JOURNEY_WAIT(send != nullptr && send->isEnabled(), QStringLiteral("Send stays disabled"));
        JOURNEY_VERIFY(click(send, &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("compose.subject")) == nullptr,
                     QStringLiteral("the message stays open after Send"));
        const auto filed = [this] {
            return providerMessagesWithLabel(journey_.cloud().demoProviderFile(), kNoteSubject,
                                             QStringLiteral("INBOX")) > 0;
        };
        JOURNEY_VERIFY(waitUntil(filed, 60000),
                       QStringLiteral("the provider's inbox holds no \"%1\"").arg(kNoteSubject));
        const auto told = journey_.cloud().pollNow();
        JOURNEY_VERIFY(told && *told > 0,
                       told ? QStringLiteral("no device heard the poll") : told.error());
        JOURNEY_VERIFY(waitUntil([] { return inboxTitles().contains(kNoteSubject); }, 120000),
                       QStringLiteral("the note does not come back into the inbox; it shows: %1")
                           .arg(inboxTitles().join(QStringLiteral(" | "))));
    }

    // The user closes the window and leaves the computer for a while: the index's upkeep hears
    // from the desktop that the user is away and embeds the newest mail, the note among it, with
    // the model the application found in its folder. Then the user opens the window again.
    void stepsAwayWhileTheMailIsEmbedded() {
        QQuickWindow* window = journey_.app()->window(kMain);
        JOURNEY_VERIFY(window != nullptr, QStringLiteral("no main window"));
        const qsizetype mark = logMark();
        window->close();
        JOURNEY_WAIT(!journey_.isWindowShown(kMain),
                     QStringLiteral("the main window stays after closing"));
        static const QRegularExpression away(
            QStringLiteral("\\[SearchService\\] The user is away: embedding on \\d+ threads?$"));
        const auto said = [](qsizetype since, const QRegularExpression& line) {
            const QStringList lines = logLinesSince(since);
            return std::any_of(lines.cbegin(), lines.cend(),
                               [&line](const QString& l) { return line.match(l).hasMatch(); });
        };
        // The upkeep asks at its next turn, within 15 seconds.
        const bool heard = waitUntil([&] { return said(mark, away); }, 60000);
        // The newest mail is embedded first: the note's own vectors are what the next step needs,
        // not the whole mailbox's (which on two cores of the sanitizer build takes minutes).
        const bool embedded = heard && waitUntil([] { return noteIsEmbedded(); }, 180000);
        const QStringList told = logLinesSince(noteMark_).filter(QStringLiteral("[SearchService]"));
        const QString log =
            told.isEmpty() ? QStringLiteral("nothing") : told.join(QStringLiteral(" | "));
        JOURNEY_VERIFY(heard, QStringLiteral("the search's upkeep never heard that the user was "
                                             "away; it said: %1")
                                  .arg(log));
        JOURNEY_VERIFY(
            embedded,
            QStringLiteral("the newest mail was not embedded; the search service said: %1")
                .arg(log));
        // Back at the computer: the window again from the tray.
        QAction* open = AppJourney::trayMenuAction(QStringLiteral("Open Corvanta"));
        JOURNEY_VERIFY(open != nullptr, QStringLiteral("the tray menu has no Open Corvanta"));
        open->trigger();
        JOURNEY_WAIT(journey_.isWindowShown(kMain),
                     QStringLiteral("the main window does not come back from the tray"));
    }

    // Back: the words typed share none with the note, so the inbox's keyword search shows no
    // message; the palette's search, keyword and meaning fused, shows the note among the
    // messages it finds by meaning and opens it.
    void findsTheNoteByMeaning() {
        QString why;
        std::set<QString> shared;
        const std::set<QString> query = wordsOf(kMeaningQuery);
        const std::set<QString> note = wordsOf(kNoteSubject + u' ' + kNoteBody);
        std::set_intersection(query.cbegin(), query.cend(), note.cbegin(), note.cend(),
                              std::inserter(shared, shared.begin()));
        QVERIFY2(shared.empty(), "the query shares a word with the note");

        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("sidebar.inbox")), &why), why);
        QQuickItem* search = waitForItem(QStringLiteral("inbox.search"));
        JOURNEY_VERIFY(typeInto(search, kMeaningQuery, &why), why);
        JOURNEY_WAIT(isTextShown(QStringLiteral("No messages match your search.")),
                     QStringLiteral("the inbox's keyword search for \"%1\" shows: %2")
                         .arg(kMeaningQuery, inboxTitles().join(QStringLiteral(" | "))));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("inbox.search.clear")), &why), why);
        JOURNEY_WAIT(!inboxTitles().isEmpty(),
                     QStringLiteral("clearing the search leaves the inbox empty"));

        openPaletteFromMenu();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(typeInto(findItem(QStringLiteral("palette.field")), kMeaningQuery, &why),
                       why);
        const auto theNote = []() -> QQuickItem* {
            for (QQuickItem* row : paletteMessageResults()) {
                if (textsShown(row).join(u' ').contains(kNoteSubject)) {
                    return row;
                }
            }
            return nullptr;
        };
        JOURNEY_WAIT(theNote() != nullptr,
                     QStringLiteral("the palette's messages for \"%1\" do not hold the note: %2")
                         .arg(kMeaningQuery, shownTexts(paletteMessageResults())));
        // The mail that only resembles the query is left out: the note is the one message shown.
        JOURNEY_WAIT(paletteMessageResults().size() == 1,
                     QStringLiteral("the palette shows mail unrelated to \"%1\": %2")
                         .arg(kMeaningQuery, shownTexts(paletteMessageResults())));
        // The picture of what the person sees, kept with the run's other pictures.
        (void)captureWindows(QStringLiteral("found-by-meaning"));
        JOURNEY_VERIFY(click(theNote(), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("palette.panel")) == nullptr,
                     QStringLiteral("the palette stays after choosing the note"));
        JOURNEY_WAIT(
            textOf(findItem(QStringLiteral("thread.header.subject"))).contains(kNoteSubject),
            QStringLiteral("choosing the note opens \"%1\"")
                .arg(textOf(findItem(QStringLiteral("thread.header.subject")))));
    }
};

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("search"),
                             [](int c, char** v, const QString&) {
                                 SearchJourney journey;
                                 return QTest::qExec(&journey, c, v);
                             });
}

#include "search_journey.moc"
