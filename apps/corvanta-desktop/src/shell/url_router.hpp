#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

namespace corvanta::desktop {

class OAuthCallbacks;

// An activity deep link: host "activity", path "/" and the activity's UUID.
struct CorvantaDeepLink {
    QUuid activityId;
    friend bool operator==(const CorvantaDeepLink&, const CorvantaDeepLink&) = default;
};

// The link of a URL whose host is "activity" and whose path, after one leading "/", is a UUID
// text; the scheme is not examined.
std::optional<CorvantaDeepLink> deepLinkFromUrl(const QUrl& url);
// The link's URL for `scheme`: host "activity", path "/" and the upper-case UUID; none when the
// scheme does not make a valid URL.
std::optional<QUrl> deepLinkUrl(const CorvantaDeepLink& link, const QString& scheme);

// The URL's text without its query and fragment, for logs; "<invalid Corvanta URL>" when it
// is not a URL.
QString redactedUrlDescription(const QUrl& url);

// A query item; `value` is absent for an item without "=".
struct UrlQueryItem {
    QString name;
    std::optional<QString> value;
};
// The items of the URL's own query, in order; none without a query.
QList<UrlQueryItem> urlQueryItems(const QUrl& url);
// The value of the first item named `name`; absent when missing, without a value or empty.
std::optional<QString> queryValue(const QList<UrlQueryItem>& items, const QString& name);

// What the router drives in the application.
class UrlRouterTarget {
  public:
    virtual ~UrlRouterTarget() = default;
    [[nodiscard]] virtual bool isStartupReady() const = 0;
    // Activates the application and brings the main window forward, opening it when closed.
    virtual void activateMainWindow() = 0;
    // Opens the Connections section with that connection selected.
    virtual void showConnection(const QUuid& connectionId) = 0;
    // Looks the activity up and navigates to it; `found` tells whether it existed. May answer
    // later, on the GUI thread.
    virtual void openActivity(const QUuid& activityId, std::function<void(bool found)> found) = 0;
};

// Routes every opened "corvanta" URL: activity deep links (held until start-up is ready),
// the Connections link and the OAuth redirects. GUI thread only.
class UrlRouter {
  public:
    static constexpr auto kScheme = "corvanta";

    UrlRouter(UrlRouterTarget& target, OAuthCallbacks& callbacks);

    // An opened URL as a window receives it: logged without query and fragment (`label` names
    // the window, "splash" or "main"), then routed as a deep link or an incoming URL.
    void openUrl(const QUrl& url, const QString& label);
    // Every URL that is not an activity deep link.
    void handleIncomingUrl(const QUrl& url);
    // Opens the activity; while start-up is not ready it is held instead, replacing an
    // earlier held link.
    void handleDeepLink(const CorvantaDeepLink& link);
    // Start-up moved; on ready the held link, when there is one, is opened once.
    void startupStateChanged(bool ready);

    [[nodiscard]] const std::optional<CorvantaDeepLink>& pendingDeepLink() const {
        return pending_;
    }

  private:
    UrlRouterTarget& target_;
    OAuthCallbacks& callbacks_;
    std::optional<CorvantaDeepLink> pending_;
};

}  // namespace corvanta::desktop
