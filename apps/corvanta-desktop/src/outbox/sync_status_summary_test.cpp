// The sync status line: which condition wins, the exact texts, the age text and the rounding.
#include <QTest>
#include <QThreadPool>
#include <functional>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/outbox_rows.hpp"
#include "live/change_center.hpp"
#include "mainview/sync_status_model.hpp"
#include "mainview/sync_status_testutil.hpp"
#include "outbox/sync_status_summary.hpp"

using namespace corvanta::desktop;

namespace {

using Tone = SyncStatusSummary::Tone;
// A fixed present for the whole file, so that each age below is an exact distance from it.
constexpr Instant kSummaryNow{1'800'000'000};

// Passing nullopt as the fraction makes the activity indeterminate, which sends it down another
// branch than one with a number.
BackgroundActivity activity(const char* label, std::optional<double> fraction) {
    BackgroundActivity a;
    a.id = QUuid::createUuid();
    a.label = QString::fromUtf8(label);
    a.progress.fraction = fraction;
    return a;
}

Connection connection(const char* name, std::optional<QString> status) {
    Connection c;
    c.id = QUuid::createUuid();
    c.name = QString::fromUtf8(name);
    c.status = std::move(status);
    return c;
}

// A negative argument gives an error in the future. Source and message are fixed, so a row that
// wants this report to match a listed failure has to repeat "Work mail" and "quota exceeded".
SyncErrorEvent channelError(double secondsAgo) {
    return SyncErrorEvent{QUuid::createUuid(),
                          QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(
                              (kSummaryNow.secondsSince1970 - secondsAgo) * 1000)),
                          QStringLiteral("Work mail"), QStringLiteral("quota exceeded")};
}

// Builds the expectation independently of the helper of the same name in the code under test. The
// waiting flag is left out and keeps its default of false; waiting() below sets it.
SyncStatusSummary line(const char* icon, const char* text, Tone tone,
                       std::optional<double> progress = {}) {
    return {QString::fromUtf8(icon), QString::fromUtf8(text), tone, progress};
}

// A line that only waits for the next reconnection attempt.
SyncStatusSummary waiting(SyncStatusSummary s) {
    s.waiting = true;
    return s;
}

// One case of the table: set changes freshly made inputs, and expected is the complete summary,
// including progress and the waiting flag.
struct Row {
    const char* name;
    std::function<void(SyncStatusInputs&)> set;
    SyncStatusSummary expected;
};

}  // namespace

// The first test covers the choice of the line on plain inputs. The next two drive a real status
// model through its change centre and data manager, because they depend on the order in which
// counts and channels arrive. The last two check the age text and the percentage on their own.
class SyncStatusSummaryTest : public QObject {
    Q_OBJECT

