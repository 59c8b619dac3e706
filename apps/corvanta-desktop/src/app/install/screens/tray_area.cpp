// The tray area: the unread threads over the data manager and the menu over them.

#include "app/install/screens/tray_area.hpp"

#include <QDateTime>
#include <QGuiApplication>

#include "app/application.hpp"
#include "app/hook_tables.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/windows_area.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "models/query_scopes.hpp"
#include "shell/window_manager.hpp"

namespace corvanta::desktop {

// The callback given to `tray` reads openThread_ at the moment of the click, so what opens a
// conversation can be attached long after construction.
TrayArea::TrayArea(DataArea& dataArea, WindowsArea& windowsArea, Application& app, QObject& alive,
                   HookReport& hooks)
    : badge_(QGuiApplication::desktopFileName()),
      unread(
          [&data = dataArea.data, rows = dataArea.threadRows](
              int limit, std::function<void(QList<MessageThread>)> answer) {
              ThreadsQueryScope scope;
              scope.limit = limit;
              thenOn(&data, rows->queryInboxThreads(scope, true),
                     [answer = std::move(answer)](const QList<MessageThread>& threads) {
                         answer(threads);
                     });
          },
          badge_,
          [] {
              // Milliseconds become seconds with the fraction kept: 1500 ms gives 1.5. Dividing by
              // a whole number would lose the half second.
              return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
          }),
      tray(unread, windowsArea.windows, [this](const MessageThread& thread) {
          if (openThread_) {
              openThread_(thread);
          }
      }) {
    // The lambda looks at openThread_ when the report asks for it, not now, when nothing can be
    // attached yet.
    hooks.noteAtEnd(QStringLiteral("TrayMenu"), [this] {
        return HookTable{{"openThread", static_cast<bool>(openThread_)}};
    });
    // `alive` is the receiver, so the connection ends with it and Quit no longer reaches `app`.
    QObject::connect(&tray, &TrayMenu::quitRequested, &alive, [&app] { (void)app.quit(); });
}

TrayArea::~TrayArea() = default;

void TrayArea::attachOpenThread(std::function<void(const MessageThread&)> open) {
    openThread_ = std::move(open);
}

// An empty function fails the test in the menu's callback, so a chosen conversation is then not
// opened from here.
void TrayArea::detachOpenThread() {
    openThread_ = {};
}

}  // namespace corvanta::desktop
