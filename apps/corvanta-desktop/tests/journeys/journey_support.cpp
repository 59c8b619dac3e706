/*
 * Drives journeys through the desktop application from within one process: it prepares private
 * folders and the environment, starts the development cloud as a child, finds, clicks and types
 * into shown items, and keeps pictures and logs for failure messages. runJourneyProgram has to
 * come first, since the folders it fills in are shared by the cloud's files, marks, artifacts and
 * phases. A journey can run its own program again as a phase, which gets the root, the cloud's
 * addresses and the account through environment variables. Waits keep the event loop running, so
 * any item pointer held over one may have gone stale.
 */
#include "journey_support.hpp"

#include <QtQuickTest/quicktest.h>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <sqlite3.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <mutex>

#include "thread/mail_web_views.hpp"
#include "ui/url_opener.hpp"

namespace corvanta::desktop::journey {

namespace {

// The variables a parent phase hands to its child.
constexpr const char* kRootVariable = "CORVANTA_JOURNEY_ROOT";
// Empty in the first process of a journey; runJourneyProgram goes by that to choose between making
// a new root and taking over the parent's.
constexpr const char* kPhaseVariable = "CORVANTA_JOURNEY_PHASE";
constexpr const char* kCloudVariable = "CORVANTA_JOURNEY_CLOUD";
constexpr const char* kRelayVariable = "CORVANTA_JOURNEY_RELAY";
constexpr const char* kAccountVariable = "CORVANTA_JOURNEY_ACCOUNT";
// Names a folder below the root, so that a phase can act as a second device with its own home and
// settings. Without it the device's folder is the root itself.
constexpr const char* kDeviceVariable = "CORVANTA_JOURNEY_DEVICE";

// The one set of folders in the process. runJourneyProgram writes it; the rest reads it through
// folders(), which hands out the same object as const.
JourneyFolders& mutableFolders() {
    static JourneyFolders value;
    return value;
}

// Set by runJourneyProgram and put at the front of the picture names in captureWindows.
QString& programName() {
    static QString value;
    return value;
}

// Makes `path` (and its parents) with the mode given.
bool makeFolder(const QString& path, QFile::Permissions mode) {
    // mkpath also succeeds for a folder that exists, which then gets the mode again.
    // setPermissions changes the last folder of the path alone, so a caller that wants the parents
    // private too makes each level by a call of its own, as seedModel does.
    return QDir().mkpath(path) && QFile::setPermissions(path, mode);
}

// Mode 0700. The XDG base directory rules ask for exactly this on the runtime folder, and the
// other folders get the same.
constexpr QFile::Permissions kPrivate = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// The effective opacity of an item: its own times its parents'.
qreal effectiveOpacity(const QQuickItem* item) {
    // For example 0.5 inside a parent of 0.5 gives 0.25, and a single parent at 0 brings the
    // product to 0 however opaque the item itself is.
    qreal opacity = 1;
    for (const QQuickItem* i = item; i != nullptr; i = i->parentItem()) {
        opacity *= i->opacity();
    }
    return opacity;
}

// The top of a window's item tree: above the content item, so that popups' overlay is in.
QQuickItem* treeTop(QQuickWindow* window) {
    QQuickItem* content = window->contentItem();
    return content->parentItem() != nullptr ? content->parentItem() : content;
}

// Depth first: a parent comes before its children, and siblings keep the order of childItems(), so
// the first hit is the same for the same tree. A match does not end the descent, so a match within
// a match is listed too. `parent` itself is not tested. opacity() is an item's own value, so a
// transparent item's subtree has to be cut off at that item.
void collect(QQuickItem* parent, const std::function<bool(const QQuickItem*)>& match,
             QList<QQuickItem*>& out) {
    for (QQuickItem* child : parent->childItems()) {
        // A hidden item hides everything under it.
        if (!child->isVisible() || child->opacity() <= 0) {
            continue;
        }
        if (match(child)) {
            out << child;
        }
        collect(child, match, out);
    }
}

// The pointers hold until events are next handled; after that an item may have been deleted, so
// look it up again or keep it in a QPointer.
QList<QQuickItem*> collectShown(const std::function<bool(const QQuickItem*)>& match) {
    QList<QQuickItem*> out;
    for (QQuickWindow* window : shownWindows()) {
        collect(treeTop(window), match, out);
    }
    return out;
}

// A file name part from free text.
QString fileSafe(QString text) {
    // A whole run of other characters becomes one underscore: "Re: a/b" gives "Re_a_b". Different
    // texts can therefore end up with the same name.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    return text.replace(unsafe, QStringLiteral("_"));
}

// The index keeps unnamed windows with equal titles apart. It is filled in before the title, so a
// "%1" within a title stays as it is.
QString windowName(const QQuickWindow* window, int index) {
    if (!window->objectName().isEmpty()) {
        return window->objectName();
    }
    return QStringLiteral("window%1-%2").arg(index).arg(window->title());
}

// Writes one line for each shown item that has an object name. Unnamed items add neither a line
// nor an indent, so a named item stands right below its nearest named ancestor.
void describeTree(const QQuickItem* item, int depth, QStringList& out) {
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible() || child->opacity() <= 0) {
            continue;
        }
        if (!child->objectName().isEmpty()) {
            const QString text = textOf(child);
            // Where it is in its window, and its size: what a person could reach.
            const QPointF at = child->mapToScene(QPointF(0, 0));
            // The arg calls bind to the last literal alone, so a "%1" in an item's text is not
            // filled in. A disabled button at depth 1 reads `  save "Save" (disabled) @10,20
            // 80x24`.
            out << QString(qsizetype{depth} * 2, u' ') + child->objectName() +
                       (text.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(text)) +
                       (child->isEnabled() ? QString() : QStringLiteral(" (disabled)")) +
                       QStringLiteral(" @%1,%2 %3x%4")
                           .arg(qRound(at.x()))
                           .arg(qRound(at.y()))
                           .arg(qRound(child->width()))
                           .arg(qRound(child->height()));
        }
        describeTree(child, child->objectName().isEmpty() ? depth : depth + 1, out);
    }
}