  private slots:
    void precedenceAndTexts() {
        // Shared by the rows in which no condition takes effect.
        const SyncStatusSummary synced = line("checkmark.circle.fill", "All synced", Tone::normal);
        // A row about precedence sets the losing conditions as well as the winning one; with the
        // winner alone it would still pass after two branches had been swapped.
        const Row rows[] = {
            {"fresh model", [](SyncStatusInputs&) {}, synced},
            {"offline wins over everything",
             [](SyncStatusInputs& in) {
                 // Four conditions that each have a line of their own hold at once.
                 in.isNetworkAvailable = false;
                 in.needsReauthentication = true;
                 in.failedUserActionCount = 3;
                 in.backgroundActivities = {activity("Downloading", 0.5)};
             },
             line("wifi.exclamationmark", "Offline", Tone::warning)},
            {"expired sign-in over the block message",
             [](SyncStatusInputs& in) {
                 in.needsReauthentication = true;
                 in.deviceRegistrationBlockMessage = QStringLiteral("Device blocked");
             },
             line("exclamationmark.lock.fill", "Sign in again to sync", Tone::warning)},
            {"block message verbatim",
             [](SyncStatusInputs& in) {
                 // The markup has to come through unchanged: the summary passes the message on as
                 // it is, neither stripped nor escaped.
                 in.deviceRegistrationBlockMessage = QStringLiteral("<b>Too many devices</b>");
             },
             line("exclamationmark.lock.fill", "<b>Too many devices</b>", Tone::warning)},
            {"first connection in error, none without status",
             [](SyncStatusInputs& in) {
                 // A has no status and B has one that needs no action. C and D both match, so the
                 // name C shows that list order decides and not the kind of status.
                 in.connections = {connection("A", std::nullopt), connection("B", "connected"),
                                   connection("C", "error"), connection("D", "needs_reconnection")};
             },
             line("exclamationmark.triangle.fill", "Reconnect C", Tone::warning)},
            {"status compared exactly",
             [](SyncStatusInputs& in) { in.connections = {connection("A", "Error")}; }, synced},
            {"reconnect wins over a download",
             [](SyncStatusInputs& in) {
                 in.connections = {connection("Mail", "needs_reconnection")};
                 in.backgroundActivities = {activity("Downloading", 0.5)};
             },
             line("exclamationmark.triangle.fill", "Reconnect Mail", Tone::warning)},
            {"average of clamped fractions, first determinate label",
             [](SyncStatusInputs& in) {
                 // The mean is (0.5 + 1.0) / 2 = 0.75. "Indexing" comes first but has no fraction,
                 // so it gives neither the label nor a share of the mean, and the four pending
                 // actions stay hidden.
                 in.backgroundActivities = {activity("Indexing", std::nullopt),
                                            activity("Model", 0.5), activity("Other", 1.5)};
                 in.pendingActionCount = 4;
             },
             line("arrow.down.circle.fill", "Model", Tone::accent, 0.75)},
            {"negative fraction counts as 0",
             [](SyncStatusInputs& in) {
                 // The mean is (0 + 0.5) / 2 = 0.25. A clamped fraction still counts as
                 // determinate, so A gives the label.
                 in.backgroundActivities = {activity("A", -0.2), activity("B", 0.5)};
             },
             line("arrow.down.circle.fill", "A", Tone::accent, 0.25)},
            {"one indeterminate activity wins over counts",
             [](SyncStatusInputs& in) {
                 // The label is shown without a progress value, and the two pending actions do not
                 // appear in the text.
                 in.backgroundActivities = {activity("Indexing mail", std::nullopt)};
                 in.pendingActionCount = 2;
             },
             line("arrow.triangle.2.circlepath", "Indexing mail", Tone::accent)},
            {"two indeterminate activities",
             [](SyncStatusInputs& in) {
                 in.backgroundActivities = {activity("A", std::nullopt),
                                            activity("B", std::nullopt)};
             },
             line("arrow.triangle.2.circlepath", "2 tasks\u2026", Tone::accent)},
            {"one pending", [](SyncStatusInputs& in) { in.pendingActionCount = 1; },
             line("arrow.triangle.2.circlepath", "Sending/updating 1 item\u2026", Tone::accent)},
            {"one source", [](SyncStatusInputs& in) { in.providerSyncSourceCount = 1; },
             line("arrow.triangle.2.circlepath", "Updating 1 source\u2026", Tone::accent)},
            {"pending and sources",
             [](SyncStatusInputs& in) {
                 // Both counts share one line, with the ellipsis at the very end only.
                 in.pendingActionCount = 2;
                 in.providerSyncSourceCount = 3;
             },
             line("arrow.triangle.2.circlepath",
                  "Sending/updating 2 items \u00b7 Updating 3 sources\u2026", Tone::accent)},
            {"syncing, one activity",
             [](SyncStatusInputs& in) {
                 // One activity does not reach the threshold of two, so the text has no number.
                 in.syncStatus = SyncServiceStatus::of(SyncServiceStatus::Kind::syncing);
                 in.activeSyncActivityCount = 1;
             },
             line("arrow.triangle.2.circlepath", "Syncing\u2026", Tone::accent)},
            {"three active sync activities",
             [](SyncStatusInputs& in) { in.activeSyncActivityCount = 3; },
             line("arrow.triangle.2.circlepath", "Syncing 3 sources\u2026", Tone::accent)},
            {"uploading",
             [](SyncStatusInputs& in) {
                 // Every count is 0 here; the kind alone is enough for the line.
                 in.syncStatus = SyncServiceStatus::of(SyncServiceStatus::Kind::uploading);
             },
             line("arrow.triangle.2.circlepath", "Syncing\u2026", Tone::accent)},
            {"reconnecting",
             [](SyncStatusInputs& in) {
                 // Without a background entry the general text is used, which leaves out the
                 // attempt number.
                 in.syncStatus = SyncServiceStatus::reconnectingAttempt(4);
             },
             waiting(line("arrow.triangle.2.circlepath", "Reconnecting\u2026", Tone::accent))},
            {"reconnecting with only its own entry waits",
             [](SyncStatusInputs& in) {
                 // The entry has to equal the status's own activity label to the letter, attempt
                 // number and ellipsis included, for the line to count as waiting.
                 in.syncStatus = SyncServiceStatus::reconnectingAttempt(4);
                 in.backgroundActivities = {
                     activity("Reconnecting (attempt 4)\u2026", std::nullopt)};
             },
             waiting(line("arrow.triangle.2.circlepath", "Reconnecting (attempt 4)\u2026",
                          Tone::accent))},
            {"reconnecting while another task runs",
             [](SyncStatusInputs& in) {
                 // The same status with a different label: real work is running, so the waiting
                 // flag stays false.
                 in.syncStatus = SyncServiceStatus::reconnectingAttempt(4);
                 in.backgroundActivities = {activity("Indexing mail", std::nullopt)};
             },
             line("arrow.triangle.2.circlepath", "Indexing mail", Tone::accent)},
            {"reconnecting while actions are sent",
             [](SyncStatusInputs& in) {
                 in.syncStatus = SyncServiceStatus::reconnectingAttempt(4);
                 in.backgroundActivities = {
                     activity("Reconnecting (attempt 4)\u2026", std::nullopt)};
                 // The pending action does not change the text, since a background entry comes
                 // before the counts, but it does clear the waiting flag.
                 in.pendingActionCount = 1;
             },
             line("arrow.triangle.2.circlepath", "Reconnecting (attempt 4)\u2026", Tone::accent)},
            {"authentication failed exactly",
             [](SyncStatusInputs& in) {
                 in.syncStatus = SyncServiceStatus::failed(QStringLiteral("authentication failed"));
             },
             line("exclamationmark.lock.fill", "Sign in again to sync", Tone::warning)},
            {"other case is another error",
             [](SyncStatusInputs& in) {
                 // Just the capital letter differs from the row before, and the general error line
                 // takes over.
                 in.syncStatus = SyncServiceStatus::failed(QStringLiteral("Authentication failed"));
             },
             line("exclamationmark.triangle.fill", "Sync error \u2014 Authentication failed",
                  Tone::warning)},
            {"connecting",
             [](SyncStatusInputs& in) {
                 in.syncStatus = SyncServiceStatus::of(SyncServiceStatus::Kind::connecting);
             },
             line("arrow.triangle.2.circlepath", "Connecting\u2026", Tone::accent)},
            {"channel error 299 s old wins over failed items",
             [](SyncStatusInputs& in) {
                 // Just inside the limit of 300 s, and ahead of the failed items.
                 in.latestChannelError = channelError(299);
                 in.failedUserActionCount = 2;
             },
             line("exclamationmark.triangle.fill", "Work mail: quota exceeded", Tone::warning)},
            {"channel error in the future",
             [](SyncStatusInputs& in) { in.latestChannelError = channelError(-60); },
             line("exclamationmark.triangle.fill", "Work mail: quota exceeded", Tone::warning)},
            {"channel error 301 s old falls through",
             [](SyncStatusInputs& in) {
                 // One second past the limit, so the next condition that holds gives the line.
                 in.latestChannelError = channelError(301);
                 in.failedUserActionCount = 1;
             },
             line("exclamationmark.circle.fill", "1 item failed to sync", Tone::warning)},
            {"a channel whose sync gave up 8.5 min ago stays over the last sync",
             [](SyncStatusInputs& in) {
                 // At 510 s the report is past the 300 s limit, so the line can come only from the
                 // list of failures. The report matches the second entry, which is therefore shown
                 // instead of "Home", and both the failed item and the sync of 240 s ago lose to
                 // it.
                 in.latestChannelError = channelError(510);
                 in.channelFailures = {
                     {QStringLiteral("channel:1"), AppHealthIssue::Kind::channelSyncFailed,
                      QStringLiteral("Home"), QStringLiteral("HTTP 500")},
                     {QStringLiteral("channel:2"), AppHealthIssue::Kind::channelSyncFailed,
                      QStringLiteral("Work mail"), QStringLiteral("quota exceeded")}};
                 in.failedUserActionCount = 1;
                 in.lastSyncCompletedAt = Instant{kSummaryNow.secondsSince1970 - 240};
             },
             line("exclamationmark.triangle.fill", "Work mail: quota exceeded", Tone::warning)},
            {"a failing channel without a report of its own",
             [](SyncStatusInputs& in) {
                 // With no latest report to match, the first failure in the list is taken.
                 in.channelFailures = {{QStringLiteral("channel:1"),
                                        AppHealthIssue::Kind::channelSyncFailed,
                                        QStringLiteral("Home"), QStringLiteral("HTTP 500")}};
             },
             line("exclamationmark.triangle.fill", "Home: HTTP 500", Tone::warning)},
            {"a source awaiting its retry over failed items and the last sync",
             [](SyncStatusInputs& in) {
                 // The sync completed 4 s ago would read "just now" if the waiting retry did not
                 // come first.
                 in.channelSyncsAwaitingRetry = 2;
                 in.failedUserActionCount = 1;
                 in.lastSyncCompletedAt = Instant{kSummaryNow.secondsSince1970 - 4};
             },
             waiting(
                 line("arrow.triangle.2.circlepath", "Updating 2 sources\u2026", Tone::accent))},
            {"a failing channel over a source awaiting its retry",
             [](SyncStatusInputs& in) {
                 // A channel that has given up outranks one that will still be tried again.
                 in.channelSyncsAwaitingRetry = 1;
                 in.channelFailures = {{QStringLiteral("channel:1"),
                                        AppHealthIssue::Kind::channelSyncFailed,
                                        QStringLiteral("Home"), QStringLiteral("HTTP 500")}};
             },
             line("exclamationmark.triangle.fill", "Home: HTTP 500", Tone::warning)},
            {"twelve failed", [](SyncStatusInputs& in) { in.failedUserActionCount = 12; },
             line("exclamationmark.circle.fill", "12 items failed to sync", Tone::warning)},
            {"connected, synced 4.9 s ago",
             [](SyncStatusInputs& in) {
                 // The kind connected has no line of its own and falls through to the last sync.
                 in.syncStatus = SyncServiceStatus::of(SyncServiceStatus::Kind::connected);
                 in.lastSyncCompletedAt = Instant{kSummaryNow.secondsSince1970 - 4.9};
             },
             line("checkmark.circle.fill", "Last synced just now", Tone::normal)},
            {"synced 119 s ago",
             [](SyncStatusInputs& in) {
                 // The fraction is dropped: 119 / 60 is 1.98, shown as 1m.
                 in.lastSyncCompletedAt = Instant{kSummaryNow.secondsSince1970 - 119};
             },
             line("checkmark.circle.fill", "Last synced 1m ago", Tone::normal)},
        };
        for (const Row& row : rows) {
            // New inputs for every row, so nothing set by one row reaches the next.
            SyncStatusInputs in;
            row.set(in);
            const SyncStatusSummary got = SyncStatusSummary::make(in, kSummaryNow);
            // The whole summary is compared, progress included. Exact equality works for the
            // doubles because 0.75 and 0.25 have exact binary forms. The message names the row,
            // which a bare comparison inside a loop would not.
            QVERIFY2(
                got == row.expected,
                qPrintable(
                    QStringLiteral("%1: got %2 | %3 | %4 | %5")
                        .arg(QString::fromUtf8(row.name), got.icon, got.text, toText(got.tone),
                             got.progress ? QString::number(*got.progress) : QStringLiteral("-"))));
        }
    }

