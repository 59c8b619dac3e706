// The command palette.

#include "app/composition.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QQmlApplicationEngine>
#include <QQmlContext>

#include "ai/app/ai_app_services.hpp"
#include "ai/search/search_service.hpp"
#include "appmodel/app_data_model.hpp"
#include "contacts/contacts_controller.hpp"
#include "data/data_manager.hpp"
#include "filters/saved_view_store.hpp"
#include "palette/command_palette.hpp"
#include "palette/palette_shortcuts.hpp"
#include "shell/app_log.hpp"
#include "today/ask/ask_presentation.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

AreaScope installPaletteArea(AppContext& ctx) {
    // ---- needs
    auto& search = ctx.dataArea->search;
    auto& data = ctx.dataArea->data;
    auto& commandRegistry = ctx.accountServices->commandRegistry;
    auto& savedViews = ctx.accountServices->savedViews;
    auto& engine = ctx.windowsArea->engine;
    auto& aiServices = *ctx.aiServices;
    auto& model = *ctx.model;

    // The command palette, shown while the model's `showCommandPalette` is set (the palette
    // shortcut, the menu and "CorvantaOpenCommandPalette" set it).
    CommandPaletteServices paletteServices;
    paletteServices.model = &model;
    paletteServices.registry = &commandRegistry;
    paletteServices.search = [&search](const QString& query, int limit) {
        return search.search(query, limit);
    };
    paletteServices.openSavedView = [&savedViews](const QString& actionId) {
        return savedViews.runCustomAction(actionId);
    };
    paletteServices.queryMessage = [&data](const QUuid& id) {
        return data.queryMessages(QSet<QUuid>{id});
    };
    paletteServices.queryActivity = [&data](const QUuid& id) { return data.queryActivity(id); };
    paletteServices.setPendingContact = [](const QUuid& id) {
        ContactsController::pendingContactSelection() = id;
    };
    // The question waits in the assistant's input; nothing is sent.
    paletteServices.seedQuestion = [](const QString& question) {
        AskCorvantaPresentation::shared().setSeededQuestion(question);
    };
    paletteServices.aiReady = [&aiServices] { return aiServices.ai().isReady(); };
    paletteServices.parseNaturalLanguage = [&aiServices](QString text) {
        return aiServices.ai().parseNaturalLanguage(std::move(text));
    };
    paletteServices.saveActivity = [&data](const Activity& a) { return data.saveActivity(a); };
    paletteServices.shortcutLabel = sharedShortcutLabels();
    paletteServices.log = [](const QString& line) { appLogText(line); };
    CommandPaletteController commandPalette(std::move(paletteServices));
    // A chord changed in the settings shows in the open palette's badges.
    onSharedShortcutsChanged(&commandPalette,
                             [&commandPalette] { emit commandPalette.rowsChanged(); });
    QObject::connect(&aiServices.ai(), &AIService::isReadyChanged, &commandPalette,
                     &CommandPaletteController::rowsChanged);
    AppControllers::of(engine).set(AppControllers::CommandPalette, &commandPalette);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
