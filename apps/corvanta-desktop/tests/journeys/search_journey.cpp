// Journey 8, search: with Demo Mail connected and its seeded mailbox in the inbox, the user
// presses every key of the README's tour (key_tour.hpp), narrows the inbox to the conversations
// about one topic, clears the search, then finds a conversation from the command palette, opened
// from the View menu, and opens it.

#include <QTest>

#include "journey_steps.hpp"
#include "journey_support.hpp"
#include "key_tour.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

// Topics of the seeded conversations (the demo provider's seed).
const QString kInboxTopic = QStringLiteral("roadmap");
const QString kPaletteTopic = QStringLiteral("Vendor contract renewal");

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

    void findsAConversationFromThePalette() {
        QString why;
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
};

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("search"),
                             [](int c, char** v, const QString&) {
                                 SearchJourney journey;
                                 return QTest::qExec(&journey, c, v);
                             });
}

#include "search_journey.moc"