// In a child process before it runs its program: it ends when the journey does, even when the
// journey dies without stopping it (a crash, a sanitizer report, a test timeout).
void endWithParent() {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// Journeys reach nothing but this machine.
bool isLoopback(const QUrl& url) {
    // QUrl gives an IPv6 host without its brackets, hence the bare form here. An address without a
    // host matches none of the three and is refused.
    return url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost") ||
           url.host() == QLatin1String("::1");
}

// Runs the event loop until `reply` finishes or `timeoutMs` passes; false on the timeout.
bool awaitReply(QNetworkReply* reply, int timeoutMs) {
    // finished() is emitted once. For a reply that is already done, the loop below would wait for
    // a signal that has passed and run until the timeout.
    if (reply->isFinished()) {
        return true;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    // The reply's own state decides, not the signal that ended the loop, so an answer that comes
    // together with the timeout still counts. A failed request is finished too; callers tell it by
    // its missing HTTP status.
    return reply->isFinished();
}

}  // namespace

const JourneyFolders& folders() {
    return mutableFolders();
}

QString currentPhase() {
    return qEnvironmentVariable(kPhaseVariable);
}

// --- DevCloud --------------------------------------------------------------------------------

DevCloud::DevCloud() = default;

// Can block for about seven seconds, the sum of the two waits in stop().
DevCloud::~DevCloud() {
    stop();
}

// Returns once both the address and the relay line have been read, so a caller can use them at
// once. The addresses must be empty on entry, as restart() makes them: the waits below end as soon
// as they hold any text, an old one included.
std::expected<void, QString> DevCloud::start(const QStringList& extra, const QString& program) {
    const QString path = program.isEmpty() ? QStringLiteral(CORVANTA_CLOUD_DEV) : program;
    // Kernel-chosen ports for the cloud, its relay and its demo provider, so that journeys run
    // side by side; the state file in the run's folder, kept across the run's phases.
    stateFile_ = QDir(folders().root).filePath(QStringLiteral("cloud.sqlite"));
    QStringList arguments{QStringLiteral("--port"),       QStringLiteral("0"),
                          QStringLiteral("--relay-port"), QStringLiteral("0"),
                          QStringLiteral("--demo-port"),  QStringLiteral("0"),
                          QStringLiteral("--state"),      stateFile_};
    arguments << extra;
    // Kept for restart(), which appends port options and passes the whole list back in; after one
    // restart those options are part of extra_ as well.
    extra_ = extra;
    program_ = program;
    process_ = std::make_unique<QProcess>();
    // Standard error is folded into standard output, so readOutput sees the lines of both and a
    // failure message shows them together.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child between fork and exec, where hardly more than a plain system call is
    // allowed. The setting outlasts the exec. The kernel ties the signal to the thread that starts
    // the process, so that thread has to live as long as the cloud should.
    process_->setChildProcessModifier(endWithParent);
    // The process is its own context object, so the connection goes when stop() deletes it. The
    // lambda holds `this`, so the DevCloud must stay where it is in memory while the process runs.
    QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, process_.get(),
                     [this] { readOutput(); });
    process_->start(path, arguments);
    const QString command = path + u' ' + arguments.join(u' ');
    if (!process_->waitForStarted(5000)) {
        return std::unexpected(QStringLiteral("the development cloud did not start (%1): %2")
                                   .arg(command, process_->errorString()));
    }
    // A line of its start-up, read within 20 s, or what it wrote when it ended or said nothing.
    QString failure;
    // `line` refers to a member that readOutput fills while waitUntil handles events, which is how
    // the condition sees it change. A process that has ended cuts the wait short, so a bad option
    // is reported at once and not after 20 s.
    const auto awaitLine = [&](const QString& line, const QString& missing) {
        const bool seen = waitUntil(
            [&] { return !line.isEmpty() || process_->state() == QProcess::NotRunning; }, 20000);
        if (seen && !line.isEmpty()) {
            return true;
        }
        readOutput();
        // Worked out before stop(), which deletes the process and with it the state and the exit
        // code.
        const QString why = process_->state() == QProcess::NotRunning
                                ? QStringLiteral("ended with status %1").arg(process_->exitCode())
                                : missing;
        // Also collects the output of the shutdown, so the message is put together after it.
        stop();
        failure = QStringLiteral("the development cloud (%1) %2; its output:\n%3")
                      .arg(command, why, QString::fromUtf8(output_));
        return false;
    };
    // Its address line first. The relay's comes once its server is up, which on a loaded
    // machine takes seconds; an application started before it would sync with no relay at
    // all. The cloud serves one or ends.
    if (!awaitLine(apiUrl_, QStringLiteral("gave no address within 20 s")) ||
        !awaitLine(relay_, QStringLiteral("named no relay within 20 s"))) {
        return std::unexpected(failure);
    }
    // The demo provider's line follows the relay's at once.
    (void)waitUntil([this] { return !demoUrl_.isEmpty(); }, 1000);
    // A missing demo address is no failure at this point: readOutput can still fill it in later,
    // and restart() waits longer for it.
    return {};
}

// Brings the cloud back on the ports it had, so that an application holding its addresses finds it
// again; the state file is the same one too, as the root has not changed. When a needed port is
// unknown it fails before it stops anything.
std::expected<void, QString> DevCloud::restart() {
    // start() waits only a second for the demo provider's line, so it may not have been read yet.
    if (demoUrl_.isEmpty() && process_) {
        (void)waitUntil([this] { return !demoUrl_.isEmpty(); }, 20000);
    }
    // port() gives -1 for an address without a port, and for an empty one too, hence the test for
    // zero or less.
    const int apiPort = QUrl(apiUrl_).port();
    const int demoPort = QUrl(demoUrl_).port();
    if (apiPort <= 0 || demoPort <= 0) {
        return std::unexpected(
            QStringLiteral("the development cloud named no ports to start on again (%1, %2)")
                .arg(apiUrl_, demoUrl_));
    }
    // A later option wins over the kernel-chosen ports of the first start.
    QStringList arguments = extra_;
    arguments << QStringLiteral("--port") << QString::number(apiPort)
              << QStringLiteral("--demo-port") << QString::number(demoPort);
    // Takes what follows the last colon: a text ending in ":4100" gives 4100. When no number
    // stands there toInt() gives 0, the option is left out, and the relay gets a port chosen by
    // the kernel.
    if (const int relayPort = relay_.section(u':', -1).toInt(); relayPort > 0) {
        arguments << QStringLiteral("--relay-port") << QString::number(relayPort);
    }
    // Has to come before the clearing: stop() reads the last output, and reading fills in any
    // address that is empty, which would bring the old ones back.
    stop();
    apiUrl_.clear();
    relay_.clear();
    demoUrl_.clear();
    // readOutput searches the whole output and takes the first match, so lines of the former
    // process must not remain in it.
    output_.clear();
    // A copy, so that start() is not handed a reference to the very member it assigns.
    const QString program = program_;
    return start(arguments, program);
}

// Called when output arrives and again in stop(). It searches all the output so far and not just
// the new piece, since a read can begin in the middle of a line. Only an empty address is filled
// in, so the first line of each kind counts.
void DevCloud::readOutput() {
    if (!process_) {
        return;
    }
    output_ += process_->readAllStandardOutput();
    // A line ending in "(account dev)" gives "dev" as the account, and the word after "serving" is
    // the address. The multiline option lets ^ and $ match at the lines within the output, not
    // just at its two ends.
    static const QRegularExpression serving(
        QStringLiteral("^corvanta-cloud-dev: serving (\\S+) \\(account ([^)]*)\\)$"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression relay(QStringLiteral("^corvanta-cloud-dev: relay (\\S+)$"),
                                          QRegularExpression::MultilineOption);
    const QString text = QString::fromUtf8(output_);
    if (const auto m = serving.match(text); m.hasMatch() && apiUrl_.isEmpty()) {
        apiUrl_ = m.captured(1);
        account_ = m.captured(2);
    }
    if (const auto m = relay.match(text); m.hasMatch() && relay_.isEmpty()) {
        relay_ = m.captured(1);
    }
    // Not tied to the start of a line: other words may come before these, but the address has to
    // be the last thing on it.
    static const QRegularExpression demo(QStringLiteral("demo provider (\\S+)$"),
                                         QRegularExpression::MultilineOption);
    if (const auto m = demo.match(text); m.hasMatch() && demoUrl_.isEmpty()) {
        demoUrl_ = m.captured(1);
    }
}

// Asks the process to end and kills it only after five seconds without success. A second call
// finds no process and returns. The addresses and the output stay readable afterwards.
void DevCloud::stop() {
    if (!process_) {
        return;
    }
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(2000);
        }
    }
    // Must come before the reset, which would drop whatever the process wrote while it was ending.
    readOutput();
    process_.reset();
}

