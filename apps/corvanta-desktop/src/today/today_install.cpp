/*
 * Registers the QML types behind the Today screen. The module's own types are registered once per
 * process, guarded by a static once_flag, while the four installs after it run on each call.
 */
#include "today/today_install.hpp"

#include <QQmlEngine>
#include <mutex>

#include "activities/drag_previews.hpp"
#include "assist/tiles/assist_tiles_install.hpp"
#include "assist/ui/weekly_review_sheet_model.hpp"
#include "inbox/inbox_qml.hpp"

void qml_register_types_Corvanta_Today();

namespace corvanta::desktop {

void installToday(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Today(); });
    installActivityScreens(engine);
    installInboxScreens(engine);
    installAssistTiles(engine);
    installAssistScreens(engine);
}

}  // namespace corvanta::desktop
