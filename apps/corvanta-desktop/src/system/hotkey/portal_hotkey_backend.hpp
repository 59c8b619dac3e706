#pragma once

// The hot key on a Wayland session: the desktop portal's global shortcuts
// (org.freedesktop.portal.GlobalShortcuts). A grab opens a portal session and binds one
// shortcut with the chord as its preferred trigger; the desktop may show the user a dialog and
// decides the trigger. Every call is asynchronous: grab() only sends the request, and a refusal
// that arrives later is reported by `failed`. A session bus without the portal (or a portal
// without global shortcuts) fails the same way, with the text that says to bind
// `corvanta-desktop --palette` instead.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include "system/hotkey/hotkey_backend.hpp"

namespace corvanta::desktop {

// One shortcut of the portal's a(sa{sv}) lists: its identifier and its options
// ("description", "preferred_trigger", "trigger_description").
struct PortalShortcut {
    QString id;
    QVariantMap options;
};
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// The chord in the portal's trigger notation ("CTRL+LOGO+m", "ALT+SHIFT+space"), or empty for
// a key outside the hot key's table.
QString portalTrigger(const HotkeyChord& chord);

class PortalHotkeyBackend final : public HotkeyBackend {
    Q_OBJECT
  public:
    static constexpr auto kService = "org.freedesktop.portal.Desktop";
    static constexpr auto kPath = "/org/freedesktop/portal/desktop";
    static constexpr auto kInterface = "org.freedesktop.portal.GlobalShortcuts";
    static constexpr auto kShortcutId = "open-command-palette";

    // `service`: the portal's bus name.
    explicit PortalHotkeyBackend(QDBusConnection bus,
                                 QString service = QString::fromLatin1(kService),
                                 QObject* parent = nullptr);
    ~PortalHotkeyBackend() override;

    // The failure text when the session has no portal with global shortcuts: the user binds
    // the palette's command line in the desktop's own settings instead.
    static QString missingPortalText(const QString& reason);

    [[nodiscard]] std::expected<void, GlobalHotkeyError> grab(const HotkeyChord& chord) override;
    // Closes the portal session; answers still due for it are dropped.
    void ungrab() override;

    // The session of the chord grabbed last, once the portal created it ("" before).
    [[nodiscard]] const QString& sessionHandle() const { return session_; }

  private slots:
    void responded(const QDBusMessage& message);
    void activated(const QDBusMessage& message);

  private:
    [[nodiscard]] QString requestPath(const QString& token) const;
    enum class Pending { none, session, bind };
    void watchResponse(const QString& path, Pending kind);
    void sessionResponse(uint response, const QVariantMap& results);
    void bindResponse(uint response);
    void unwatchResponse();
    void fail(const QString& text);
    void closeSession(const QString& session);

    QDBusConnection bus_;
    QString service_;
    QString description_;
    QString trigger_;
    // The request whose answer is awaited, and what it asked for.
    QString watchedRequest_;
    Pending pending_ = Pending::none;
    // Session requests released before their answer: their sessions are closed on arrival.
    QSet<QString> abandonedSessionRequests_;
    QString session_;
};

}  // namespace corvanta::desktop

Q_DECLARE_METATYPE(corvanta::desktop::PortalShortcut)