QString DevCloud::output() const {
    return QString::fromUtf8(output_);
}

// Built from the state file's folder, so start() or adopt() has to have set that first.
QString DevCloud::demoProviderFile() const {
    return QFileInfo(stateFile_).dir().filePath(QStringLiteral("demo-provider.sqlite"));
}

// Gives the first column of each row as text. A file that cannot be opened or a statement that
// does not compile gives an empty list, just like a query without rows; where the difference
// matters, use a query that always has a row, such as a COUNT.
QStringList readColumn(const QString& path, const QString& sql, const QStringList& arguments) {
    QStringList out;
    sqlite3* db = nullptr;
    // Without the create flag a missing file is an error and does not turn into a new, empty
    // database; read-only keeps this from changing what the cloud stores.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        // Another process may hold a lock on the file; SQLite then tries again for up to two
        // seconds before it gives up.
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) ==
            SQLITE_OK) {
            for (int i = 0; i < arguments.size(); ++i) {
                // A null QString is bound as SQL NULL and an empty one as an empty text, and SQL
                // compares the two differently. SQLite counts its parameters from 1, hence the i +
                // 1.
                if (arguments[i].isNull()) {
                    sqlite3_bind_null(statement, i + 1);
                } else {
                    const QByteArray text = arguments[i].toUtf8();
                    // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because
                    // `text` is gone at the end of this turn of the loop.
                    sqlite3_bind_text(statement, i + 1, text.constData(),
                                      static_cast<int>(text.size()), SQLITE_TRANSIENT);
                }
            }
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                // A NULL value becomes an empty text, so the list has one entry per row.
                out << QString::fromUtf8(text != nullptr ? text : "");
            }
        }
        // Accepts a null statement, so it is right after a failed prepare as well.
        sqlite3_finalize(statement);
    }
    // Outside the test above, because SQLite can hand back a connection even when opening fails,
    // and that one has to be closed too; a null one is ignored.
    sqlite3_close(db);
    return out;
}

// Counts the messages with exactly this subject that also carry the label. EXISTS counts a message
// once, even when it has the same header twice. COUNT always gives a row, so an empty list means
// the file could not be read: that is -1, while 0 means no such message.
int providerMessagesWithLabel(const QString& file, const QString& subject, const QString& label) {
    const QStringList count = readColumn(
        file,
        QStringLiteral(
            "SELECT COUNT(*) FROM message m WHERE "
            "EXISTS (SELECT 1 FROM json_each(json_extract(m.doc, '$.payload.headers')) h "
            "        WHERE json_extract(h.value, '$.name') = 'Subject' "
            "          AND json_extract(h.value, '$.value') = ?1) "
            "AND EXISTS (SELECT 1 FROM json_each(json_extract(m.doc, '$.labelIds')) l "
            "            WHERE l.value = ?2)"),
        {subject, label});
    return count.isEmpty() ? -1 : count.front().toInt();
}

// Takes on a cloud that another process runs. No process is set, so stop() and the destructor
// leave that cloud alone, while the requests work as they do in the parent.
void DevCloud::adopt(QString apiUrl, QString relay, QString account) {
    apiUrl_ = std::move(apiUrl);
    relay_ = std::move(relay);
    account_ = std::move(account);
    // The parent started it over the journey's root, which a child phase is given.
    stateFile_ = QDir(folders().root).filePath(QStringLiteral("cloud.sqlite"));
}

// Gives the token that request() sends as its bearer token. Nothing is stored: each call signs in
// again.
std::expected<QString, QString> DevCloud::signIn(const QString& email,
                                                 const QString& password) const {
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password}};
    const auto answer = request("POST", QStringLiteral("/account/connect"), {},
                                QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!answer) {
        return std::unexpected(answer.error());
    }
    const QString token = answer->object().value(QStringLiteral("token")).toString();
    // An answer that is no JSON object yields an empty token here, so a 200 with an unexpected
    // body is an error as well, and a token given back is never empty.
    if (answer->status != 200 || token.isEmpty()) {
        return std::unexpected(QStringLiteral("signing in to the cloud: %1 %2")
                                   .arg(answer->status)
                                   .arg(QString::fromUtf8(answer->body.left(300))));
    }
    return token;
}

namespace {

// One POST to the cloud's test control as the development account: its answer's document, or
// what went wrong.
std::expected<QJsonObject, QString> controlRequest(const DevCloud& cloud, const QString& path,
                                                   const QJsonObject& body) {
    // Signs in for each control request, which costs one more round trip and spares keeping a
    // token between calls. It needs account() to be filled, by the cloud's first line or by
    // adopt().
    const auto token =
        cloud.signIn(cloud.account(), QString::fromLatin1(DevCloud::kDevelopmentPassword));
    if (!token) {
        return std::unexpected(token.error());
    }
    const auto answer =
        cloud.request("POST", path, *token, QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!answer) {
        return std::unexpected(answer.error());
    }
    if (answer->status != 200) {
        return std::unexpected(QStringLiteral("the cloud's %1 answered %2 %3 (is it started with "
                                              "--test-control?)")
                                   .arg(path)
                                   .arg(answer->status)
                                   .arg(QString::fromUtf8(answer->body.left(300))));
    }
    return answer->object();
}

}  // namespace

// Gives the id of the delivered message, so a journey can look for that very one. An empty kind is
// left out of the request altogether.
std::expected<QString, QString> DevCloud::deliverNewMail(const QString& kind) const {
    QJsonObject body;
    if (!kind.isEmpty()) {
        body.insert(QStringLiteral("kind"), kind);
    }
    const auto answer = controlRequest(*this, QStringLiteral("/test-control/deliver"), body);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    const QString id = answer->value(QStringLiteral("id")).toString();
    if (id.isEmpty()) {
        return std::unexpected(QStringLiteral("the demo provider named no delivered message"));
    }
    return id;
}

// Gives the answer's "devices" number; an answer without that field reads as 0 too.
std::expected<int, QString> DevCloud::pollNow(const QString& capability) const {
    QJsonObject body;
    if (!capability.isEmpty()) {
        body.insert(QStringLiteral("capability"), capability);
    }
    const auto answer = controlRequest(*this, QStringLiteral("/test-control/poll"), body);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    return answer->value(QStringLiteral("devices")).toInt();
}

// An empty body, HTML or a JSON array all give an empty object, so callers test for the field they
// need and not for a parse error.
QJsonObject DevCloud::Answer::object() const {
    return QJsonDocument::fromJson(body).object();
}

