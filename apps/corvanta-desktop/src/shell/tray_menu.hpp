#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>

#include "live/change_center.hpp"
#include "models/message_thread.hpp"

class QMenu;
class QSystemTrayIcon;

namespace corvanta::desktop {

class TrayAssistSection;
class UnreadThreads;
class WindowManager;

// The tray icon and its menu: the unread conversations (header "Unread Threads" and the first
// ten, or "No unread threads"), the assist deck's "Needs attention" section, then opening the main
// window, quick add, the settings and quitting. Clicking the icon is the launcher's reopen, or
// opens the popup once one is set. While the menu is open its entries stay as they are; what
// changed meanwhile shows once it closes. Qt Widgets; GUI thread only.
class TrayMenu : public QObject {
    Q_OBJECT
  public:
    // `openThread` navigates the main window to a chosen conversation once the application
    // model exists; when empty, choosing one only opens the main window.
    TrayMenu(UnreadThreads& unread, WindowManager& windows,
             std::function<void(const MessageThread&)> openThread,
             ChangeCenter& changes = ChangeCenter::shared(), QObject* parent = nullptr);
    ~TrayMenu() override;

    // Shows the icon when the session has a tray.
    void show();
    // The one-line sync status: a disabled first entry (with the symbol's picture when it
    // ships) and the icon's tooltip; tray menus carry no colour, so the tone is not shown. An
    // empty text removes the entry.
    void setSyncStatus(const QString& symbol, const QString& text);
    [[nodiscard]] QMenu* menu() const { return menu_.get(); }
    // The assist deck's section, below the unread conversations while the deck has cards.
    void setAssistSection(TrayAssistSection* section);
    // A click on the icon calls `open` with the icon's place on the screen (empty when the
    // tray does not tell) instead of reopening the main window.
    void setPopup(std::function<void(const QRect&)> open);
    // The first line of the tooltip (the elapsed focus time may follow on its own line) and
    // whether a red dot marks the icon.
    void setLabel(const QString& toolTip, bool needsAttention);

  signals:
    void quickAddRequested();
    void settingsRequested();

    void quitRequested();

  private:
    void rebuild();
    void updateIcon();
    [[nodiscard]] QString toolTip() const;

    UnreadThreads& unread_;
    WindowManager& windows_;
    std::function<void(const MessageThread&)> openThread_;
    ChangeCenter& changes_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QString syncSymbol_;
    QString syncText_;
    QPointer<TrayAssistSection> assist_;
    std::function<void(const QRect&)> popup_;
    QString labelToolTip_;
    bool attention_ = false;
    // A rebuild was held back while the menu was open.
    bool stale_ = false;
};

}  // namespace corvanta::desktop
