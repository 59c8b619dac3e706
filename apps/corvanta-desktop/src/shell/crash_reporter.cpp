/*
 * Records a crash in a file from inside a signal handler and sends it from a later run as a JSON
 * event over https. installCrashHandler() opens an empty file for this process and leaves its
 * descriptor in crashReportFd, where onCrashSignal() picks it up. sendPendingReports() goes
 * through the files of other runs, passes each non-empty one through scrubEvent() and
 * encodeEvent(), and deletes it once it is accepted. An empty file stands for a run without a
 * crash, so nothing else may be written to it.
 */
#include "shell/crash_reporter.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <array>
#include <atomic>
#include <csignal>

#include "log/app_log.hpp"
#include "store/core_bootstrap.hpp"

namespace corvanta::desktop::crash_reporting {

namespace {

constexpr std::array<int, 5> kCrashSignals{SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};
// Limits how much of one file goes into a report; a longer text is cut at 262144 bytes.
constexpr qsizetype kCrashMaxReportBytes = 256 * 1024;
// -1 means that no file is open or that a crash has already claimed it.
std::atomic<int> crashReportFd{-1};

// Async-signal-safe: write(2), backtrace_symbols_fd (backtrace was called once at install, so
// its library is loaded), and the default action again.
void onCrashSignal(int signalNumber) {
    // Taking the descriptor and leaving -1 in one step lets only the first crash write. A second
    // one, in another thread or in this handler, skips to the default action.
    const int fd = crashReportFd.exchange(-1);
    if (fd >= 0) {
        // The zeros at positions 7 and 8 are replaced by the two digits of the signal number, so
        // 11 gives "signal 11" and 6 gives "signal 06". This avoids printf, which may not be
        // called in a signal handler.
        char head[] = "signal 00\n";
        head[7] = static_cast<char>('0' + (signalNumber / 10) % 10);
        head[8] = static_cast<char>('0' + signalNumber % 10);
        // The size is reduced by one to leave out the closing null byte.
        [[maybe_unused]] ssize_t n = ::write(fd, head, sizeof(head) - 1);
        // Lives on the stack because a handler must not allocate. With more than 64 frames the
        // outermost ones are lost.
        std::array<void*, 64> frames{};
        const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
        ::backtrace_symbols_fd(frames.data(), count, fd);
        ::fsync(fd);
    }
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// Process 4321 gets "run-4321.crash". The name must keep matching the "run-*.crash" filter in
// sendPendingReports(), which also uses it to recognise this process's own file.
QString crashRunFileName() {
    return QStringLiteral("run-%1.crash").arg(::getpid());
}

}  // namespace

std::optional<Settings> resolveSettings(
    const std::function<std::optional<QString>(const char*)>& env, const QString& buildDsn,
    const QString& applicationId, const QString& version, const QString& build) {
    Settings s;
    const std::optional<QString> dsn = env("CRASH_REPORTING_DSN");
    // A variable that is set but empty counts as unset here, so the build's DSN applies.
    s.dsn = dsn && !dsn->isEmpty() ? *dsn : buildDsn;
    if (s.dsn.isEmpty()) {
        appLog(
            "[CrashReportingService] CRASH_REPORTING_DSN not set; error monitoring disabled "
            "(dev default)");
        return std::nullopt;
    }
    s.environment = env("CRASH_REPORTING_ENVIRONMENT").value_or(QStringLiteral("production"));
    const std::optional<QString> release = env("CRASH_REPORTING_RELEASE");
    // Version "1.2" without a build number gives the application id followed by "@1.2+0"; with
    // both missing it ends in "@unknown+0".
    s.release = release && !release->isEmpty()
                    ? *release
                    : applicationId + QLatin1Char('@') +
                          (version.isEmpty() ? QStringLiteral("unknown") : version) +
                          QLatin1Char('+') + (build.isEmpty() ? QStringLiteral("0") : build);
    return s;
}

QString strippedUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return text;
    }
    // Cuts off everything from the question mark or hash sign: an address ending in /a?k=1#x comes
    // out ending in /a.
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

bool isSensitiveHeader(const QString& name) {
    static const QStringList sensitive{
        QStringLiteral("authorization"),     QStringLiteral("cookie"),
        QStringLiteral("set-cookie"),        QStringLiteral("x-api-key"),
        QStringLiteral("x-corvanta-device"), QStringLiteral("x-csrf-token")};
    // The name is lowered before the exact comparison, so new entries in the list must be lower
    // case.
    return sensitive.contains(name.toLower());
}

// Works on its own copy and must run before encodeEvent(), which writes headers, addresses and
// breadcrumb data as it finds them. The user's id is kept.
Event scrubEvent(Event event) {
    if (event.request) {
        Request& r = *event.request;
        r.cookies.reset();
        r.queryString.reset();
        r.url = strippedUrl(r.url);
        QList<QPair<QString, QString>> kept;
        for (const auto& h : std::as_const(r.headers)) {
            if (!isSensitiveHeader(h.first)) {
                kept.append(h);
            }
        }
        r.headers = kept;
    }
    if (event.user) {
        event.user->email.reset();
        event.user->username.reset();
        event.user->ipAddress.reset();
    }
    event.serverName.reset();
    QList<Breadcrumb> crumbs;
    for (Breadcrumb& c : event.breadcrumbs) {
        // Each breadcrumb is moved out of the old list, which is why that list is replaced as a
        // whole afterwards.
        if (auto kept = filterBreadcrumb(std::move(c))) {
            crumbs.append(std::move(*kept));
        }
    }
    event.breadcrumbs = crumbs;
    return event;
}

std::optional<Breadcrumb> filterBreadcrumb(Breadcrumb crumb) {
    if (crumb.category == QLatin1String("console") || crumb.category == QLatin1String("log")) {
        return std::nullopt;
    }
    // A missing key gives an invalid QVariant, whose type is not QString, so a breadcrumb without
    // an address passes through without gaining one.
    const QVariant url = crumb.data.value(QStringLiteral("url"));
    if (url.typeId() == QMetaType::QString) {
        crumb.data.insert(QStringLiteral("url"), strippedUrl(url.toString()));
    }
    return crumb;
}

// The id and the timestamp are made on each call, so they belong to the sending, not to the crash,
// and a report tried again gets new ones.
QByteArray encodeEvent(const Event& event, const Settings& settings) {
    QJsonObject o{
        {QStringLiteral("event_id"), QUuid::createUuid().toString(QUuid::Id128)},
        {QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("level"), QStringLiteral("fatal")},
        {QStringLiteral("environment"), settings.environment},
        {QStringLiteral("release"), settings.release},
        {QStringLiteral("tags"),
         QJsonObject{{QStringLiteral("platform"), QStringLiteral("linux")}}},
        {QStringLiteral("message"), event.message},
    };
    if (event.request) {
        QJsonObject headers;
        for (const auto& h : event.request->headers) {
            // Inserting an existing name replaces its value, so of repeated headers the last one
            // is sent.
            headers.insert(h.first, h.second);
        }
        o.insert(QStringLiteral("request"), QJsonObject{{QStringLiteral("url"), event.request->url},
                                                        {QStringLiteral("headers"), headers}});
    }
    if (event.user) {
        o.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), event.user->id}});
    }
    QJsonArray crumbs;
    for (const Breadcrumb& c : event.breadcrumbs) {
        crumbs.append(QJsonObject{{QStringLiteral("category"), c.category},
                                  {QStringLiteral("data"), QJsonObject::fromVariantMap(c.data)}});
    }
    o.insert(QStringLiteral("breadcrumbs"), crumbs);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool installCrashHandler(const QString& folder) {
    // Comes first because open() below creates the file but not its folder.
    if (!CorvantaCoreBootstrap::ensurePrivateDirectory(folder)) {
        return false;
    }
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(crashRunFileName()));
    // Opened now so that the handler needs no path or allocation. O_TRUNC makes the file start
    // empty, and O_CLOEXEC keeps started programs from inheriting it.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // Loads the unwinder now, outside any signal handler.
    std::array<void*, 4> warm{};
    (void)::backtrace(warm.data(), static_cast<int>(warm.size()));
    // Stored before the handlers are installed, so a crash right after sigaction() already finds
    // the file.
    crashReportFd.store(fd);
    struct sigaction action {};
    action.sa_handler = onCrashSignal;
    sigemptyset(&action.sa_mask);
    // Restores the default action on entry. The signal stays blocked while the handler runs, so
    // the one raised at its end is delivered on return and ends the process.
    action.sa_flags = SA_RESETHAND;
    for (int s : kCrashSignals) {
        ::sigaction(s, &action, nullptr);
    }
    return true;
}