// Waits for the answer with the event loop running, so the application in this process goes on
// meanwhile. Any HTTP status counts as an answer, 404 and 500 included; an error means that there
// is no cloud, no answer in time or no connection.
std::expected<DevCloud::Answer, QString> DevCloud::request(const QByteArray& method,
                                                           const QString& path,
                                                           const QString& token,
                                                           const QByteArray& body) const {
    if (apiUrl_.isEmpty()) {
        return std::unexpected(QStringLiteral("no development cloud"));
    }
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(apiUrl_ + path));
    // Qt follows redirects by default; here a 3xx status goes back to the caller as the answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (!token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    }
    if (!body.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    }
    // Declared after the manager and therefore deleted before it. The manager is the reply's
    // parent and would delete it as well if it went first.
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
    if (!awaitReply(reply.get(), 10000)) {
        return std::unexpected(
            QStringLiteral("%1 %2: no answer within 10 s").arg(QString::fromLatin1(method), path));
    }
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    // The attribute is missing when no HTTP answer came, and toInt() then gives 0; errors sent by
    // the server have their own number.
    if (answer.status == 0) {
        return std::unexpected(QStringLiteral("%1 %2: %3")
                                   .arg(QString::fromLatin1(method), path, reply->errorString()));
    }
    return answer;
}

// One GET that gives back a redirect without following it. `location` is as the server wrote it,
// so it may be relative, and it is empty when there was none.
std::expected<Fetched, QString> fetchWithoutRedirect(const QUrl& url) {
    if (!isLoopback(url)) {
        return std::unexpected(QStringLiteral("not a loopback address: %1").arg(url.toString()));
    }
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // A redirect followed by Qt could also lead off the machine, past the test above.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    if (!awaitReply(reply.get(), 10000)) {
        return std::unexpected(QStringLiteral("GET %1: no answer within 10 s").arg(url.toString()));
    }
    Fetched fetched;
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.body = reply->readAll();
    fetched.location = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
    if (fetched.status == 0) {
        return std::unexpected(
            QStringLiteral("GET %1: %2").arg(url.toString(), reply->errorString()));
    }
    return fetched;
}

// Does what a person does on the consent page: takes the form's hidden fields, presses the button
// with the caption `button`, and gives back where the answer redirects to. The page is read with
// patterns and not with an HTML parser, so the order of the attributes matters: method before
// action in the form, and type, name, value in the inputs and buttons.
std::expected<QUrl, QString> answerConsentPage(const QUrl& page, const QString& button) {
    const auto shown = fetchWithoutRedirect(page);
    if (!shown) {
        return std::unexpected(shown.error());
    }
    const QString html = QString::fromUtf8(shown->body);
    const auto refuse = [&](const QString& why) {
        return std::unexpected(QStringLiteral("the consent page %1 (%2) %3:\n%4")
                                   .arg(page.toString())
                                   .arg(shown->status)
                                   .arg(why, html.left(600)));
    };
    static const QRegularExpression form(
        QStringLiteral("<form[^>]*method=\"post\"[^>]*action=\"([^\"]+)\""),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hidden(
        QStringLiteral("<input type=\"hidden\" name=\"([^\"]+)\" value=\"([^\"]*)\">"));
    // The caption is escaped, so that dots or brackets in it are matched as they stand. The
    // button's value must not be empty, while a hidden field's may be.
    const QRegularExpression choice(
        QStringLiteral("<button type=\"submit\" name=\"([^\"]+)\" value=\"([^\"]+)\">%1</button>")
            .arg(QRegularExpression::escape(button)));
    const auto formMatch = form.match(html);
    const auto choiceMatch = choice.match(html);
    if (shown->status != 200 || !formMatch.hasMatch()) {
        return refuse(QStringLiteral("shows no form"));
    }
    if (!choiceMatch.hasMatch()) {
        return refuse(QStringLiteral("offers no \"%1\"").arg(button));
    }
    QUrlQuery fields;
    // Gathers the hidden inputs of the whole page and not those of the matched form alone, so this
    // counts on a page with a single form.
    for (auto it = hidden.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        fields.addQueryItem(m.captured(1), m.captured(2));
    }
    // A browser sends the name and value of the pressed button along with the other fields, and
    // this pair is what tells one answer from another.
    fields.addQueryItem(choiceMatch.captured(1), choiceMatch.captured(2));
    // A relative action is taken from the page's address; an absolute one may name another host,
    // which is why the loopback test is made again on the result.
    const QUrl target = page.resolved(QUrl(formMatch.captured(1)));
    if (!isLoopback(target)) {
        return refuse(
            QStringLiteral("sends its form off the machine, to %1").arg(target.toString()));
    }
    QNetworkAccessManager network;
    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    std::unique_ptr<QNetworkReply> reply(
        network.post(request, fields.toString(QUrl::FullyEncoded).toUtf8()));
    if (!awaitReply(reply.get(), 10000)) {
        return refuse(QStringLiteral("did not answer its form within 10 s"));
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
    // Only a 3xx with a usable Location counts. A page sent with status 200 is refused, with the
    // start of its body in the message.
    if (status < 300 || status >= 400 || !location.isValid() || location.isEmpty()) {
        return refuse(QStringLiteral("answered its form with %1 and no redirect: %2")
                          .arg(status)
                          .arg(QString::fromUtf8(reply->readAll().left(300))));
    }
    // Resolved against the address the form was sent to, which need not be the page's. The result
    // is neither fetched nor tested for loopback here; fetchWithoutRedirect makes that test if the
    // caller goes on with it.
    return target.resolved(location);
}

// --- OpenedUrls ------------------------------------------------------------------------------

OpenedUrls::OpenedUrls() {
    // Catches addresses on both ways out, the application's UrlOpener and Qt's desktop services,
    // so that they land in one list in the order they were opened. Both settings hold for the
    // whole process, so keep one such object at a time: the first to go would take away the
    // other's too.
    UrlOpener::shared().setBackend([this](const QUrl& url) {
        record(url);
        return true;
    });
    for (const char* scheme : {"http", "https", "mailto"}) {
        // Qt finds the handler by this name at run time, so `record` has to stay a slot or an
        // invokable method that takes one QUrl.
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "record");
    }
}

// The backend holds `this`, and the desktop services would go on naming this object, so both are
// undone before it is gone.
OpenedUrls::~OpenedUrls() {
    for (const char* scheme : {"http", "https", "mailto"}) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    UrlOpener::shared().setBackend({});
}

void OpenedUrls::record(const QUrl& url) {
    urls_ << url;
}

// --- finding, clicking, typing -----------------------------------------------------------------

QList<QQuickWindow*> shownWindows() {
    QList<QQuickWindow*> out;
    // The list also has windows that are not made with Qt Quick and hidden ones; neither has items
    // to look at.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible()) {
            out << quick;
        }
    }
    return out;
}

QList<QQuickItem*> findItems(const QString& objectName) {
    return collectShown(
        [&objectName](const QQuickItem* item) { return item->objectName() == objectName; });
}

// With several items of the name, such as the rows of a list, this is the first in tree order; use
// findItemIn to search within one row.
QQuickItem* findItem(const QString& objectName) {
    const QList<QQuickItem*> items = findItems(objectName);
    return items.isEmpty() ? nullptr : items.first();
}

QList<QQuickItem*> findItemsStartingWith(const QString& prefix) {
    return collectShown(
        [&prefix](const QQuickItem* item) { return item->objectName().startsWith(prefix); });
}