    // Over the status model and a data manager: a sync that gave up is no sync. Its end stamps
    // no last sync, and the line keeps its error however long ago it gave up, until a sync of
    // the channel succeeds.
    void failedSyncIsNotASync() {
        ChangeCenter centre;
        // Both this test and the model read the time from this variable, the model through the
        // lambda that captures it by reference, so time moves only when the test changes it.
        double clock = kSummaryNow.secondsSince1970;
        SyncStatusSources sources;
        sources.changes = &centre;
        sources.now = [&clock] { return Instant{clock}; };
        testing::SyncStatusRig online;
        sources.network = &online;
        DataManager data(nullptr);
        const auto outbox = OutboxRows::over(data);
        SyncStatusStoreOver store(data, *outbox, sources.now);
        sources.store = &store;
        // "active" is not one of the statuses that ask for a reconnection, which would otherwise
        // hide the line under test.
        const Connection work = connection("Work", QStringLiteral("active"));
        data.publishConnections({work});
        Channel inbox;
        inbox.id = QUuid::createUuid();
        // Ties the channel to the connection, whose name "Work" is the source expected in the
        // error line.
        inbox.connectionId = work.id;
        inbox.capability = QStringLiteral("email");
        // The model is declared after the centre, the rig, the data manager and the store that its
        // sources point to, so it is destroyed before them.
        SyncStatusModel model(std::move(sources));
        // The counts at start (none without an account) are in before the sync begins.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
        // Plays the part of the action queue: it announces how many channels a provider pass is
        // working on. Going from 1 to 0 marks the end of the pass.
        const auto syncing = [&](int channels) {
            centre.post(
                {changes::actionQueueChanged, {{changes::providerSyncCountKey, channels}}, {}});
            QCoreApplication::processEvents();
        };

        syncing(1);
        // The state is an optional and must hold a value before its error can be set.
        inbox.state = ChannelState{};
        inbox.state->lastError = QStringLiteral("HTTP 500");
        data.publishChannels({inbox});
        // The publication may reach the model later, so the test waits for the failure to be known
        // before it ends the pass. Ended earlier, the pass would be judged without it.
        QTRY_COMPARE(model.channelFailures().size(), 1);
        syncing(0);
        QVERIFY(!model.lastSyncCompletedAt());
        // 510 s is beyond the 300 s for which a recent error is shown, so the text checked next
        // must come from the lasting failure.
        clock += 510;
        QCOMPARE(SyncStatusSummary::make(model, Instant{clock}).text,
                 QStringLiteral("Work: HTTP 500"));

        syncing(1);
        inbox.state->lastError.reset();
        // A success now, with the error cleared, is what takes the channel off the list of
        // failures.
        inbox.state->lastSuccessAt = clock;
        data.publishChannels({inbox});
        QTRY_VERIFY(model.channelFailures().isEmpty());
        syncing(0);
        // The sync is stamped with the clock's value at the end of the pass, which has not moved
        // since the 510 s step.
        QCOMPARE(model.lastSyncCompletedAt(), std::optional(Instant{clock}));
        QCOMPARE(SyncStatusSummary::make(model, Instant{clock + 60}).text,
                 QStringLiteral("Last synced 1m ago"));
    }

