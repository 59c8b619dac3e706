#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "net/url_session.hpp"

namespace corvanta::desktop {

// Crash reports of the application. A fatal signal writes the signal and a backtrace to a
// private file opened at start (the handler only writes to that descriptor); the next launch
// sends each such report as one event over https to the endpoint named by the DSN, and removes
// it once accepted. Events and breadcrumbs pass the filters below: no cookies, no credential
// headers, no personal details of the user, no server name, and no URL keeps its query or
// fragment.
namespace crash_reporting {

struct Settings {
    // The https endpoint the events are posted to.
    QString dsn;
    QString environment;
    QString release;
};

// CRASH_REPORTING_DSN (an empty value counts as absent), else the build's DSN; nothing when
// neither is set. CRASH_REPORTING_ENVIRONMENT as given (also empty), else "production";
// CRASH_REPORTING_RELEASE when not empty, else "<application id>@<version>+<build>".
std::optional<Settings> resolveSettings(
    const std::function<std::optional<QString>(const char*)>& env, const QString& buildDsn,
    const QString& applicationId, const QString& version, const QString& build);

struct Request {
    QString url;
    std::optional<QString> queryString;
    std::optional<QString> cookies;
    QList<QPair<QString, QString>> headers;
};

struct User {
    QString id;
    std::optional<QString> email;
    std::optional<QString> username;
    std::optional<QString> ipAddress;
};

struct Breadcrumb {
    QString category;
    QVariantMap data;
};

struct Event {
    std::optional<Request> request;
    std::optional<User> user;
    std::optional<QString> serverName;
    QString message;
    QList<Breadcrumb> breadcrumbs;
};

// The URL's text without query and fragment; the text unchanged when it is not a URL.
QString strippedUrl(const QString& text);
// True for a header whose lower-cased name is one of the credential headers.
bool isSensitiveHeader(const QString& name);

// Drops cookies, credential headers, the user's e-mail, name and address (the id stays) and
// the server name; strips the request URL and the breadcrumbs' URLs; drops the query string.
Event scrubEvent(Event event);
// "console" and "log" breadcrumbs are dropped; a "url" entry of any other loses its query and
// fragment.
std::optional<Breadcrumb> filterBreadcrumb(Breadcrumb crumb);

// The event as posted: JSON with the settings, the tag "platform" = "linux" and the event.
QByteArray encodeEvent(const Event& event, const Settings& settings);

// Opens the report file for this run in `folder` (0700, the file 0600) and installs the fatal
// signal handlers. False when the folder or the file cannot be made.
bool installCrashHandler(const QString& folder);
// Sends the reports left by earlier runs (not this run's file); a report is removed once the
// endpoint accepted it (2xx), and kept for a later launch otherwise. Returns how many were sent.
int sendPendingReports(
    const QString& folder, const Settings& settings,
    const std::function<std::expected<HttpResponse, HttpError>(const HttpRequest&)>& send);

}  // namespace crash_reporting

}  // namespace corvanta::desktop