// The scope itself is neither matched nor tested for being shown. A null scope gives null, so one
// search can be passed straight into the next.
QQuickItem* findItemIn(QQuickItem* scope, const QString& objectName) {
    if (scope == nullptr) {
        return nullptr;
    }
    QList<QQuickItem*> out;
    collect(
        scope, [&objectName](const QQuickItem* item) { return item->objectName() == objectName; },
        out);
    return out.isEmpty() ? nullptr : out.first();
}

// isVisible() of an item already takes its parents into account, but opacity() does not, so that
// is multiplied up the tree. An item that is in no window is not shown.
bool isShown(const QQuickItem* item) {
    return item != nullptr && item->isVisible() && effectiveOpacity(item) > 0 &&
           item->window() != nullptr && item->window()->isVisible();
}

QString textOf(const QObject* item) {
    if (item == nullptr) {
        return {};
    }
    // What the item shows as its text: a text's, a field's or a button's text, else the title
    // of a control that names its caption so.
    QString text = item->property("text").toString();
    if (!text.isEmpty()) {
        return text;
    }
    // A property the object does not have gives an invalid variant. The type test also keeps out a
    // title that is something other than a string.
    const QVariant title = item->property("title");
    return title.typeId() == QMetaType::QString ? title.toString() : QString();
}

// A null scope means all shown windows. A control and the text item within it can both have the
// same text, so one caption may be listed twice. Blank texts are left out; the others keep their
// outer spaces.
QStringList textsShown(QQuickItem* scope) {
    QList<QQuickItem*> items;
    const auto hasText = [](const QQuickItem* item) { return !textOf(item).trimmed().isEmpty(); };
    if (scope != nullptr) {
        collect(scope, hasText, items);
    } else {
        items = collectShown(hasText);
    }
    QStringList out;
    for (const QQuickItem* item : items) {
        out << textOf(item);
    }
    return out;
}

// Compares whole texts: looking for "Sync" does not find "Sync now".
bool isTextShown(const QString& text) {
    return !collectShown([&text](const QQuickItem* item) {
                return textOf(item) == text;
            }).isEmpty();
}

// Clicks the item's centre after making sure that it is shown, enabled, laid out and within its
// window; when it refuses, the reason goes to `why`, which may be null. The waits in between
// handle events that can delete the item, so it is held through QPointers and tested after each.
// The click itself may delete it too, so callers should not count on `item` afterwards.
bool click(QQuickItem* item, QString* why, Qt::KeyboardModifiers modifiers) {
    const auto refuse = [why](const QString& reason) {
        if (why != nullptr) {
            *why = reason;
        }
        return false;
    };
    if (item == nullptr) {
        return refuse(QStringLiteral("no such item"));
    }
    if (!isShown(item)) {
        return refuse(QStringLiteral("%1 is not shown").arg(item->objectName()));
    }
    if (!item->isEnabled()) {
        return refuse(QStringLiteral("%1 is disabled").arg(item->objectName()));
    }
    QQuickWindow* window = item->window();
    // The focus window itself: isActive() also holds while a transient child of it has the focus.
    const QPointer<QQuickItem> present(item);
    // A window that does not get the focus within two seconds is clicked all the same; typeInto is
    // the one that insists on the focus.
    if (QGuiApplication::focusWindow() != window) {
        window->requestActivate();
        (void)waitUntil([window] { return QGuiApplication::focusWindow() == window; }, 2000);
    }
    if (present.isNull()) {
        return refuse(QStringLiteral("the item went away while its window took the focus"));
    }
    // Where the item is once the window has laid out what changed (an item just shown may
    // still have the size and place of before, over another item that would take the click).
    // The waits above handle events: the item may be gone by now (a list that laid its rows
    // out again), and a person's click would then land on whatever took its place.
    // An item that is the only one of its name in the window (a screen's button or tile, not a
    // list's row) and was made anew meanwhile is the same thing to a person, who clicks where
    // it now is.
    const QString name = item->objectName();
    // Looks in this window alone, so the same name in another window does not count as a second
    // one. It goes by the copied name, because the item may be gone when this is asked again.
    const auto namedInWindow = [&name, window] {
        QList<QQuickItem*> named = findItems(name);
        named.removeIf([window](const QQuickItem* i) { return i->window() != window; });
        return named;
    };
    // Settled before the wait, while the item still exists. Of two rows with one name, a row made
    // anew could not be told from its neighbour, so the click is then refused.
    const bool onlyOne = !name.isEmpty() && namedInWindow().size() == 1;
    const QPointer<QQuickItem> held(item);
    (void)QQuickTest::qWaitForPolish(window, 2000);
    if (held.isNull()) {
        const QList<QQuickItem*> remade = onlyOne ? namedInWindow() : QList<QQuickItem*>{};
        if (remade.size() != 1) {
            return refuse(QStringLiteral("%1 went away while its window was laid out").arg(name));
        }
        // The new item has not been laid out either, so it gets one wait of its own; if it goes
        // away as well there is no further try.
        const QPointer<QQuickItem> again(remade.front());
        (void)QQuickTest::qWaitForPolish(window, 2000);
        if (again.isNull()) {
            return refuse(
                QStringLiteral("%1 went away twice while its window was laid out").arg(name));
        }
        item = again.data();
    }
    if (!isShown(item)) {
        return refuse(QStringLiteral("%1 is not shown once laid out").arg(name));
    }
    // In window coordinates: an item of 80 by 24 whose corner is at (10,20) is clicked at (50,32).
    const QPoint centre =
        item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    // An item scrolled past the window's edge still passes isShown(), but a click out there would
    // not reach it.
    if (!QRect(QPoint(0, 0), window->size()).contains(centre)) {
        return refuse(QStringLiteral("%1's centre (%2,%3) is outside its window")
                          .arg(item->objectName())
                          .arg(centre.x())
                          .arg(centre.y()));
    }
    // Sent to the window and not to the item, so something lying over that point takes the click,
    // as it would for a person.
    QTest::mouseClick(window, Qt::LeftButton, modifiers, centre);
    return true;
}

// Clicks the field, waits for the focus, then sends one key after another. Text already in the
// field is not cleared; the new text goes in where the cursor is.
bool typeInto(QQuickItem* field, const QString& text, QString* why) {
    if (!click(field, why)) {
        return false;
    }
    // A display server hands the window the focus in its own time, later on a loaded machine:
    // the field is waited for as long as a step waits.
    if (!waitUntil([field] { return field->hasActiveFocus(); })) {
        if (why != nullptr) {
            *why = QStringLiteral(
                       "%1 did not take the focus within %2 s of a click (its window focused: "
                       "%3, focus on %4)")
                       .arg(field->objectName())
                       .arg(kStepTimeoutMs / 1000)
                       .arg(QGuiApplication::focusWindow() == field->window())
                       .arg(field->window()->activeFocusItem()
                                ? field->window()->activeFocusItem()->objectName()
                                : QStringLiteral("nothing"));
        }
        return false;
    }
    // QTest types into windows one Latin-1 key at a time.
    for (const QChar c : text) {
        // Lets through 0x20 to 0x7e, so a tab, a line break or an accented letter ends the typing,
        // with the characters before it already in the field. For keys such as Return there is
        // pressKey.
        if (c.unicode() > 0x7e || c.unicode() < 0x20) {
            if (why != nullptr) {
                *why = QStringLiteral("cannot type \"%1\": printable ASCII only").arg(text);
            }
            return false;
        }
        QTest::keyClick(field->window(), c.toLatin1());
    }
    return true;
}

