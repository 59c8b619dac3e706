#pragma once

// Journey tests: the real application object in this process, offscreen, with HOME and the XDG
// folders of its own, against the development cloud program, driven through its QML windows as a
// person drives it: items found by objectName in every window, clicks at their centres, typed
// text, and waits on what the windows show. A failed step leaves a picture of every window (and
// a list of the named items shown) under the build tree and names them in its message.
//
// A journey program's main is `runJourneyProgram`: it prepares the process before the
// application object exists, then runs the test object of the phase it was started for. A
// journey that quits and starts the application again runs its later phase as a child process
// of itself (`runPhase`), over the same folders and the same cloud: the application object is
// one per process.

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta::desktop::journey {

// How long a step waits for what it expects before it fails.
inline constexpr int kStepTimeoutMs = 20000;
// The longest a first sync of the demo mailbox may take to show its first rows.
inline constexpr int kFirstSyncTimeoutMs = 180000;

// The folders of this run. `root` is a fresh folder under the system's temporary folder (short
// enough for the sockets the runtime folder holds) and is removed when the first phase ends;
// `artifacts` is under the build tree and kept: failure pictures go there.
struct JourneyFolders {
    QString root;
    // This device's folder, HOME and the XDG folders under it: the root for the first device,
    // a folder of its own under the root for a phase run as another device (`startPhase`).
    QString device;
    QString home;
    QString artifacts;
};
[[nodiscard]] const JourneyFolders& folders();

// The phase this process runs: empty for the first, else the name `runPhase` gave.
[[nodiscard]] QString currentPhase();

// --- the development cloud ----------------------------------------------------------------

// corvanta-cloud-dev as a child process on a port the kernel chooses, stopped with the object.
class DevCloud {
  public:
    DevCloud();
    ~DevCloud();
    DevCloud(const DevCloud&) = delete;
    DevCloud& operator=(const DevCloud&) = delete;

    // Starts the program (`program` empty: the one this build made) with --port 0, the state
    // file when the program takes one, and `extra`; waits for its address line. The error
    // names what went wrong and holds everything the program wrote.
    [[nodiscard]] std::expected<void, QString> start(const QStringList& extra = {},
                                                     const QString& program = {});
    // Stops it (SIGTERM, then a kill after five seconds).
    void stop();
    // Starts it again after `stop`, on the ports and with the state it had: the application
    // finds the cloud, its relay and the demo provider where they were.
    [[nodiscard]] std::expected<void, QString> restart();

    // "http://127.0.0.1:PORT", the account's address, and the relay's "127.0.0.1:PORT" when the
    // program serves one.
    [[nodiscard]] QString apiUrl() const { return apiUrl_; }
    [[nodiscard]] QString account() const { return account_; }
    [[nodiscard]] QString relayAddress() const { return relay_; }
    [[nodiscard]] QString stateFile() const { return stateFile_; }
    // The demo provider's own state, a SQLite file beside the cloud's: what the provider holds.
    [[nodiscard]] QString demoProviderFile() const;
    // Everything it wrote so far, standard output and error together.
    [[nodiscard]] QString output() const;

    // One plain HTTP request to the cloud as `token` (empty: none), answered as JSON: the
    // status and the document, or what went wrong.
    struct Answer {
        int status = 0;
        QByteArray body;
        [[nodiscard]] QJsonObject object() const;
    };
    [[nodiscard]] std::expected<Answer, QString> request(const QByteArray& method,
                                                         const QString& path,
                                                         const QString& token = {},
                                                         const QByteArray& body = {}) const;
    // A session of its own for the account (POST /account/connect): its bearer token, for
    // reading what the cloud holds.
    [[nodiscard]] std::expected<QString, QString> signIn(const QString& email,
                                                         const QString& password) const;
    static constexpr const char* kDevelopmentEmail = "dev@corvanta.test";
    static constexpr const char* kDevelopmentPassword = "corvanta-dev";

    // The test control of a cloud started with "--test-control" (control/test_control.hpp of
    // the program), as the development account: the demo provider delivers one new message
    // now, of `kind` ("conversation", "newsletter"; empty: whichever comes next), answering
    // its id; and the account's devices are told over the relay that the provider changed on
    // their channels (of `capability`; empty: all), so that they poll them now, answering how
    // many devices were told.
    [[nodiscard]] std::expected<QString, QString> deliverNewMail(const QString& kind = {}) const;
    [[nodiscard]] std::expected<int, QString> pollNow(const QString& capability = {}) const;

    // A cloud this process did not start: the one a parent phase runs (see `runPhase`).
    void adopt(QString apiUrl, QString relay, QString account);

  private:
    void readOutput();

    std::unique_ptr<QProcess> process_;
    QByteArray output_;
    QString apiUrl_;
    QString relay_;
    QString account_;
    QString stateFile_;
    // The arguments of the last start, and the demo provider's address it named.
    QStringList extra_;
    QString program_;
    QString demoUrl_;
};

// The first column of every row `sql` answers from the SQLite file at `path`, opened read-only
// (while its program writes it), with `arguments` bound to ?1, ?2, ... (a null string binds
// NULL); empty when the file cannot be read or the query fails.
[[nodiscard]] QStringList readColumn(const QString& path, const QString& sql,
                                     const QStringList& arguments = {});

// How many of the demo provider's messages (in its state file `file`) with this subject carry
// `label`; -1 when the file cannot be read.
[[nodiscard]] int providerMessagesWithLabel(const QString& file, const QString& subject,
                                            const QString& label);

// A plain HTTP GET that does not follow redirects: the status and the Location header (what a
// consent page's redirect hands to the application).
struct Fetched {
    int status = 0;
    QByteArray body;
    QUrl location;
};
[[nodiscard]] std::expected<Fetched, QString> fetchWithoutRedirect(const QUrl& url);

// A person's choice on a consent page: loads the page, checks it offers `button` ("Allow" or
// "Deny") and sends its form with that decision; the address the page then redirects to (the
// corvanta:// callback), or what went wrong, with the page's text.
[[nodiscard]] std::expected<QUrl, QString> answerConsentPage(const QUrl& page,
                                                             const QString& button);

// The addresses the application hands to the desktop (a consent page for the browser, a link),
// recorded instead of opened while the object lives.
class OpenedUrls : public QObject {
    Q_OBJECT
  public:
    OpenedUrls();
    ~OpenedUrls() override;
    OpenedUrls(const OpenedUrls&) = delete;
    OpenedUrls& operator=(const OpenedUrls&) = delete;
    [[nodiscard]] QList<QUrl> urls() const { return urls_; }

  public slots:
    void record(const QUrl& url);

  private:
    QList<QUrl> urls_;
};

// --- finding, clicking, typing, reading -------------------------------------------------------

// Every shown Qt Quick window of the process.
[[nodiscard]] QList<QQuickWindow*> shownWindows();
// The visible items of that objectName in every shown window (inside loaders, stack views and
// popups too): visible themselves and through their parents, and not fully transparent.
[[nodiscard]] QList<QQuickItem*> findItems(const QString& objectName);
// The first of them, or null.
[[nodiscard]] QQuickItem* findItem(const QString& objectName);
// The visible items whose objectName starts with `prefix`.
[[nodiscard]] QList<QQuickItem*> findItemsStartingWith(const QString& prefix);
// The visible item of that name under `scope`, or null.
[[nodiscard]] QQuickItem* findItemIn(QQuickItem* scope, const QString& objectName);
// Whether a person sees it: visible through its parents, not transparent, in a shown window.
[[nodiscard]] bool isShown(const QQuickItem* item);

// The item's `text` property (a text, a field, a button), else its `title` (a card button's
// caption); empty when it has neither.
[[nodiscard]] QString textOf(const QObject* item);
// The texts of every visible item under `scope` (all windows when null), in tree order.
[[nodiscard]] QStringList textsShown(QQuickItem* scope = nullptr);
// Whether some visible item of any window shows exactly `text`.
[[nodiscard]] bool isTextShown(const QString& text);

// A left click at the item's centre (with `modifiers` held), its window activated first; false
// (and why, in `why`) when the item cannot be clicked: hidden, disabled or without a window.
[[nodiscard]] bool click(QQuickItem* item, QString* why = nullptr,
                         Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Clicks the field, then types `text` into whatever took the focus; false when the field did
// not take it.
[[nodiscard]] bool typeInto(QQuickItem* field, const QString& text, QString* why = nullptr);
// One key press into the window that has the focus item.
void pressKey(QQuickItem* item, Qt::Key key);

// Waits until `condition` holds, handling events meanwhile (and returning as soon as it does).
[[nodiscard]] bool waitUntil(const std::function<bool()>& condition,
                             int timeoutMs = kStepTimeoutMs);
// Waits until the sidebar's status line says that everything has synced ("All synced", or
// "Last synced …" once a sync ended), as long as a mailbox's first sync may take; false, and the
// line it stayed at in `why`, otherwise.
[[nodiscard]] bool waitUntilTheStatusLineSaysSynced(QString* why = nullptr);
// Waits until an item of that name is shown; it, or null after the timeout.
[[nodiscard]] QQuickItem* waitForItem(const QString& objectName, int timeoutMs = kStepTimeoutMs);
// Waits until the item of that name shows `text` (exactly, or containing it).
[[nodiscard]] bool waitForText(const QString& objectName, const QString& text,
                               bool contains = false, int timeoutMs = kStepTimeoutMs);

// --- what the application logs and the models it keeps ----------------------------------------

// Keeps the log lines of this process from now on (every thread's, in order), passing them on
// where they went: call it inside the test run, whose own handler QTest installs as it starts,
// before the application object exists (AppJourney::startApplication does).
void watchApplicationLog();
// For a step that waits on what the application says it did where no screen shows it: a mark
// to read from, and the lines kept from a mark on.
[[nodiscard]] qsizetype logMark();
[[nodiscard]] QStringList logLinesSince(qsizetype mark);
// The first line from `mark` on that contains `text`, or none.
[[nodiscard]] std::optional<QString> logLineSince(qsizetype mark, const QString& text);

// The sentence-embedding model's folder in the application's data, as a person's computer
// holds it once the model is downloaded (README: the "Models/embed" folder).
[[nodiscard]] QString searchModelFolder();
// The search's cross-encoder's folder beside it ("Models/rerank"), whose files have the same
// names.
[[nodiscard]] QString rerankModelFolder();
// Puts the search model's files the build keeps (CORVANTA_JOURNEY_SEARCH_MODEL, fetched from
// the model hub by the test fixture inference_fetch_minilm) into that folder, hard-linked where
// the file system allows, unless they are there; why not, naming what is missing, else.
[[nodiscard]] std::expected<void, QString> seedSearchModel();

// --- failure reports ------------------------------------------------------------------------

// A picture of every shown window and a list of the named items they show, written under the
// artifacts folder with `tag` in their names; the files written.
QStringList captureWindows(const QString& tag);
// `what` followed by the files captureWindows wrote for the current test function.
[[nodiscard]] QString failureReport(const QString& what);

// --- the process ----------------------------------------------------------------------------

// The part of main before the application object: fresh folders (or the parent phase's), the
// environment pointed at them, offscreen platform, the settings' format and names, the mail
// scheme and the web engine, as the application's main does. Then the QApplication and `run`
// for this process's phase.
int runJourneyProgram(int argc, char** argv, const QString& name,
                      const std::function<int(int, char**, const QString& phase)>& run);

// Runs `phase` of this program as a child over the same folders, with `cloud` adopted there;
// its exit code and what it wrote, or why it did not run to the end within `timeoutMs`.
struct PhaseResult {
    int exitCode = -1;
    QString output;
    // Where the output is kept (under the artifacts folder).
    QString outputFile;
    // The lines of the output that say what failed: failures, their places, the pictures they
    // left and sanitizer summaries; for a failure message.
    [[nodiscard]] QString failures() const;
};
[[nodiscard]] std::expected<PhaseResult, QString> runPhase(const QString& phase,
                                                           const DevCloud& cloud,
                                                           int timeoutMs = 120000);

// A phase started beside this process, which goes on with its own steps (handling events)
// while the child runs: a second device of the same person, with `device` naming its own
// folder under the run's root (HOME, the XDG folders, the secrets), or the same folders when
// empty. Killed when the object goes before it ended.
class PhaseRun {
  public:
    PhaseRun(const PhaseRun&) = delete;
    PhaseRun& operator=(const PhaseRun&) = delete;
    ~PhaseRun();

    [[nodiscard]] static std::expected<std::unique_ptr<PhaseRun>, QString> start(
        const QString& phase, const DevCloud& cloud, const QString& device = {});
    [[nodiscard]] bool isRunning() const;
    // Waits for its end: its result, or why it did not end within `timeoutMs` (it is then
    // killed).
    [[nodiscard]] std::expected<PhaseResult, QString> finish(int timeoutMs = 120000);

  private:
    PhaseRun() = default;
    QString phase_;
    std::unique_ptr<QProcess> process_;
    QByteArray output_;
};

// Marks between the phases of one run that run side by side ("the task is made: look at the
// other device"): a named file in the run's root, set once.
void reachMark(const QString& mark);
[[nodiscard]] bool isMarkReached(const QString& mark);

// In a child phase: the parent's cloud, adopted (empty address when there is none).
void adoptParentCloud(DevCloud& cloud);

}  // namespace corvanta::desktop::journey

// A step's check: on failure the message names the pictures of every window. Both honour
// QEXPECT_FAIL like QVERIFY.
#define JOURNEY_VERIFY(condition, what)                                                            \
    do {                                                                                           \
        const bool journeyOk_ = static_cast<bool>(condition);                                      \
        QVERIFY2(journeyOk_,                                                                       \
                 journeyOk_ ? "" : qPrintable(::corvanta::desktop::journey::failureReport(what))); \
    } while (false)

// Waits (handling events) until `condition` holds, then checks it as JOURNEY_VERIFY does.
// A child phase (`result`, from runPhase or PhaseRun::finish) ran to its end with status 0;
// otherwise the step fails with why, and the child's failures, naming it as `what`.
#define JOURNEY_EXPECT_PHASE_PASSED(result, what)                                                 \
    do {                                                                                          \
        QVERIFY2((result), (result) ? "" : qPrintable((result).error()));                         \
        QVERIFY2((result)->exitCode == 0, qPrintable(QStringLiteral("%1 failed (status %2):\n%3") \
                                                         .arg(QStringLiteral(what))               \
                                                         .arg((result)->exitCode)                 \
                                                         .arg((result)->failures())));            \
    } while (false)

#define JOURNEY_WAIT(condition, what)                                                              \
    do {                                                                                           \
        const bool journeyOk_ =                                                                    \
            ::corvanta::desktop::journey::waitUntil([&] { return static_cast<bool>(condition); }); \
        QVERIFY2(journeyOk_,                                                                       \
                 journeyOk_ ? "" : qPrintable(::corvanta::desktop::journey::failureReport(what))); \
    } while (false)