    // Over the status model and a data manager: a provider pass that ends with no channel's
    // last sync newer than before failed and waits for its retry. The line keeps saying the
    // source is updating, never that it synced, until a pass succeeds (also when that success
    // is published after the queue went idle) or the sync is given up. A device-sync upload
    // alone still stamps the last sync.
    void failedAttemptAwaitingRetryIsNoSync() {
        // The events a case is written in. Their order is the point of the test: the same events
        // in another order can mean a failure or a success.
        enum class Step {
            syncing,
            idle,
            succeeded,
            oldSyncLoads,
            gaveUp,
            uploading,
            connected,
            later
        };
        // The waiting flag is checked beside the text, since it tells a source between two
        // attempts from one being updated right now.
        struct Case {
            const char* name;
            QList<Step> steps;
            const char* text;
            bool waiting;
        };
        using enum Step;
        // The cases with "idle" before "succeeded" and after it must end in the same text. Those
        // with "later" move the clock, so a stamp taken at the wrong moment would read "1m ago"
        // and not "just now".
        const Case cases[] = {
            {"failed attempt, nothing synced before",
             {syncing, idle},
             "Updating 1 source\u2026",
             true},
            {"failed attempt after an earlier success",
             {syncing, succeeded, idle, later, syncing, idle},
             "Updating 1 source\u2026",
             true},
            {"failed attempt beside an upload",
             {uploading, syncing, connected, idle},
             "Updating 1 source\u2026",
             true},
            {"failed attempt while the channels' older sync loads",
             {syncing, oldSyncLoads, idle},
             "Updating 1 source\u2026",
             true},
            {"retry succeeds",
             {syncing, idle, later, syncing, succeeded, idle},
             "Last synced just now",
             false},
            {"success published after the queue went idle",
             {syncing, idle, later, syncing, idle, succeeded},
             "Last synced just now",
             false},
            {"retry gives up",
             {syncing, idle, later, syncing, gaveUp, idle},
             "Work: HTTP 500",
             false},
            {"upload alone", {uploading, later, connected}, "Last synced just now", false},
            {"successful pass", {syncing, succeeded, idle}, "Last synced just now", false},
        };
        // Each case gets its own centre, clock, data and model, so no stamp or failure carries
        // over.
        for (const Case& c : cases) {
            ChangeCenter centre;
            double clock = kSummaryNow.secondsSince1970;
            SyncStatusSources sources;
            sources.changes = &centre;
            sources.now = [&clock] { return Instant{clock}; };
            testing::SyncStatusRig feed;
            sources.network = &feed;
            // The rig serves here as the feed of the service status too, which the upload cases
            // need.
            sources.feed = &feed;
            DataManager data(nullptr);
            const auto outbox = OutboxRows::over(data);
            SyncStatusStoreOver store(data, *outbox, sources.now);
            sources.store = &store;
            const Connection work = connection("Work", QStringLiteral("active"));
            data.publishConnections({work});
            Channel inbox;
            inbox.id = QUuid::createUuid();
            inbox.connectionId = work.id;
            inbox.capability = QStringLiteral("email");
            // Published before the model exists and without any last sync: this is the starting
            // point against which a later sync counts as newer.
            data.publishChannels({inbox});
            SyncStatusModel model(std::move(sources));
            QThreadPool::globalInstance()->waitForDone();
            // Gives the work queued at start time to arrive, so that it does not mix with the
            // steps of the case.
            QTest::qWait(20);
            const auto count = [&](int channels) {
                centre.post(
                    {changes::actionQueueChanged, {{changes::providerSyncCountKey, channels}}, {}});
                QCoreApplication::processEvents();
            };
            // The feed tells no change of its own: a channel publication makes the model look.
            const auto status = [&](SyncServiceStatus::Kind kind) {
                // The status is set first, so that the look caused by the publication already
                // finds the new one.
                feed.status = SyncServiceStatus::of(kind);
                data.publishChannels({inbox});
                QTest::qWait(20);
            };
            for (const Step step : c.steps) {
                switch (step) {
                    case syncing:
                        count(1);
                        break;
                    case idle:
                        count(0);
                        break;
                    case succeeded:
                        inbox.lastSyncAt = Instant{clock};
                        // A fresh state drops any earlier error, so the channel no longer counts
                        // as failing.
                        inbox.state = ChannelState{};
                        inbox.state->lastSuccessAt = clock;
                        data.publishChannels({inbox});
                        QTest::qWait(20);
                        break;
                    case oldSyncLoads:
                        // This sync is 600 s older than the clock. It shows up during the pass but
                        // was not made by it, so the line must go on waiting for the retry.
                        inbox.lastSyncAt = Instant{clock - 600};
                        data.publishChannels({inbox});
                        QTest::qWait(20);
                        break;
                    case gaveUp:
                        // Keeps a state that is already there, with its last success, and creates
                        // an empty one otherwise; the error is then added to it.
                        inbox.state = inbox.state.value_or(ChannelState{});
                        inbox.state->lastError = QStringLiteral("HTTP 500");
                        data.publishChannels({inbox});
                        QTest::qWait(20);
                        break;
                    case uploading:
                        status(SyncServiceStatus::Kind::uploading);
                        break;
                    case connected:
                        status(SyncServiceStatus::Kind::connected);
                        break;
                    case later:
                        // One minute is enough to tell stamps apart. In "upload alone" it passes
                        // between start and end, so "just now" shows that the end of the upload is
                        // stamped.
                        clock += 60;
                        break;
                }
            }
            // Taken at the clock's final value, so a stamp made after the last "later" has an age
            // of 0 s.
            const SyncStatusSummary got = SyncStatusSummary::make(model, Instant{clock});
            QVERIFY2(got.text == QString::fromUtf8(c.text) && got.waiting == c.waiting,
                     qPrintable(QStringLiteral("%1: got %2, waiting %3")
                                    .arg(QString::fromUtf8(c.name), got.text)
                                    .arg(got.waiting)));
        }
    }