// The item only picks the window; the key goes to whatever has the focus there. Without an item or
// a window nothing happens.
void pressKey(QQuickItem* item, Qt::Key key) {
    if (item != nullptr && item->window() != nullptr) {
        QTest::keyClick(item->window(), key);
    }
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    // Events are handled throughout; the condition is asked again after a pause of four times
    // what it took last (10 ms at least, 200 ms at most). Most conditions walk every shown
    // item of every window, which under the sanitizers takes milliseconds: asked every 10 ms,
    // they took most of the GUI thread from the application they wait on.
    QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    QElapsedTimer asked;
    for (;;) {
        asked.start();
        if (condition()) {
            return true;
        }
        // A condition that took 30 ms is asked again after 120 ms; one of 1 ms waits the least, 10
        // ms, and one of 80 ms is held to 200 ms instead of 320.
        const qint64 pause = std::clamp<qint64>(4 * asked.elapsed(), 10, 200);
        const qint64 remaining = deadline.remainingTime();
        // Tested after the condition and not before it, so the condition is asked at least once
        // even with a timeout of 0, and once more after the last pause.
        if (remaining <= 0) {
            return false;
        }
        // Handles events while it waits, which a plain sleep would not: the application awaited
        // runs in this same thread. The pause is cut to the time left.
        QTest::qWait(static_cast<int>(std::min(pause, remaining)));
    }
}

// Either text will do. While the status item does not exist its text reads as empty, so the wait
// simply goes on until it appears.
bool waitUntilTheStatusLineSaysSynced(QString* why) {
    const auto line = [] { return textOf(findItem(QStringLiteral("syncStatus.text"))); };
    const bool synced = waitUntil(
        [&line] {
            const QString shown = line();
            return shown == QLatin1String("All synced") ||
                   shown.startsWith(QLatin1String("Last synced"));
        },
        kFirstSyncTimeoutMs);
    if (!synced && why != nullptr) {
        *why = QStringLiteral("the status line stays at \"%1\"").arg(line());
    }
    return synced;
}

