// The palette area: the command palette over the commands, the search, the saved views and the
// AI service.

#include "app/install/screens/palette_area.hpp"

#include <QQmlApplicationEngine>

#include "ai/app/ai_app_services.hpp"
#include "ai/search/search_service.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/windows_area.hpp"
#include "appmodel/app_data_model.hpp"
#include "contacts/contacts_controller.hpp"
#include "data/data_manager.hpp"
#include "filters/saved_view_store.hpp"
#include "log/app_log.hpp"
#include "palette/palette_shortcuts.hpp"
#include "today/ask/ask_presentation.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

namespace {

CommandPaletteServices commandPaletteServicesOver(DataArea& dataArea,
                                                  AccountServicesArea& accountServices,
                                                  AiAppServices& aiServices, AppDataModel& model) {
    auto& search = dataArea.search;
    auto& data = dataArea.data;
    auto& commandRegistry = accountServices.commandRegistry;
    auto& savedViews = accountServices.savedViews;

    CommandPaletteServices paletteServices;
    paletteServices.model = &model;
    paletteServices.registry = &commandRegistry;
    paletteServices.search = [&search](const QString& query, int limit) {
        return search.search(query, limit);
    };
    paletteServices.keywordSearch = [&search](const QString& query, int limit) {
        return search.keywordCandidates(query, limit);
    };
    paletteServices.searchWithKeywords =
        [&search](const QString& query, int limit,
                  const std::function<HybridSearchResults()>& keywordHits,
                  const std::function<bool()>& stale) {
            return search.search(query, limit, keywordHits, stale);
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
    return paletteServices;
}

}  // namespace

PaletteArea::PaletteArea(DataArea& dataArea, AccountServicesArea& accountServices,
                         WindowsArea& windowsArea, AiAppServices& aiServices, AppDataModel& model)
    : commandPalette_(commandPaletteServicesOver(dataArea, accountServices, aiServices, model)) {
    // A chord changed in the settings shows in the open palette's badges.
    onSharedShortcutsChanged(&commandPalette_, [&commandPalette = commandPalette_] {
        emit commandPalette.rowsChanged();
    });
    QObject::connect(&aiServices.ai(), &AIService::isReadyChanged, &commandPalette_,
                     &CommandPaletteController::rowsChanged);
    AppControllers::of(windowsArea.engine).set(commandPalette_);
}

PaletteArea::~PaletteArea() = default;

}  // namespace corvanta::desktop
