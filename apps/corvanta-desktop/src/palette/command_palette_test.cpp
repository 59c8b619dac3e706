// The command palette's logic without its view: the section order and capture placement, the
// capture reading and the model merge, the debounced search with stale answers dropped, the
// selection, what running each kind of row does, and quick capture and Ask with failing saves.

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <QPromise>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <atomic>

#include "live/scheduler.hpp"
#include "models/uuid_text.hpp"
#include "palette/command_palette.hpp"
#include "palette/palette_testutil.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// UTC makes a day start at a multiple of 86400 seconds, which the midnight cases of
// mergeOverTheRulesParse() count on.
const Calendar kUtc{QTimeZone::utc(), 1};
// Wednesday 11 June 2025, 10:00 UTC.
const Instant kPaletteNow{1749636000.0};

// The number fills the last group of the UUID, so hit("message", 1) ends in 000000000001 and is
// titled "message1". Equal arguments give equal hits, which lets a test build the expected value
// by calling it again. The type is not part of the UUID: message 1 and contact 1 share an entityId
// and differ only in their identity. An empty title is replaced, so a hit without one needs its
// title cleared afterwards.
SearchResult hit(const QString& type, int n, const QString& title = QString()) {
    return {type,
            uuidLower(QUuid::fromString(
                QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')))),
            title.isEmpty() ? type + QString::number(n) : title, QString(), 1.0};
}

// The id is also the second field, so typing the id finds the command.
Command command(const QString& id, CommandAction action = CommandAction::custom("x")) {
    return {id, id, QString(), QStringLiteral("gearshape"), {}, std::move(action), std::nullopt};
}

// Turns the sections into one string each, such as "Commands=cmd:a,cmd:b", so a single comparison
// covers the order of the sections and of the rows in them.
QStringList shape(const PaletteSections& sections) {
    QStringList out;
    for (const auto& [section, rows] : sections) {
        QStringList ids;
        for (const PaletteRow& r : rows) {
            ids << r.id();
        }
        out << toText(section) + QStringLiteral("=") + ids.join(u',');
    }
    return out;
}

}  // namespace

// Searches run on real threads here. Tests hold them back with semaphores and then check what the
// controller shows, so a test has to let go of each search it blocked before the controller ends,
// because ending it waits for them.
class CommandPaletteTest : public QObject {
    Q_OBJECT

    ManualScheduler scheduler_;
    // Shared by all tests and not replaced by make(), since the observers are registered on it
    // once, in initTestCase().
    ChangeCenter centre_;
    std::unique_ptr<AppDataModel> model_;
    std::unique_ptr<CommandRegistry> registry_;
    std::unique_ptr<CommandPaletteController> palette_;
    // A pool of the test's own, so that a test can cut it to one thread and cleanup() can wait for
    // it without touching the application's pool.
    QThreadPool pool_;
    // What the services saw.
    testing::ScriptedPaletteSearch search_;
    testing::RecordingPaletteRecords records_;
    testing::ScriptedPaletteAssistant assistant_;
    testing::RecordingPaletteDestinations destinations_;
    // The palette's search threads are its own, not the test's pool.
    bool ownThreads_ = false;
    // Names of the notifications posted during the current test. postedInfo_ grows in step with
    // it, so the same index in both belongs to one post.
    QStringList posted_;
    QList<QVariantMap> postedInfo_;
    // The application log of the running test (Qt Test installs its own handler when it
    // starts, so each test installs this one).
    std::optional<testing::CategoryLogCapture> logs_;
    // Kept for the whole run, as the observers have to hear the posts of the last test too.
    std::vector<ChangeCenter::Token> tokens_;

    // May be called again inside a test, once the test has changed ownThreads_ or the scripted
    // answers. The old controller goes first because it holds pointers to the model and the
    // registry replaced after it.
    void make() {
        palette_.reset();
        model_ = paletteTestModel(scheduler_);
        registry_ = defaultTestRegistry();
        CommandPaletteServices s;
        s.model = model_.get();
        s.registry = registry_.get();
        s.search = &search_;
        s.records = &records_;
        s.assistant = &assistant_;
        s.destinations = &destinations_;
        // The label carries the number of the action, so a badge shows which action it was made
        // for.
        s.shortcutLabel = [](ShortcutAction a) -> std::optional<QString> {
            return QStringLiteral("chord-") + QString::number(static_cast<int>(a));
        };
        s.changes = &centre_;
        s.now = [] { return kPaletteNow; };
        s.calendar = kUtc;
        // The fixed waits of 80 ms in the tests are chosen against this pause: they are long
        // enough for it to run out and a search to start.
        s.debounce = std::chrono::milliseconds(30);
        // Null makes the palette use threads of its own. This is read only here, so setting
        // ownThreads_ has no effect until the next make().
        s.searchPool = ownThreads_ ? nullptr : &pool_;
        palette_ = std::make_unique<CommandPaletteController>(std::move(s));
        model_->setShowCommandPalette(true);
    }

    // Empty when nothing was logged, so a startsWith() check on it fails instead of reading past
    // the list.
    [[nodiscard]] QString lastLog() const {
        const QStringList lines = logs_->lines();
        return lines.isEmpty() ? QString() : lines.last();
    }

    [[nodiscard]] bool open() const { return model_->showCommandPalette(); }

    // The rows of all sections in one list. A position in it is the same number as
    // selectedIndex().
    [[nodiscard]] QStringList rowIds() const {
        QStringList out;
        for (const PaletteRow& r : palette_->allRows()) {
            out << r.id();
        }
        return out;
    }

    // Moves step by step with moveSelection(), so the controller sees a selection that was moved
    // by hand. It goes downwards only: the selection must be at the row or above it. The loop ends
    // because the row exists, so the clamp at the last row cannot stop it short. An unknown id
    // fails with its name.
    void selectRow(const QString& id) {
        const qsizetype at = rowIds().indexOf(id);
        QVERIFY2(at >= 0, qPrintable(id));
        while (palette_->selectedIndex() < at) {
            palette_->moveSelection(1);
        }
    }

  private slots:
    // Registered once for all tests. Only the names listed here are recorded, so an empty posted_
    // means that none of these was posted.
    void initTestCase() {
        for (const QString& name : {palette_notes::createCalendarEvent, palette_notes::composeEmail,
                                    palette_notes::createActivity, palette_notes::customCommand,
                                    palette_notes::selectContact}) {
            tokens_.push_back(centre_.observe(name, [this](const ChangeNotification& n) {
                posted_ << n.name;
                postedInfo_ << n.userInfo;
            }));
        }
    }

    // Puts every scripted service back to its plain state before make() builds the controller on
    // them. An answer left over from the previous test would still refer to that test's locals.
    void init() {
        search_.searches.clear();
        search_.answer = nullptr;
        search_.keywordAnswer = nullptr;
        search_.sharedAnswer = nullptr;
        search_.earlyAnswer = nullptr;
        ownThreads_ = false;
        records_.saved.clear();
        records_.saves = true;
        records_.answersLater = false;
        records_.laterSaves.clear();
        assistant_.ready = false;
        assistant_.parse = nullptr;
        destinations_.openedViews.clear();
        posted_.clear();
        postedInfo_.clear();
        logs_.emplace("app");
        destinations_.seeded.clear();
        destinations_.contacts.clear();
        records_.messageQueries.clear();
        make();
    }

    // The order matters: the controller ends first, then the jobs left in the pool, and only then
    // the log capture, so that lines written while the others end are still caught.
    void cleanup() {
        palette_.reset();
        pool_.waitForDone();
        logs_.reset();
    }

    // The capture column is handed to paletteSections() as it is; the texts are not parsed here.
    // What counts as a capture is tested in readsAsCapture().
    void sectionOrder_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("commands");
        QTest::addColumn<bool>("results");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("capture");
        QTest::addColumn<QStringList>("expected");
        // Each Ask row is a section of its own and both sections are named AI, hence two entries.
        const QString ask = QStringLiteral("AI=ask-corvanta");
        const QString ai = QStringLiteral("AI=ask-ai");
        QTest::newRow("opened: commands only")
            << "" << true << false << false << false << QStringList{"Commands=cmd:a,cmd:b"};
        QTest::newRow("reads as capture: capture first")
            << "meeting x" << true << true << true << true
            << QStringList{"Create=create",
                           "Commands=cmd:a,cmd:b",
                           "Messages=msg:message:" + hit("message", 1).entityId,
                           "Contacts=ctc:contact:" + hit("contact", 2).entityId,
                           ask,
                           ai};
        QTest::newRow("results and no capture reading: capture after them")
            << "go" << true << true << true << false
            << QStringList{"Commands=cmd:a,cmd:b",
                           "Messages=msg:message:" + hit("message", 1).entityId,
                           "Contacts=ctc:contact:" + hit("contact", 2).entityId,
                           "Create=create",
                           ask,
                           ai};
        // The capture flag is false here, yet Create leads, because there is no command or result
        // for it to follow.
        QTest::newRow("nothing matched: capture first")
            << "zz" << false << false << true << false << QStringList{"Create=create", ask, ai};
        QTest::newRow("blanks: no capture, no ask rows")
            << "  " << true << false << false << false << QStringList{"Commands=cmd:a,cmd:b"};
    }

    // Calls the function directly, without a controller. Activities are always passed empty, and
    // no expected list has an entry for them: a section without rows is left out.
    void sectionOrder() {
        QFETCH(QString, text);
        QFETCH(bool, commands);
        QFETCH(bool, results);
        QFETCH(bool, preview);
        QFETCH(bool, capture);
        QFETCH(QStringList, expected);
        const QList<Command> cmds =
            commands ? QList<Command>{command("a"), command("b")} : QList<Command>{};
        const QList<SearchResult> messages =
            results ? QList<SearchResult>{hit("message", 1)} : QList<SearchResult>{};
        const QList<SearchResult> contacts =
            results ? QList<SearchResult>{hit("contact", 2)} : QList<SearchResult>{};
        // An empty parse result is enough, as only the presence of a preview matters for the
        // order.
        const std::optional<QuickAddParseResult> p =
            preview ? std::optional(QuickAddParseResult{}) : std::nullopt;
        QCOMPARE(shape(paletteSections(text, cmds, messages, {}, contacts, p, capture)), expected);
    }

    // A text reads as a capture in two ways: it opens with a capture word, or the rules parse
    // found a date or a tag in it.
    void readsAsCapture_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("capture");
        QTest::newRow("capture word without date") << "todo buy milk" << true;
        QTest::newRow("capture word in capitals") << "Meeting notes" << true;
        // The word must be the very first thing in the text; a blank before it is not skipped.
        QTest::newRow("blank before the word") << " todo buy milk" << false;
        QTest::newRow("word without its blank") << "todos" << false;
        QTest::newRow("a date") << "Buy milk tomorrow" << true;
        QTest::newRow("a tag") << "Buy milk #home" << true;
        QTest::newRow("plain words") << "Buy milk" << false;
        // The guest is not enough by itself; "Buy milk" with a date or a tag would count.
        QTest::newRow("guests alone do not count") << "Buy milk with Ana" << false;
    }

    void readsAsCapture() {
        QFETCH(QString, text);
        QFETCH(bool, capture);
        // Written with its namespace because this test slot has the same name and would hide the
        // function.
        QCOMPARE(corvanta::desktop::readsAsCapture(
                     QuickAddParseResult::parse(text, kPaletteNow, kUtc), text),
                 capture);
    }

    // Every field of the rules parse is filled, so the test can tell which ones the model
    // replaces, which stay and which are dropped.
    void mergeOverTheRulesParse() {
        QuickAddParseResult rules;
        rules.title = QStringLiteral("rules title");
        // One day after now, 12 June at 10:00, so it cannot be mistaken for the model's start.
        rules.start = Instant{kPaletteNow.secondsSince1970 + 86400};
        rules.location = QStringLiteral("Office");
        rules.tags = {"x"};
        rules.attendees = {Attendee{QStringLiteral("a@b.c"), {}, {}, {}}};
        rules.conferenceUrl = QStringLiteral("https://meet.example/a");
        rules.needsAIAssist = true;
        // A rule the structured form cannot hold travels as its text.
        rules.recurrenceRule = QStringLiteral("FREQ=MONTHLY;BYDAY=2TU");

        // Midnight is a day without a time; a reminder becomes a task.
        ParsedActivity model{QStringLiteral("  Dentist "), Activity::ActivityType::reminder,
                             QStringLiteral("ignored"), Instant{1749772800.0}, std::nullopt};
        // The model gives the title (trimmed), the kind and the start. The place, the tags and the
        // recurrence stay from the rules, while the guests and the meeting link are dropped. The
        // start is 13 June 2025, 00:00 UTC, so it counts as a day without a time.
        QuickAddParseResult merged = mergedPreview(model, rules, kUtc);
        QCOMPARE(merged.title, QStringLiteral("Dentist"));
        QCOMPARE(merged.intent, QuickAddParseResult::Intent::task);
        QCOMPARE(merged.start, std::optional(Instant{1749772800.0}));
        QCOMPARE(merged.end, std::nullopt);
        QVERIFY(!merged.hasExplicitTime);
        QCOMPARE(merged.location, rules.location);
        QCOMPARE(merged.tags, rules.tags);
        QCOMPARE(merged.recurrenceRule, rules.recurrenceRule);
        QVERIFY(merged.attendees.isEmpty());
        QCOMPARE(merged.conferenceUrl, std::nullopt);
        QVERIFY(!merged.needsAIAssist);

        // A blank title does not replace the one from the rules. The start is 900 seconds after
        // midnight, so this time the clock part counts.
        model = {QStringLiteral(" "), Activity::ActivityType::event, {}, Instant{1749773700.0}, {}};
        merged = mergedPreview(model, rules, kUtc);
        QCOMPARE(merged.title, rules.title);
        QCOMPARE(merged.intent, QuickAddParseResult::Intent::event);
        QVERIFY(merged.hasExplicitTime);                      // 00:15
        // 01:00 has no minutes and 00:15 has no hour, and both are times: only when the two are
        // zero is the start a bare day.
        QVERIFY(hasClockTime(Instant{1749776400.0}, kUtc));   // 01:00
        QVERIFY(!hasClockTime(Instant{1749772800.0}, kUtc));  // 00:00

        // Without a model start the rules' own reading of the time stays.
        rules.hasExplicitTime = true;
        // With no start in the model, the start and its explicit-time flag are both taken from the
        // rules, so the pair stays consistent.
        model = {QStringLiteral("t"), Activity::ActivityType::task, {}, {}, {}};
        QVERIFY(mergedPreview(model, rules, kUtc).hasExplicitTime);
        QCOMPARE(mergedPreview(model, rules, kUtc).start, rules.start);
    }

    void openedListsEveryCommand() {
        // The number of default commands. Adding one means changing this, the count in
        // reopeningStartsAfresh() and the last index in selectionClampsWhenRowsShrink().
        QCOMPARE(rowIds().size(), 16);
        QCOMPARE(rowIds().first(), QStringLiteral("cmd:add-calendar-event"));
        QCOMPARE(palette_->selectedIndex(), 0);
        // The chord label follows the command's shortcut action.
        const QVariantList groups = palette_->groups();
        QCOMPARE(groups.size(), 1);
        const QVariantList rows = groups.first().toMap().value("rows").toList();
        // The first command has no label at all. The second must show the number of its own
        // action, so a label that slipped by one row would be caught.
        QCOMPARE(rows.at(0).toMap().value("badge").toString(), QString());
        QCOMPARE(rows.at(1).toMap().value("badge").toString(),
                 QStringLiteral("chord-") + QString::number(static_cast<int>(
                                                *registry_->commands().at(1).shortcutAction)));
        QVERIFY(rows.at(0).toMap().value("selected").toBool());
    }

    void debouncedSearchKeepsOnlyTheLatest() {
        // Offers seven hits, of which only five may be shown.
        search_.answer = [](const QString& q) {
            HybridSearchResults r;
            for (int i = 0; i < 7; ++i) {
                r.messages << hit("message", i, q + QString::number(i));
            }
            return r;
        };
        // No event loop runs between the three calls, so the pause cannot run out in between and
        // only the last text is searched. For the same reason the spy may be set up after them.
        palette_->setSearchText("mee");
        palette_->setSearchText("meet");
        palette_->setSearchText("meeti");
        QSignalSpy finished(palette_.get(), &CommandPaletteController::searchFinished);
        QVERIFY(finished.wait(2000));
        QCOMPARE(search_.searches, QStringList{"meeti/5"});
        QCOMPARE(palette_->messageHits().size(), 5);
        QCOMPARE(palette_->messageHits().first().title, QStringLiteral("meeti0"));

        // A blank text empties the hits at once and searches nothing.
        palette_->setSearchText("   ");
        QVERIFY(palette_->messageHits().isEmpty());
        QVERIFY(!palette_->searchPending());
        // Well past the 30 ms pause, so a search wrongly started for the blanks would have been
        // recorded by now.
        QTest::qWait(80);
        QCOMPARE(search_.searches.size(), 1);
    }

    // Each search takes one permit before it answers, so the test decides which answer arrives
    // when.
    void staleAnswersAreDropped() {
        QSemaphore release;
        search_.answer = [&release](const QString& q) {
            release.acquire();
            HybridSearchResults r;
            r.contacts << hit("contact", 1, q);
            return r;
        };
        QSignalSpy finished(palette_.get(), &CommandPaletteController::searchFinished);
        palette_->setSearchText("ann");
        // The first search has to be running already; otherwise the next text would just replace
        // it before it began.
        QTRY_COMPARE(search_.searches.size(), 1);
        // The text moves on while the search runs; its answer is not shown.
        palette_->setSearchText("anna ");
        // Called before the event loop runs again, so the second search has not started and this
        // permit can only go to "ann".
        release.release();
        QVERIFY(finished.wait(2000));
        // The signal carries the trimmed text that was searched and whether its answer was shown.
        // "ann" is reported as finished, but with false.
        QCOMPARE(finished.first().at(0).toString(), QStringLiteral("ann"));
        QCOMPARE(finished.first().at(1).toBool(), false);
        QVERIFY(palette_->contactHits().isEmpty());
        // The search of the current trimmed text delivers.
        release.release();
        QVERIFY(finished.wait(2000));
        // The text was typed as "anna " with a blank at the end and is searched without it.
        QCOMPARE(finished.last().at(0).toString(), QStringLiteral("anna"));
        QCOMPARE(finished.last().at(1).toBool(), true);
        QCOMPARE(palette_->contactHits().first().title, QStringLiteral("anna"));
        // The previous results stay while the next search is pending.
        palette_->setSearchText("anna b");
        QCOMPARE(palette_->contactHits().size(), 1);
        // Lets the last search end inside the test, as it waits on a semaphore that is a local
        // here.
        release.release();
        QVERIFY(finished.wait(2000));
    }

    void aSearchReplacedBeforeItStartsDoesNotRun() {
        // One search thread: the second text's search waits behind the first and is replaced by
        // the third's before it gets the thread.
        const int threads = pool_.maxThreadCount();
        // With one thread, the blocked first search keeps all later ones in the queue, which is
        // where the second has to be when it is replaced.
        pool_.setMaxThreadCount(1);
        QSemaphore release;
        // Whatever happens, no search stays blocked once the test ends.
        const auto restore = qScopeGuard([&] {
            release.release(3);
            pool_.setMaxThreadCount(threads);
        });
        search_.answer = [&release](const QString& q) {
            release.acquire();
            HybridSearchResults r;
            r.contacts << hit("contact", 1, q);
            return r;
        };
        QSignalSpy finished(palette_.get(), &CommandPaletteController::searchFinished);
        palette_->setSearchText("ann");
        QTRY_COMPARE(search_.searches.size(), 1);
        // Past the pause, so that its search is queued.
        palette_->setSearchText("anna");
        QTest::qWait(80);
        palette_->setSearchText("anna b");
        QTest::qWait(80);
        // One permit for "ann" and one for "anna b". Had the replaced "anna" run too, it would
        // have used up the second one and "anna b" would still be waiting.
        release.release(2);
        QTRY_VERIFY(!finished.isEmpty() && finished.last().at(1).toBool());
        QCOMPARE(finished.last().at(0).toString(), QStringLiteral("anna b"));
        // The record shows that "anna" was never handed to the search at all, not merely that its
        // answer was dropped.
        QCOMPARE(search_.searches, (QStringList{"ann/5", "anna b/5"}));
        QCOMPARE(palette_->contactHits().first().title, QStringLiteral("anna b"));
    }

    // The full search waits (a model loading, a busy embedder): the keyword rows show in the
    // meantime, and the full answer replaces them when it comes.
    void keywordRowsShowWhileTheFullSearchWaits() {
        // Holds back the full answer while the keyword answer is free to come.
        QSemaphore release;
        const auto unblock = qScopeGuard([&] { release.release(4); });
        search_.answer = [&release](const QString& q) {
            release.acquire();
            HybridSearchResults r;
            r.messages << hit("message", 1, q + QStringLiteral(" meaning"));
            return r;
        };
        search_.keywordAnswer = [](const QString& q) {
            HybridSearchResults r;
            r.messages << hit("message", 2, q + QStringLiteral(" keyword"));
            return r;
        };
        make();
        QSignalSpy finished(palette_.get(), &CommandPaletteController::searchFinished);
        palette_->setSearchText("lisbon");
        QTRY_COMPARE_WITH_TIMEOUT(palette_->messageHits().size(), 1, 2000);
        QCOMPARE(palette_->messageHits().first().title, QStringLiteral("lisbon keyword"));
        // Keyword rows do not end a search: it still counts as pending, and searchFinished waits
        // for the full answer.
        QVERIFY(palette_->searchPending());
        QVERIFY(finished.isEmpty());
        release.release();
        QVERIFY(finished.wait(2000));
        QCOMPARE(palette_->messageHits().first().title, QStringLiteral("lisbon meaning"));
        // A keyword answer that comes after the full one does not take its place, nor one of
        // an earlier text.
        QSemaphore keywordRelease;
        // Now the other way round: the keyword answer is held back and the full one is let through
        // first.
        search_.keywordAnswer = [&keywordRelease](const QString& q) {
            keywordRelease.acquire();
            HybridSearchResults r;
            r.messages << hit("message", 3, q + QStringLiteral(" late"));
            return r;
        };
        make();
        const auto unblockKeywords = qScopeGuard([&] { keywordRelease.release(4); });
        QSignalSpy again(palette_.get(), &CommandPaletteController::searchFinished);
        palette_->setSearchText("porto");
        release.release();
        QVERIFY(again.wait(2000));
        QCOMPARE(palette_->messageHits().first().title, QStringLiteral("porto meaning"));
        keywordRelease.release();
        // Gives the late keyword answer time to arrive. Without this wait the check after it would
        // pass before there was anything to drop.
        QTest::qWait(100);
        QCOMPARE(palette_->messageHits().first().title, QStringLiteral("porto meaning"));
    }

    // The full search's rows before its scores show until its answer comes; the answer moves
    // the rows only where the scores let a hit in, and a selection the person moved stays on its
    // row (the first row once that row is gone); one left alone stays on the first row.
    void theAnswerAfterTheEarlyRowsKeepsTheSelectedRow_data() {
        // The early rows are messages 2 and 3 in every case; this is the full answer that follows
        // them.
        QTest::addColumn<QList<int>>("answer");
        // A positive number is the message that must be selected at the end. 0 means that message
        // 3 was selected and its row is gone. -1 means that the selection was never moved.
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("rowsMove");
        QTest::newRow("no hit let in: nothing changes") << QList<int>{2, 3} << 3 << false;
        QTest::newRow("a hit let in above: the selection follows its row")
            << QList<int>{1, 2, 3} << 3 << true;
        QTest::newRow("the selected row gone: the first row") << QList<int>{1, 2} << 0 << true;
        QTest::newRow("the selection left alone: the new first row")
            << QList<int>{1, 2, 3} << -1 << true;
    }
    void theAnswerAfterTheEarlyRowsKeepsTheSelectedRow() {
        QFETCH(QList<int>, answer);
        QFETCH(int, selected);
        QFETCH(bool, rowsMove);
        ownThreads_ = true;
        const auto messages = [](const QList<int>& ns) {
            HybridSearchResults r;
            for (const int n : ns) {
                r.messages << hit("message", n);
            }
            return r;
        };
        QSemaphore release;
        // The keyword rows come after the early ones.
        QSemaphore earlyGiven;
        // Waits until the early rows have been handed over and then a little longer, so that its
        // own rows come after them and have to be ignored.
        search_.keywordAnswer = [&](const QString&) {
            earlyGiven.acquire();
            QThread::msleep(30);
            return messages({2});
        };
        search_.earlyAnswer = [&](const QString&) {
            earlyGiven.release();
            return messages({2, 3});
        };
        // The searches end before what they read here goes.
        const auto endSearches = qScopeGuard([&] {
            earlyGiven.release(4);
            release.release(4);
            palette_.reset();
        });
        search_.answer = [&](const QString&) {
            release.acquire();
            return messages(answer);
        };
        make();
        QSignalSpy finished(palette_.get(), &CommandPaletteController::searchFinished);
        palette_->setSearchText("lisbon");
        QTRY_COMPARE_WITH_TIMEOUT(palette_->messageHits(), messages({2, 3}).messages, 2000);
        // The keyword rows that come after them do not replace them.
        QTest::qWait(100);
        QCOMPARE(palette_->messageHits(), messages({2, 3}).messages);
        // For 0 the selection is moved as well, to message 3, which the answer {1, 2} then leaves
        // out. Only -1 skips this.
        if (selected != -1) {
            selectRow(QStringLiteral("msg:") + hit("message", 3).identity());
        }
        // Set up after the early rows and the move, so it hears only the changes made by the full
        // answer. For {2, 3} there must be none at all.
        QSignalSpy rowsChanged(palette_.get(), &CommandPaletteController::rowsChanged);
        release.release();
        QVERIFY(finished.wait(2000));
        QCOMPARE(finished.last().at(1).toBool(), true);
        QCOMPARE(palette_->messageHits(), messages(answer).messages);
        QCOMPARE(!rowsChanged.isEmpty(), rowsMove);
        // Both 0 and -1 expect the first row as it is after the answer, not the row that was first
        // before it.
        const QString expected = selected <= 0
                                     ? rowIds().first()
                                     : QStringLiteral("msg:") + hit("message", selected).identity();
        QCOMPARE(rowIds().at(palette_->selectedIndex()), expected);
    }

    // The full search takes the keyword rows of the same text: one keyword search per text,
    // also when both searches share a single thread.
    void eachTextsKeywordSearchRunsOnce_data() {
        QTest::addColumn<bool>("ownThreads");
        QTest::newRow("the palette's threads") << true;
        QTest::newRow("one shared thread") << false;
    }
    void eachTextsKeywordSearchRunsOnce() {
        QFETCH(bool, ownThreads);
        ownThreads_ = ownThreads;
        const int threads = pool_.maxThreadCount();
        // With a single thread, a full search that waited for a keyword job queued behind it would
        // never end. Cutting the pool to one thread makes such a wait show up as a timeout.
        pool_.setMaxThreadCount(1);
        const auto restore = qScopeGuard([&] { pool_.setMaxThreadCount(threads); });
        // Atomic because the keyword search counts from a search thread while the test reads it
        // here.
        std::atomic<int> keywordRuns{0};
        search_.keywordAnswer = [&keywordRuns](const QString& q) {
            ++keywordRuns;
            HybridSearchResults r;
            r.messages << hit("message", 2, q + QStringLiteral(" keyword"));
            return r;
        };
        // Gets the keyword rows through the function it is handed and puts its own hit in front,
        // so both titles appear although the keyword search may run only once.
        search_.sharedAnswer = [](const QString& q,
                                  const std::function<HybridSearchResults()>& keyword,
                                  const std::function<bool()>&) {
            HybridSearchResults r = keyword();
            r.messages.prepend(hit("message", 1, q + QStringLiteral(" meaning")));
            return r;
        };
        make();
        QSignalSpy finished(palette_.get(), &CommandPaletteController::searchFinished);
        palette_->setSearchText("lisbon");
        QVERIFY(finished.wait(2000));
        QCOMPARE(finished.first().at(1).toBool(), true);
        QStringList titles;
        for (const SearchResult& r : palette_->messageHits()) {
            titles << r.title;
        }
        QCOMPARE(titles, (QStringList{"lisbon meaning", "lisbon keyword"}));
        // Jobs still in the pool must end before the count is read, or a second keyword run could
        // go unnoticed.
        pool_.waitForDone();
        QCOMPARE(keywordRuns.load(), 1);
        QVERIFY(search_.searches.isEmpty());
    }

    // A text replaced while its full search runs: that search is told it is out of date (so
    // it skips its reranking), its answer is dropped, and the rows never go blank on the way
    // from one text's keyword rows to the next text's full answer.
    void aReplacedSearchIsToldItIsStaleAndTheRowsStayShown() {
        // The palette's own threads let the search for "lisb" run while the one for "lis" is still
        // held.
        ownThreads_ = true;
        QSemaphore release;
        const auto unblock = qScopeGuard([&] { release.release(4); });
        std::atomic<int> reranked{0};
        std::atomic<int> stopped{0};
        search_.keywordAnswer = [](const QString& q) {
            HybridSearchResults r;
            r.messages << hit("message", 2, q + QStringLiteral(" keyword"));
            return r;
        };
        // Only "lis" is held, after it has its keyword rows, and it asks whether it is stale once
        // it is let go. By then the text is "lisb", so it stops before the step counted as
        // reranking.
        search_.sharedAnswer = [&](const QString& q,
                                   const std::function<HybridSearchResults()>& keyword,
                                   const std::function<bool()>& stale) {
            HybridSearchResults r = keyword();
            if (q == u"lis") {
                release.acquire();
            }
            if (stale()) {
                ++stopped;
                return HybridSearchResults{};
            }
            ++reranked;
            r.messages.prepend(hit("message", 1, q + QStringLiteral(" meaning")));
            return r;
        };
        make();
        QSignalSpy finished(palette_.get(), &CommandPaletteController::searchFinished);
        bool blank = false;
        // Looks at each change of the rows as it happens, since a short blank between two states
        // would be gone by the time the test looks.
        connect(palette_.get(), &CommandPaletteController::rowsChanged, this, [&] {
            blank =
                blank || (!palette_->searchText().isEmpty() && palette_->messageHits().isEmpty());
        });
        palette_->setSearchText("lis");
        QTRY_COMPARE_WITH_TIMEOUT(palette_->messageHits().size(), 1, 2000);
        QCOMPARE(palette_->messageHits().first().title, QStringLiteral("lis keyword"));
        // The time before the first keyword rows does not count, as there was nothing to show yet.
        // Watching starts from here.
        blank = false;
        palette_->setSearchText("lisb");
        // The newer search finishes first, while the older one is still blocked.
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 2000);
        QCOMPARE(finished.last().at(0).toString(), QStringLiteral("lisb"));
        QCOMPARE(palette_->messageHits().first().title, QStringLiteral("lisb meaning"));
        release.release();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.load(), 1, 2000);
        // The replaced search still reports its end, with false, so there are two signals for two
        // searches.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 2000);
        QCOMPARE(finished.last().at(1).toBool(), false);
        // Only "lisb" got as far as the reranking.
        QCOMPARE(reranked.load(), 1);
        QCOMPARE(palette_->messageHits().first().title, QStringLiteral("lisb meaning"));
        QVERIFY(!blank);
    }

    // Work elsewhere in the application that holds every thread of the shared pool does not
    // hold up the palette's rows.
    void searchesDoNotWaitForTheSharedPool() {
        ownThreads_ = true;
        search_.answer = [](const QString& q) {
            HybridSearchResults r;
            r.messages << hit("message", 1, q);
            return r;
        };
        // The keyword search gives the same row, so whichever answer comes first, the check below
        // holds.
        search_.keywordAnswer = search_.answer;
        make();
        QThreadPool* shared = QThreadPool::globalInstance();
        QSemaphore release;
        std::atomic<int> holding{0};
        const int threads = shared->maxThreadCount();
        // One blocking job for each thread of the application's pool, so nothing else can start
        // there.
        for (int i = 0; i < threads; ++i) {
            shared->start([&] {
                ++holding;
                release.acquire();
            });
        }
        // Waits for the jobs after releasing them, because they use the semaphore and the counter,
        // which are locals of this test.
        const auto unblock = qScopeGuard([&] {
            release.release(threads);
            shared->waitForDone();
        });
        // The search is typed only once every thread is really taken; before that a free one could
        // serve it and the test would prove nothing.
        QTRY_COMPARE(holding.load(), threads);
        palette_->setSearchText("lisbon");
        QTRY_COMPARE_WITH_TIMEOUT(palette_->messageHits().size(), 1, 3000);
        QCOMPARE(palette_->messageHits().first().title, QStringLiteral("lisbon"));
    }

    void closingWaitsForTheSearchesItStarted() {
        // The search reads services that end right after the palette (the search service at
        // shutdown): none of it may still run once the palette is gone.
        std::atomic<int> running{0};
        std::atomic<int> done{0};
        search_.answer = [&running, &done](const QString&) {
            ++running;
            // Long enough that both searches are still running when the palette is reset.
            QThread::msleep(150);
            ++done;
            return HybridSearchResults{};
        };
        palette_->setSearchText("a");
        QTRY_COMPARE(running.load(), 1);
        palette_->setSearchText("ab");
        QTRY_COMPARE(running.load(), 2);
        // Has to block until both searches are over, the replaced one included. The count is
        // checked right after it, with no further wait.
        palette_.reset();
        QCOMPARE(done.load(), 2);
    }

    void selection() {
        QSignalSpy finished(palette_.get(), &CommandPaletteController::searchFinished);
        search_.answer = [](const QString& q) {
            HybridSearchResults r;
            if (q == u"go") {
                r.activities << hit("activity", 1) << hit("activity", 2);
            }
            return r;
        };
        // The rows that need no search are there at once, so they can be counted before the answer
        // arrives.
        palette_->setSearchText("go");
        const int count = palette_->rowCount();
        palette_->moveSelection(-1);
        QCOMPARE(palette_->selectedIndex(), 0);
        // Three steps more than there are rows: the selection stops at the last one and does not
        // wrap round to the first.
        for (int i = 0; i < count + 3; ++i) {
            palette_->moveSelection(1);
        }
        QCOMPARE(palette_->selectedIndex(), count - 1);
        // Results arriving put the selection back on the first row.
        QVERIFY(finished.wait(2000));
        // The selection was moved by hand and still goes back. It is kept only when early rows of
        // the same text came first, as in theAnswerAfterTheEarlyRowsKeepsTheSelectedRow().
        QCOMPARE(palette_->selectedIndex(), 0);
        QCOMPARE(palette_->rowCount(), count + 2);
        palette_->moveSelection(palette_->rowCount() - 1);
        QCOMPARE(palette_->selectedIndex(), count + 1);
        // A new keystroke resets it; fewer rows clamp it.
        palette_->setSearchText("go t");
        QCOMPARE(palette_->selectedIndex(), 0);
    }

    // Of the 16 commands all but the first three go, so the selection falls from index 15 to 2.
    // The palette follows the registry while it is open, without a new keystroke.
    void selectionClampsWhenRowsShrink() {
        palette_->moveSelection(15);
        QCOMPARE(palette_->selectedIndex(), 15);
        // Fewer commands: the selection moves to the new last row.
        for (const Command& c : CommandRegistry::defaultCommands().mid(3)) {
            registry_->removeCommands(c.id);
        }
        QCOMPARE(palette_->rowCount(), 3);
        QCOMPARE(palette_->selectedIndex(), 2);
    }

    // The section column is where the application stands afterwards. Commands that do not navigate
    // must leave it on today, which the test sets beforehand.
    void runningCommands_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<CommandAction>("action");
        QTest::addColumn<int>("section");
        QTest::addColumn<QStringList>("posted");
        QTest::addColumn<QStringList>("views");
        const QString view = QStringLiteral("open-saved-view:6f9619ff-8b86-d011-b42d-00cf4fc964ff");
        const int unchanged = int(NavigationSection::today);
        QTest::newRow("navigate") << "n" << CommandAction::navigate(NavigationSection::settings)
                                  << int(NavigationSection::settings) << QStringList{}
                                  << QStringList{};
        QTest::newRow("compose only posts")
            << "c" << CommandAction::of(CommandAction::Kind::composeEmail) << unchanged
            << QStringList{"composeEmail"} << QStringList{};
        QTest::newRow("activity: workspace, then posted")
            << "a" << CommandAction::of(CommandAction::Kind::createActivity)
            << int(NavigationSection::workspace) << QStringList{"createActivity"} << QStringList{};
        QTest::newRow("event: calendar, then posted")
            << "e" << CommandAction::of(CommandAction::Kind::createCalendarEvent)
            << int(NavigationSection::calendar) << QStringList{"createCalendarEvent"}
            << QStringList{};
        QTest::newRow("saved view opens, posts nothing")
            << "v" << CommandAction::custom(view) << unchanged << QStringList{}
            << QStringList{view};
        // The prefix alone does not make it a saved view: "inbox" is not a UUID, so it is posted
        // like any other custom command.
        QTest::newRow("saved-view prefix without UUID posts")
            << "w" << CommandAction::custom("open-saved-view:inbox") << unchanged
            << QStringList{"customCommand"} << QStringList{};
        QTest::newRow("other custom posts")
            << "o" << CommandAction::custom("open-outbox") << unchanged
            << QStringList{"customCommand"} << QStringList{};
    }

    void runningCommands() {
        QFETCH(QString, id);
        QFETCH(CommandAction, action);
        QFETCH(int, section);
        QFETCH(QStringList, posted);
        QFETCH(QStringList, views);
        model_->setNavigationSection(NavigationSection::today);
        // The "zz-" prefix keeps the default commands from matching, so the new command is the
        // first row and already selected. Commands are matched at once, so no search has to be
        // awaited.
        registry_->registerCommand(command("zz-" + id, action));
        palette_->setSearchText("zz-" + id);
        QCOMPARE(rowIds().first(), "cmd:zz-" + id);
        palette_->activateSelected();
        QCOMPARE(int(model_->navigationSection()), section);
        QCOMPARE(posted_, posted);
        QCOMPARE(destinations_.openedViews, views);
        // The receiver of a custom command learns which one it was only from actionId.
        if (posted == QStringList{"customCommand"}) {
            QCOMPARE(postedInfo_.first().value("actionId").toString(), action.identifier);
        }
        QVERIFY(!open());
        QCOMPARE(palette_->searchText(), QString());
    }

    // The line under a message row says what the message says, never its subject again: a hit
    // found by meaning carries a passage that starts with the subject on its own line.
    void messageRowsShowTheirSnippet_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("subtitle");
        // The first line equals the title, so it is dropped and the rest becomes the subtitle.
        QTest::newRow("passage after the subject")
            << "Budget review"
            << "Budget review\nThe Q3 numbers are in, see the sheet."
            << "The Q3 numbers are in, see the sheet.";
        QTest::newRow("subject line ended by CRLF") << "Lunch"
                                                    << "Lunch\r\n\r\nSee you at noon"
                                                    << "See you at noon";
        QTest::newRow("keyword preview") << "Budget review"
                                         << "The Q3 numbers are in"
                                         << "The Q3 numbers are in";
        // Line breaks and runs of blanks become one blank each, since the row has a single line
        // for the text.
        QTest::newRow("body lines on one line") << "Trip"
                                                << "Flights booked.\n\nHotel   next."
                                                << "Flights booked. Hotel next.";
        // Once the subject is taken away nothing is left, and the subtitle stays empty instead of
        // repeating the title.
        QTest::newRow("only the subject") << "Lunch"
                                          << "Lunch"
                                          << "";
        // Only a whole line equal to the title is dropped; a line that merely begins with it is
        // kept.
        QTest::newRow("a sentence that starts like the subject") << "Lunch"
                                                                 << "Lunch at noon works"
                                                                 << "Lunch at noon works";
        QTest::newRow("no title") << ""
                                  << "\nHello there"
                                  << "Hello there";
    }
    void messageRowsShowTheirSnippet() {
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(QString, subtitle);
        SearchResult message = hit("message", 3, title);
        // Set again because hit() puts "message3" in place of an empty title, and the "no title"
        // case needs it empty.
        message.title = title;
        message.content = content;
        SearchResult activity = hit("activity", 4, title);
        activity.content = content;
        search_.answer = [&](const QString&) {
            HybridSearchResults r;
            r.messages << message;
            r.activities << activity;
            return r;
        };
        QSignalSpy finished(palette_.get(), &CommandPaletteController::searchFinished);
        palette_->setSearchText("zz");
        QVERIFY(finished.wait(2000));
        // Keyed by row id, because the section order could otherwise decide which row is compared.
        QHash<QString, QString> subtitles;
        for (const QVariant& group : palette_->groups()) {
            for (const QVariant& row : group.toMap().value("rows").toList()) {
                subtitles.insert(row.toMap().value("id").toString(),
                                 row.toMap().value("subtitle").toString());
            }
        }
        QCOMPARE(subtitles.value("msg:message:" + message.entityId), subtitle);
        // Other rows show their content as it is.
        QCOMPARE(subtitles.value("act:activity:" + activity.entityId), content);
    }

    void openingResults() {
        const SearchResult contact = hit("contact", 9);
        // Typed before the answer is scripted, which works because the search cannot start until
        // the event loop runs in the wait below.
        palette_->setSearchText("ann");
        QSignalSpy finished(palette_.get(), &CommandPaletteController::searchFinished);
        search_.answer = [&contact](const QString&) {
            HybridSearchResults r;
            r.messages << SearchResult{"message", "not-a-uuid", "", "", 1.0};
            r.contacts << contact;
            return r;
        };
        QVERIFY(finished.wait(2000));
        selectRow("ctc:contact:" + contact.entityId);
        palette_->activateSelected();
        // Opening a contact does three things: it posts the note with the id, passes the id to the
        // destinations and moves to the CRM section.
        QCOMPARE(posted_, QStringList{"selectContact"});
        QCOMPARE(postedInfo_.first().value("contactId").toUuid(), *parseUuid(contact.entityId));
        QCOMPARE(destinations_.contacts, QList<QUuid>{*parseUuid(contact.entityId)});
        QCOMPARE(model_->navigationSection(), NavigationSection::crm);
        QVERIFY(!open());

        // A result whose id is no UUID opens nothing, and the palette still closes.
        model_->setShowCommandPalette(true);
        // Opening the contact left the CRM section selected. It is set back so that the check
        // below can tell whether the bad result moved it.
        model_->setNavigationSection(NavigationSection::today);
        // Closing cleared the text and its hits, so the same text has to be searched again.
        palette_->setSearchText("ann");
        QVERIFY(finished.wait(2000));
        selectRow("msg:message:not-a-uuid");
        palette_->activateSelected();
        QVERIFY(records_.messageQueries.isEmpty());
        QCOMPARE(model_->navigationSection(), NavigationSection::today);
        QVERIFY(!open());
    }

    void captureSavesOnlyWhatLanded() {
        // Begins with a capture word, so the create row leads and is selected without a search or
        // a move.
        palette_->setSearchText("todo pay rent");
        QCOMPARE(rowIds().first(), QStringLiteral("create"));
        // The save does not land: the error shows, the palette stays with its text.
        records_.saves = false;
        palette_->activateSelected();
        QVERIFY(open());
        QCOMPARE(palette_->searchText(), QStringLiteral("todo pay rent"));
        QVERIFY(palette_->captureError().has_value());
        QVERIFY(lastLog().startsWith("[CommandPalette] capture submit failed: "));
        // The next keystroke clears the error; a landed save closes the palette.
        palette_->setSearchText("todo pay rent!");
        QCOMPARE(palette_->captureError(), std::nullopt);
        records_.saves = true;
        palette_->activateSelected();
        QCOMPARE(records_.saved.size(), 1);
        QCOMPARE(records_.saved.first().title, QStringLiteral("pay rent!"));
        QVERIFY(!open());
        // The toast says what was made; a failed save said nothing.
        QCOMPARE(model_->toastMessageValue(), QStringLiteral("Added to-do \u201Cpay rent!\u201D"));
    }

    // A capture returns while its save is pending: the palette stays, busy, a second Return
    // adds nothing; the stored outcome then confirms and closes, or shows the failure. A
    // failure answered after the palette closed is still said.
    void aCaptureWaitsForItsStoredOutcome() {
        // From here saves are parked, and answerLaterSaves() gives them the outcome that
        // records_.saves has at that time or before.
        records_.answersLater = true;
        palette_->setSearchText("todo pay rent");
        palette_->activateSelected();
        palette_->activateSelected();
        QCOMPARE(records_.laterSaves.size(), 1);
        QVERIFY(open());
        QVERIFY(palette_->isCapturing());
        QCOMPARE(model_->toastMessageValue(), QString());
        records_.answerLaterSaves();
        QVERIFY(!open());
        QVERIFY(!palette_->isCapturing());
        QCOMPARE(model_->toastMessageValue(), QStringLiteral("Added to-do \u201Cpay rent\u201D"));

        model_->setShowCommandPalette(true);
        records_.saves = false;
        palette_->setSearchText("todo call the bank");
        palette_->activateSelected();
        records_.answerLaterSaves();
        QVERIFY(open());
        QVERIFY(!palette_->isCapturing());
        QVERIFY(palette_->captureError().has_value());

        // With the palette closed there is no error line to show, so the failure has to reach the
        // person as a toast.
        palette_->setSearchText("todo call the bank!");
        palette_->activateSelected();
        model_->setShowCommandPalette(false);
        records_.answerLaterSaves();
        QCOMPARE(model_->toastMessageValue(),
                 QStringLiteral("The activity could not be saved. Please try again."));
        // Three captures were sent and only the first was stored.
        QCOMPARE(records_.saved.size(), 1);
    }

    // A capture with a time becomes an event, and the toast says so with the time.
    void captureConfirmsWhatItMade() {
        // Read from the test's now, this is 12 June at 13:00. The time is what makes it an event
        // and not a to-do.
        palette_->setSearchText("Lunch tomorrow at 1pm");
        selectRow("create");
        palette_->activateSelected();
        QCOMPARE(records_.saved.size(), 1);
        QCOMPARE(records_.saved.first().type, Activity::ActivityType::event);
        const QString toast = model_->toastMessageValue();
        // Only the start of the toast and its clock time are checked; the wording of the date in
        // between is left open.
        QVERIFY2(toast.startsWith(QStringLiteral("Added event \u201CLunch\u201D \u00B7 ")),
                 qPrintable(toast));
        QVERIFY2(toast.contains(QStringLiteral("at 1:00")), qPrintable(toast));
    }

    void refinementAsksForConfirmation() {
        assistant_.ready = true;
        QPromise<AIResult<ParsedActivity>> answer;
        assistant_.parse = [&answer](QString) { return answerLater(answer.future()); };
        palette_->setSearchText("Dentist sometime next month");
        // The rules cannot settle "sometime next month" by themselves. This flag is why the first
        // Return asks the model instead of saving.
        QVERIFY(palette_->capturePreview()->needsAIAssist);
        selectRow("create");
        palette_->activateSelected();
        QVERIFY(palette_->isAutoAssisting());
        palette_->activateSelected();  // a second Return while it runs is ignored
        answer.start();
        // 1 July 2025, 09:00 UTC. The same instant must come back in the saved activity, which
        // shows that the model's start was used.
        answer.addResult(AIResult<ParsedActivity>(ParsedActivity{
            "Dentist", Activity::ActivityType::event, {}, Instant{1751360400.0}, {}}));
        answer.finish();
        QTRY_VERIFY(palette_->awaitingConfirmation());
        QVERIFY(!palette_->isAutoAssisting());
        QVERIFY(open());
        // The refined preview is only shown; nothing is stored until the person presses Return
        // again.
        QVERIFY(records_.saved.isEmpty());
        const QVariantMap row = palette_->groups().first().toMap()["rows"].toList().first().toMap();
        QVERIFY(
            row["subtitle"].toString().endsWith(QStringLiteral(" \u2014 press \u21A9 to confirm")));
        palette_->activateSelected();
        QCOMPARE(records_.saved.size(), 1);
        QCOMPARE(records_.saved.first().type, Activity::ActivityType::event);
        QCOMPARE(records_.saved.first().startTime, Instant{1751360400.0});
        QVERIFY(!open());
    }

    void typingDuringRefinementDropsIt() {
        assistant_.ready = true;
        QPromise<AIResult<ParsedActivity>> answer;
        assistant_.parse = [&answer](QString) { return answerLater(answer.future()); };
        palette_->setSearchText("Dentist sometime next month");
        selectRow("create");
        palette_->activateSelected();
        QVERIFY(palette_->isAutoAssisting());
        // One more character is enough: the preview now belongs to another text, and the running
        // refinement no longer counts.
        palette_->setSearchText("Dentist sometime next month!");
        QVERIFY(!palette_->isAutoAssisting());
        answer.start();
        // The answer still arrives, with a title that the typed text does not contain, so it would
        // be noticed if it were applied.
        answer.addResult(AIResult<ParsedActivity>(
            ParsedActivity{"Other", Activity::ActivityType::event, {}, {}, {}}));
        answer.finish();
        // Lets the event loop deliver the answer; the checks after it would otherwise pass too
        // early.
        QTest::qWait(20);
        QVERIFY(!palette_->awaitingConfirmation());
        QCOMPARE(palette_->capturePreview()->title.contains("Dentist"), true);
    }

    void failedRefinementWaitsWithTheRulesPreview() {
        assistant_.ready = true;
        palette_->setSearchText("Dentist sometime next month");
        // A copy of the preview from before the attempt, to compare field by field with what is
        // left after it.
        const QuickAddParseResult rules = *palette_->capturePreview();
        selectRow("create");
        palette_->activateSelected();
        // The model is ready but has no parse scripted, so the request fails. The palette still
        // stops for a confirmation and does not save at once.
        QTRY_VERIFY(palette_->awaitingConfirmation());
        QCOMPARE(*palette_->capturePreview(), rules);
        QVERIFY(lastLog().startsWith(
            "[CommandPalette] AI assist failed, falling back to rules parse: "));
    }

    // Without a ready model there is nothing to wait for: the first Return saves what the rules
    // read, although the text would have asked for a refinement.
    void modelNotReadySavesTheRulesParse() {
        palette_->setSearchText("Dentist sometime next month");
        selectRow("create");
        palette_->activateSelected();
        QCOMPARE(records_.saved.size(), 1);
        QVERIFY(!open());
    }

    void askAI() {
        // Not ready: nothing happens, the palette stays.
        palette_->setSearchText("lunch with Kim friday noon");
        selectRow("ask-ai");
        palette_->activateSelected();
        QVERIFY(open());
        QVERIFY(!palette_->isCapturing());

        // Ready, but the save fails: the error shows, nothing is reported as added.
        assistant_.ready = true;
        int parses = 0;
        QPromise<AIResult<ParsedActivity>> answer;
        assistant_.parse = [&answer, &parses](QString) {
            ++parses;
            return answerLater(answer.future());
        };
        records_.saves = false;
        // The row is still selected from before, as the text has not changed since.
        palette_->activateSelected();
        palette_->activateSelected();  // pressed twice: one capture
        QVERIFY(palette_->isCapturing());
        QCOMPARE(parses, 1);
        answer.start();
        answer.addResult(AIResult<ParsedActivity>(
            ParsedActivity{"Lunch with Kim", Activity::ActivityType::event, {}, {}, {}}));
        answer.finish();
        // The busy state has to end after a failure too, or the row could not be tried again.
        QTRY_VERIFY(!palette_->isCapturing());
        QVERIFY(open());
        QVERIFY(palette_->captureError().has_value());
        QVERIFY(lastLog().startsWith("[CommandPalette] Ask AI submit failed: "));

        // A failing model parse falls back to the rules and saves.
        records_.saves = true;
        assistant_.parse = nullptr;
        // The same text and row are used again after the failed save, which also shows that the
        // error does not block another attempt.
        palette_->activateSelected();
        QTRY_VERIFY(!open());
        // The earlier capture failed, so this one is the only activity stored.
        QCOMPARE(records_.saved.size(), 1);
        // Searches the whole log, because the fallback message need not be the last line.
        QVERIFY(std::ranges::any_of(logs_->lines(), [](const QString& l) {
            return l.startsWith("[CommandPalette] Ask AI parse failed, using rules parse: ");
        }));
    }

    // The question is passed on without the blanks around it, and the palette closes with the
    // application on the today section.
    void askCorvantaSeedsTheTrimmedQuestion() {
        palette_->setSearchText("  what did Ana send?  ");
        selectRow("ask-corvanta");
        palette_->activateSelected();
        QCOMPARE(destinations_.seeded, QStringList{"what did Ana send?"});
        QCOMPARE(model_->navigationSection(), NavigationSection::today);
        QVERIFY(!open());
    }

    void reopeningStartsAfresh() {
        // Closed before the pause runs out, so the waiting search has to be dropped together with
        // the text.
        palette_->setSearchText("todo x");
        model_->setShowCommandPalette(false);
        QVERIFY(!palette_->searchPending());
        model_->setShowCommandPalette(true);
        QCOMPARE(palette_->searchText(), QString());
        QCOMPARE(palette_->rowCount(), 16);
    }
};

// Supplies main(). The generated file is included below it because the test class with its slots
// is defined here and not in a header.
QTEST_MAIN(CommandPaletteTest)
#include "command_palette_test.moc"
