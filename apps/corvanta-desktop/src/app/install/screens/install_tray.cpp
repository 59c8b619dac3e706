// The unread conversations of the launcher badge and the tray menu.

#include "app/composition.hpp"
#include "app/hook_tables.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QDateTime>
#include <QGuiApplication>

#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "models/query_scopes.hpp"
#include "shell/tray_menu.hpp"
#include "shell/unread_threads.hpp"
#include "shell/window_manager.hpp"

namespace corvanta::desktop {

AreaScope installTrayArea(AppContext& ctx) {
    // ---- needs
    auto& data = ctx.dataArea->data;
    auto& windows = ctx.windowsArea->windows;

    LauncherEntryBadge badge(QGuiApplication::desktopFileName());
    // The inbox's threads with their messages: the unread rule reads the messages, and a
    // chosen entry opens its conversation by id.
    UnreadThreads unread(
        [&data](int limit, std::function<void(QList<MessageThread>)> answer) {
            ThreadsQueryScope scope;
            scope.limit = limit;
            thenOn(&data, data.queryInboxThreads(scope, true),
                   [answer = std::move(answer)](const QList<MessageThread>& threads) {
                       answer(threads);
                   });
        },
        badge,
        [] { return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0}; });
    // Choosing a conversation in the menu opens the main window and, once the application model
    // exists, that conversation.
    std::function<void(const MessageThread&)> openThread;
    ctx.hooks.noteAtEnd(QStringLiteral("TrayMenu"), [&openThread] {
        return HookTable{{"openThread", static_cast<bool>(openThread)}};
    });
    TrayMenu tray(unread, windows, [&openThread](const MessageThread& thread) {
        if (openThread) {
            openThread(thread);
        }
    });
    QObject::connect(&tray, &TrayMenu::quitRequested, ctx.alive,
                     [app = ctx.app] { (void)app->quit(); });

    // ---- gives
    ctx.unread = &unread;
    ctx.tray = &tray;
    ctx.openTrayThread = &openThread;
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