    // The rows sit on both sides of the changes of unit, such as 3599 s and 3600 s, because an
    // off-by-one in a limit shows only there.
    void ageTexts_data() {
        QTest::addColumn<double>("ago");
        QTest::addColumn<QString>("text");
        // A negative value puts the moment 30 s after the present.
        QTest::newRow("future") << -30.0 << "just now";
        QTest::newRow("4.9 s") << 4.9 << "just now";
        QTest::newRow("5 s") << 5.0 << "5s ago";
        QTest::newRow("59.9 s") << 59.9 << "59s ago";
        QTest::newRow("119 s") << 119.0 << "1m ago";
        QTest::newRow("3599 s") << 3599.0 << "59m ago";
        QTest::newRow("3600 s") << 3600.0 << "1h ago";
        QTest::newRow("86399 s") << 86399.0 << "23h ago";
        QTest::newRow("86400 s") << 86400.0 << "1d ago";
        // Days are the largest unit: there are no weeks, months or years.
        QTest::newRow("400 days") << 400 * 86400.0 << "400d ago";
    }
    void ageTexts() {
        QFETCH(double, ago);
        QFETCH(QString, text);
        // A double holds whole seconds of this size exactly, so the row for 5 s lands on the limit
        // itself and reads "5s ago".
        QCOMPARE(relativeAgeText(Instant{kSummaryNow.secondsSince1970 - ago}, kSummaryNow), text);
    }

    void percentagesRoundHalfAwayFromZero() {
        QCOMPARE(roundedPercent(0.426), 43);
        // 0.005 times 100 is the half, which goes up to 1; the next line stays just below it at
        // 0.49 and gives 0.
        QCOMPARE(roundedPercent(0.005), 1);
        QCOMPARE(roundedPercent(0.0049), 0);
        QCOMPARE(roundedPercent(1.0), 100);
    }
};

// Supplies a QCoreApplication without a GUI, enough for the event loop that the model tests wait
// on.
QTEST_GUILESS_MAIN(SyncStatusSummaryTest)
#include "sync_status_summary_test.moc"
