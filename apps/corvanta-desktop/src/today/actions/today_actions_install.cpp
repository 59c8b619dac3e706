/*
 * Makes the QML types of the Today actions, and of the modules they build on, available to an
 * engine.
 */
#include "today/actions/today_actions_install.hpp"

#include <QQmlEngine>
#include <mutex>

#include "assist/tiles/assist_tiles_install.hpp"
#include "assist/ui/weekly_review_sheet_model.hpp"
#include "inbox/inbox_qml.hpp"

// Declared at global scope, where Qt's generated registration function is defined.
void qml_register_types_Corvanta_TodayActions();

namespace corvanta::desktop {

void installTodayActions(QQmlEngine& engine) {
    // Type registration is process-wide, so further engines skip it.
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_TodayActions(); });
    installAssistTiles(engine);
    installAssistScreens(engine);
    installInboxScreens(engine);
}

}  // namespace corvanta::desktop
