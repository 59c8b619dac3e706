/*
 * Registers the module's types on the first call in the process, and installs the shared UI and
 * the pairing screens on every engine passed in.
 */
#include "settings/cards/settings_cards.hpp"

#include <QQmlEngine>
#include <mutex>

#include "pairing/pairing_screens.hpp"
#include "ui/theme.hpp"

void qml_register_types_Corvanta_SettingsCards();

namespace corvanta::desktop {

void installSettingsCards(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_SettingsCards(); });
    installUi(engine);
    installPairingScreens(engine);
}

}  // namespace corvanta::desktop