// Gives null when the time runs out. The item is looked up anew at each asking, so the pointer is
// fresh on return and good until events are next handled.
QQuickItem* waitForItem(const QString& objectName, int timeoutMs) {
    QQuickItem* found = nullptr;
    (void)waitUntil(
        [&] {
            found = findItem(objectName);
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

// One matching item is enough when several share the name. With `contains` false the whole text
// has to be equal.
bool waitForText(const QString& objectName, const QString& text, bool contains, int timeoutMs) {
    return waitUntil(
        [&] {
            for (const QQuickItem* item : findItems(objectName)) {
                const QString shown = textOf(item);
                if (contains ? shown.contains(text) : shown == text) {
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

// --- failure reports ---------------------------------------------------------------------------

QStringList captureWindows(const QString& tag) {
    // Whatever cannot be made or saved is left out of the returned list, and no error is raised.
    QStringList files;
    const QDir dir(folders().artifacts);
    if (!dir.mkpath(QStringLiteral("."))) {
        return files;
    }
    // Program "inbox", tag "opens" and a window named "main" give "inbox-opens-main.png"; a second
    // capture with the same tag replaces the first.
    const QString base = fileSafe(programName() + u'-' + tag);
    const QList<QQuickWindow*> windows = shownWindows();
    QStringList tree;
    for (int i = 0; i < windows.size(); ++i) {
        QQuickWindow* window = windows[i];
        const QString name = windowName(window, i);
        const QString path = dir.filePath(base + u'-' + fileSafe(name) + QStringLiteral(".png"));
        // Can give a null image; the window's items are then still described, so the text file
        // covers windows without a picture.
        const QImage image = window->grabWindow();
        if (!image.isNull() && image.save(path)) {
            files << path;
        }
        tree << QStringLiteral("[%1] %2x%3").arg(name).arg(window->width()).arg(window->height());
        describeTree(treeTop(window), 1, tree);
    }
    const QString treePath = dir.filePath(base + QStringLiteral("-items.txt"));
    QFile file(treePath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(tree.join(u'\n').toUtf8() + '\n');
        files << treePath;
    }
    return files;
}

// --- what the application logs and the models it keeps ----------------------------------------

namespace {

// Qt calls a message handler in the thread that logs, which need not be the GUI thread, so `lines`
// is read and changed under the mutex.
struct LogLines {
    std::mutex mutex;
    QStringList lines;
    QtMessageHandler previous = nullptr;
};

LogLines& logLines() {
    static LogLines value;
    return value;
}

// Keeps the text and passes the message on, so the output of the test run stays as it was. The
// lock is let go before the earlier handler runs, so threads that log do not wait for its writing
// here.
void keepLogLine(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    LogLines& log = logLines();
    {
        const std::lock_guard lock(log.mutex);
        log.lines << text;
    }
    if (log.previous != nullptr) {
        log.previous(type, context, text);
    }
}

constexpr const char* kSearchModelVariable = "CORVANTA_JOURNEY_SEARCH_MODEL";
constexpr const char* kRerankModelVariable = "CORVANTA_JOURNEY_RERANK_MODEL";
// Both models are made up of files with these names, so seedModel uses the list for the reranking
// model too.
constexpr std::array<const char*, 3> kSearchModelFiles{"model.safetensors", "tokenizer.json",
                                                       "config.json"};

}  // namespace

void watchApplicationLog() {
    // A static's initialiser runs once per process. Installing the handler a second time would
    // make it its own predecessor, and each message would then call itself without end.
    static const bool installed = [] {
        logLines().previous = qInstallMessageHandler(keepLogLine);
        return true;
    }();
    (void)installed;
}

// Take a mark before an action and pass it to logLinesSince after it. With 12 lines kept the mark
// is 12, and the lines since begin with the 13th. Lines are only ever appended, so a mark stays
// good.
qsizetype logMark() {
    LogLines& log = logLines();
    const std::lock_guard lock(log.mutex);
    return log.lines.size();
}

QStringList logLinesSince(qsizetype mark) {
    LogLines& log = logLines();
    const std::lock_guard lock(log.mutex);
    // A mark out of range is pulled in: a negative one gives all the lines, one past the end gives
    // none. The result is a copy, so it can be walked without the lock.
    return log.lines.mid(std::clamp<qsizetype>(mark, 0, log.lines.size()));
}

// Gives the first such line among those logged so far; to wait for one, ask this within waitUntil.
std::optional<QString> logLineSince(qsizetype mark, const QString& text) {
    for (const QString& line : logLinesSince(mark)) {
        if (line.contains(text)) {
            return line;
        }
    }
    return std::nullopt;
}

// Depends on XDG_DATA_HOME and on the organization and application names, so it is right only once
// runJourneyProgram has set them.
QString searchModelFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/Models/embed/all-MiniLM-L6-v2-v1");
}

QString rerankModelFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/Models/rerank/ms-marco-MiniLM-L6-v2-v1");
}

namespace {

// Puts the files of the model kept in the folder `variable` names (fetched by the test fixture
// `fixture`) into `folder`, unless they are there.
std::expected<void, QString> seedModel(const QString& folder, const char* variable,
                                       const char* fixture) {
    // With one file missing the work below is done, and there the files already in place are
    // skipped one by one.
    if (std::all_of(kSearchModelFiles.cbegin(), kSearchModelFiles.cend(),
                    [&folder](const char* name) {
                        return QFileInfo(folder + u'/' + QLatin1String(name)).isFile();
                    })) {
        return {};
    }
    const QString kept = qEnvironmentVariable(variable);
    if (kept.isEmpty()) {
        return std::unexpected(
            QStringLiteral("%1 names no folder of the search model's files (CTest sets it to the "
                           "folder the fixture %2 fetches them into)")
                .arg(QLatin1String(variable), QLatin1String(fixture)));
    }
    // Each path() takes off one part, so ".../Models/embed/x" leads to ".../Models". The three
    // levels are made one by one because makeFolder sets the mode on the last folder only.
    const QString models = QFileInfo(QFileInfo(folder).path()).path();
    if (!makeFolder(models, kPrivate) || !makeFolder(QFileInfo(folder).path(), kPrivate) ||
        !makeFolder(folder, kPrivate)) {
        return std::unexpected(QStringLiteral("cannot make ") + folder);
    }
    for (const char* name : kSearchModelFiles) {
        const QString from = kept + u'/' + QLatin1String(name);
        const QString to = folder + u'/' + QLatin1String(name);
        if (QFileInfo::exists(to)) {
            continue;
        }
        if (!QFileInfo(from).isFile()) {
            // A file of this name beside the models holds the reason why they are not there, and
            // that goes into the message; otherwise the message names the test that fetches them.
            QFile unreachable(kept + QStringLiteral("/UNREACHABLE"));
            const QString why = unreachable.open(QIODevice::ReadOnly)
                                    ? QString::fromUtf8(unreachable.readAll()).trimmed()
                                    : QStringLiteral("ctest -R %1 fetches it").arg(fixture);
            return std::unexpected(
                QStringLiteral("the search model's %1 is not in %2: %3").arg(name, kept, why));
        }
        // A hard link takes neither time nor space but works only within one file system; across
        // two the copy takes its place. A linked file is the kept file itself, so writing into it
        // in place would change it for later runs too.
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 &&
            !QFile::copy(from, to)) {
            return std::unexpected(QStringLiteral("cannot put %1 into %2").arg(from, folder));
        }
    }
    return {};
}

}  // namespace

// Call it once runJourneyProgram has set the folders. The search model is required; for the
// reranking model, an unset variable counts as success.
std::expected<void, QString> seedSearchModel() {
    if (auto embedder =
            seedModel(searchModelFolder(), kSearchModelVariable, "inference_fetch_minilm");
        !embedder) {
        return embedder;
    }
    // The cross-encoder that sorts out the semantic hits, where the build keeps one.
    if (qEnvironmentVariableIsEmpty(kRerankModelVariable)) {
        return {};
    }
    return seedModel(rerankModelFolder(), kRerankModelVariable, "desktop_fetch_reranker");
}

// Adds the pictures and item lists of the shown windows to a failure message. The tag joins phase
// and test function, "second" and "opens" to "second-opens", so a child's pictures do not replace
// its parent's for the same function. Outside a test Qt gives a null function name, which becomes
// "outside".
QString failureReport(const QString& what) {
    const char* function = QTest::currentTestFunction();
    const QString tag = currentPhase() +
                        (currentPhase().isEmpty() ? QString() : QStringLiteral("-")) +
                        QString::fromLatin1(function != nullptr ? function : "outside");
    const QStringList files = captureWindows(tag);
    return what + QStringLiteral("\n  windows: ") +
           (files.isEmpty() ? QStringLiteral("(none shown)")
                            : files.join(QStringLiteral("\n           ")));
}

// --- the process ----------------------------------------------------------------------------

int runJourneyProgram(int argc, char** argv, const QString& name,
                      const std::function<int(int, char**, const QString&)>& run) {
    // The order below matters: Qt reads the environment, the names and the schemes when the
    // application object and the web engine start, so all of it is set before them. A failed
    // preparation returns 1 without calling `run`.
    programName() = name;
    JourneyFolders& f = mutableFolders();
    // A run with a screen reader listening keeps its pictures apart from the plain run's.
    const bool reader = qEnvironmentVariable("CORVANTA_JOURNEY_SCREEN_READER") == u"1";
    f.artifacts = QStringLiteral(CORVANTA_JOURNEY_ARTIFACTS) + u'/' + name +
                  (reader ? QStringLiteral("-screen-reader") : QString());
    // Its destructor removes the root with everything in it when this function ends. In a phase it
    // stays null, because the root is the parent's and still in use.
    std::unique_ptr<QTemporaryDir> owned;
    const QString phase = currentPhase();
    if (phase.isEmpty()) {
        owned = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/cj-XXXXXX"));
        if (!owned->isValid()) {
            std::fprintf(stderr, "journey: no temporary folder: %s\n",
                         qPrintable(owned->errorString()));
            return 1;
        }
        f.root = owned->path();
        // Pictures of an earlier run would be mistaken for this one's.
        QDir(f.artifacts).removeRecursively();
    } else {
        // A phase leaves the artifacts folder as it is, since its parent and earlier phases have
        // put their files there.
        f.root = qEnvironmentVariable(kRootVariable);
    }
    const QString device = qEnvironmentVariable(kDeviceVariable);
    // With the root "/tmp/cj-a" and the device "second", home is "/tmp/cj-a/second/home"; without
    // a device it is "/tmp/cj-a/home".
    f.device = device.isEmpty() ? f.root : f.root + u'/' + device;
    f.home = f.device + QStringLiteral("/home");
    const struct {
        const char* variable;
        const char* folder;
    } xdg[] = {{"XDG_CONFIG_HOME", "/config"},
               {"XDG_DATA_HOME", "/data"},
               {"XDG_STATE_HOME", "/state"},
               {"XDG_CACHE_HOME", "/cache"},
               {"XDG_RUNTIME_DIR", "/runtime"}};
    bool made = makeFolder(f.device, kPrivate) && makeFolder(f.home, kPrivate);
    // Together with the XDG variables below, this leads Qt's standard locations into the root,
    // away from the settings and data of whoever runs the journey.
    qputenv("HOME", f.home.toUtf8());
    for (const auto& [variable, folder] : xdg) {
        const QString path = f.device + QLatin1String(folder);
        // The call stands first, so the remaining folders are tried even after one has failed; the
        // result is looked at once, after the loop.
        made = makeFolder(path, kPrivate) && made;
        qputenv(variable, path.toUtf8());
    }
    if (!made) {
        std::fprintf(stderr, "journey: cannot make the folders under %s\n", qPrintable(f.root));
        return 1;
    }
    qputenv(kRootVariable, f.root.toUtf8());
    // A desktop screen larger than the main window's own size, so the window opens at that size
    // (the window fits a smaller screen; the screens' own tests look at those sizes).
    const QString screens = f.root + QStringLiteral("/offscreen-screens.json");
    QFile config(screens);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(R"({"screens":[{"name":"desktop","x":0,"y":0,"width":1920,"height":1200}]})") <
            0) {
        std::fprintf(stderr, "journey: cannot write %s\n", qPrintable(screens));
        return 1;
    }
    // Writes out what is still buffered: the offscreen platform reads the file when the
    // application object is made.
    config.close();
    // With a screen reader listening (CORVANTA_JOURNEY_SCREEN_READER=1, on a virtual display
    // whose session bus has the accessibility bus): the X server's platform, whose bridge
    // announces every change of the windows on the accessibility bus as a screen reader hears
    // it (QT_LINUX_ACCESSIBILITY_ALWAYS_ON); the offscreen platform has no bridge.
    if (reader) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.toUtf8());
    }
    // Pictures of windows need a renderer that draws offscreen without a GPU.
    qputenv("QT_QUICK_BACKEND", "software");
    // Tests run as root in CI, where the web engine's sandbox cannot start; the application
    // never turns it off.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // No session bus of the developer's: the desktop's services are not this run's.
    if (!reader && !qEnvironmentVariableIsSet("CORVANTA_JOURNEY_KEEP_BUS")) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // As the application's main, before the application object.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QApplication::setOrganizationName(QStringLiteral("Corvanta"));
    QApplication::setApplicationName(QStringLiteral("corvanta-desktop"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvanta"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvanta-desktop"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANTA_VERSION));
    // Custom schemes have to be known before the web engine starts, and the web engine has to be
    // initialised before the application object exists, so these two calls keep this order and
    // place.
    registerMailUrlScheme();
    QtWebEngineQuick::initialize();
    int code = 0;
    {
        // In a block of its own, so that the application object is gone before the temporary root
        // is removed.
        QApplication app(argc, argv);
        // Journeys may close their last window and go on; by default Qt would then quit the
        // application.
        app.setQuitOnLastWindowClosed(false);
        code = run(argc, argv, phase);
    }
    return code;
}

// Ends a phase that was left without finish(), for instance because a step of the parent failed.
// After finish() there is nothing left to kill.
PhaseRun::~PhaseRun() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

// Runs this same program again, without arguments; the phase's name in the environment sends the
// child down the phase branch of runJourneyProgram. The cloud's addresses are copied at this
// moment, so it has to be started already.
std::expected<std::unique_ptr<PhaseRun>, QString> PhaseRun::start(const QString& phase,
                                                                  const DevCloud& cloud,
                                                                  const QString& device) {
    std::unique_ptr<PhaseRun> run(new PhaseRun);
    run->phase_ = phase;
    run->process_ = std::make_unique<QProcess>();
    QProcess& child = *run->process_;
    // Carries over the parent's HOME and XDG folders as well, which the child sets anew for its
    // own device.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPhaseVariable), phase);
    environment.insert(QString::fromLatin1(kRootVariable), folders().root);
    environment.insert(QString::fromLatin1(kCloudVariable), cloud.apiUrl());
    environment.insert(QString::fromLatin1(kRelayVariable), cloud.relayAddress());
    environment.insert(QString::fromLatin1(kAccountVariable), cloud.account());
    // A parent that is itself a phase on a device has this variable set; without the removal its
    // child would land on that device unasked.
    environment.remove(QString::fromLatin1(kDeviceVariable));
    if (!device.isEmpty()) {
        environment.insert(QString::fromLatin1(kDeviceVariable), device);
    }
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier(endWithParent);
    // `run` is moved out to the caller, but the object stays at its place on the heap, so this
    // pointer holds for as long as the process it is connected to.
    PhaseRun* self = run.get();
    QObject::connect(&child, &QProcess::readyRead, &child,
                     [self] { self->output_ += self->process_->readAll(); });
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForStarted(5000)) {
        return std::unexpected(
            QStringLiteral("phase %1 did not start: %2").arg(phase, child.errorString()));
    }
    return run;
}

bool PhaseRun::isRunning() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

// Waits with the event loop running, so the parent's application goes on beside the phase and the
// child's output keeps being read; a child whose pipe is full would stop at its next write. A
// phase that runs out of time is killed and gives an error with its output.
std::expected<PhaseResult, QString> PhaseRun::finish(int timeoutMs) {
    QProcess& child = *process_;
    const bool ended = waitUntil([&] { return child.state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    // Takes what came after the last readyRead, which is often where a failing program says why.
    output_ += child.readAll();
    if (!ended) {
        return std::unexpected(QStringLiteral("phase %1 did not end within %2 s; its output:\n%3")
                                   .arg(phase_)
                                   .arg(timeoutMs / 1000)
                                   .arg(QString::fromUtf8(output_)));
    }
    // A phase that crashed has no exit code of its own and is reported as -1, so it cannot pass
    // for a success.
    PhaseResult result{child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
                       QString::fromUtf8(output_),
                       {}};
    if (QDir().mkpath(folders().artifacts)) {
        result.outputFile =
            QDir(folders().artifacts).filePath(fileSafe(phase_) + QStringLiteral(".log"));
        QFile file(result.outputFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(output_) < 0) {
            // A log that cannot be written does not fail the phase; failures() then says that the
            // output was not kept.
            result.outputFile.clear();
        }
    }
    return result;
}

// For a phase that needs nothing done beside it: starts it and waits for its end. Use PhaseRun
// itself to act while a phase runs.
std::expected<PhaseResult, QString> runPhase(const QString& phase, const DevCloud& cloud,
                                             int timeoutMs) {
    auto run = PhaseRun::start(phase, cloud);
    if (!run) {
        return std::unexpected(run.error());
    }
    return (*run)->finish(timeoutMs);
}

namespace {

// Lies in the root that parent and phases share. Marks that differ only in replaced characters are
// one and the same: "a b" and "a_b" both give "mark-a_b".
QString markFile(const QString& mark) {
    return QDir(folders().root).filePath(QStringLiteral("mark-") + fileSafe(mark));
}

}  // namespace

// Lets the processes of one journey wait for each other: one makes the file, the other asks
// isMarkReached within waitUntil. The file's being there is the whole message, and reaching a mark
// twice changes nothing.
void reachMark(const QString& mark) {
    QFile file(markFile(mark));
    (void)file.open(QIODevice::WriteOnly);
}

bool isMarkReached(const QString& mark) {
    return QFileInfo::exists(markFile(mark));
}

QString PhaseResult::failures() const {
    // Picks out the failure lines and locations of Qt Test, the error and summary lines of the
    // sanitizers, and the picture list from failureReport. The indents before "windows:" and
    // before the further paths have to match what failureReport writes, so change both together.
    static const QRegularExpression telling(
        QStringLiteral("^(FAIL!|XPASS|   Loc:|  windows:|           /|SUMMARY:|==\\d+==ERROR).*$"),
        QRegularExpression::MultilineOption);
    QStringList lines;
    for (auto it = telling.globalMatch(output); it.hasNext();) {
        lines << it.next().captured(0);
    }
    return lines.join(u'\n') + QStringLiteral("\n  the whole output: ") +
           (outputFile.isEmpty() ? QStringLiteral("(not kept)") : outputFile);
}

// The counterpart of PhaseRun::start, for use in a phase. In a process that was given no such
// variables the address stays empty, and request() then answers that there is no development
// cloud.
void adoptParentCloud(DevCloud& cloud) {
    cloud.adopt(qEnvironmentVariable(kCloudVariable), qEnvironmentVariable(kRelayVariable),
                qEnvironmentVariable(kAccountVariable));
}

}  // namespace corvanta::desktop::journey

#include "moc_journey_support.cpp"
