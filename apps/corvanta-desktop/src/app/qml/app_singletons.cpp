#include "app/qml/app_singletons.hpp"

#include <mutex>

#include "ui/theme.hpp"

void qml_register_types_Corvanta_App();

namespace corvanta::desktop {

void installAppControllers(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_App(); });
    installUi(engine);
}

}  // namespace corvanta::desktop

#include "moc_app_singletons.cpp"
