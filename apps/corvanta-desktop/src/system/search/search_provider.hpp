#pragma once
// The desktop shell's search provider (org.gnome.Shell.SearchProvider2 at kObjectPath on the
// application's bus name): answers from the desktop index while its setting is on and the app
// lock is not engaged; a picked result opens the activity like a deep link.

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "shell/url_router.hpp"

namespace corvanta::desktop {

class DesktopIndexService;

class SearchProvider final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
  public:
    static constexpr auto kObjectPath = "/app/corvanta/SearchProvider";

    struct Hooks {
        // Whether the app lock covers the window now; nothing is answered while it does.
        std::function<bool()> isLocked;
        // Opens the activity of a picked result (the URL router's deep-link path).
        std::function<void(const CorvantaDeepLink&)> openDeepLink;
        // Brings the main window forward for "more results".
        std::function<void()> activateMainWindow;
    };

    SearchProvider(DesktopIndexService& index, Hooks hooks, QObject* parent = nullptr);

    // Registers this object at kObjectPath; false when the path is taken or the bus is down.
    bool registerOn(QDBusConnection bus);

    // The link a result identifier stands for: the identifier as the path of an activity URL,
    // read by the deep-link parse (a malformed identifier gives none).
    static std::optional<CorvantaDeepLink> deepLinkForResult(const QString& identifier);

  public slots:
    QStringList GetInitialResultSet(const QStringList& terms);
    QStringList GetSubsearchResultSet(const QStringList& previousResults, const QStringList& terms);
    QList<QVariantMap> GetResultMetas(const QStringList& identifiers);
    void ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp);
    void LaunchSearch(const QStringList& terms, uint timestamp);

  private:
    [[nodiscard]] bool answering() const;

    DesktopIndexService& index_;
    Hooks hooks_;
};

}  // namespace corvanta::desktop