// Returns how many reports were accepted. A report that fails stays on disk for the next call.
int sendPendingReports(
    const QString& folder, const Settings& settings,
    const std::function<std::expected<HttpResponse, HttpError>(const HttpRequest&)>& send) {
    const QUrl endpoint(settings.dsn, QUrl::StrictMode);
    if (!endpoint.isValid() || endpoint.scheme() != QLatin1String("https")) {
        appLog("[CrashReportingService] The DSN is not an https address; reports stay on disk");
        return 0;
    }
    int sent = 0;
    const QDir dir(folder);
    // The names are collected before the loop starts, so deleting files inside it does not disturb
    // the iteration.
    for (const QString& name : dir.entryList({QStringLiteral("run-*.crash")}, QDir::Files)) {
        // This process's own file is still empty. Without this check it would be deleted as a run
        // without a crash, and a later crash would be written to a file no longer in the folder.
        if (name == crashRunFileName()) {
            continue;
        }
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = file.read(kCrashMaxReportBytes);
        file.close();
        if (text.isEmpty()) {
            QFile::remove(dir.filePath(name));  // a run that ended without crashing
            continue;
        }
        Event event;
        event.message = QString::fromUtf8(text);
        HttpRequest request;
        request.method = "POST";
        request.url = endpoint;
        request.headers = {{"Content-Type", "application/json"}};
        request.body = encodeEvent(scrubEvent(std::move(event)), settings);
        request.timeout = std::chrono::seconds(10);
        const auto response = send(request);
        // Only a 2xx status deletes the file; a transport error or any other status leaves it.
        if (response && response->status >= 200 && response->status <= 299) {
            QFile::remove(dir.filePath(name));
            ++sent;
        }
    }
    return sent;
}

}  // namespace corvanta::desktop::crash_reporting
