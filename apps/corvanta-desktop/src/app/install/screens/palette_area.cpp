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
#include "data/message_rows.hpp"
#include "filters/saved_view_store.hpp"
#include "palette/palette_shortcuts.hpp"
#include "today/ask/ask_presentation.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

// Forwards the command palette's requests to the application services that answer them, and builds
// the palette's controller over those forwards. One PaletteAppServices object stands behind the
// search, records, assistant and destinations roles, while the model and the command registry are
// handed to the controller directly. Results come back as plain values, futures, tasks or a
// callback. After construction, changes to the shortcuts and to the AI service's readiness make
// the palette refresh its rows.
HybridSearchResults PaletteAppServices::keywordSearch(const QString& query, int limit) {
    return search_.keywordCandidates(query, limit);
}

HybridSearchResults PaletteAppServices::search(
    const QString& query, int limit, const std::function<HybridSearchResults()>& keywordHits,
    const std::function<bool()>& stale,
    const std::function<void(const HybridSearchResults&)>& early) {
    return search_.search(query, limit, keywordHits, stale, early);
}

QFuture<QList<Message>> PaletteAppServices::message(const QUuid& id) {
    // The message rows are queried by a set of ids, so the single id is wrapped in a set of one
    // and the answer is a list.
    return messages_.queryMessages(QSet<QUuid>{id});
}

QFuture<std::optional<Activity>> PaletteAppServices::activity(const QUuid& id) {
    return data_.queryActivity(id);
}

void PaletteAppServices::saveActivity(const Activity& activity, std::function<void(bool)> stored) {
    activities_.saveActivity(activity,
                             [stored = std::move(stored)](const std::optional<Activity>& row) {
                                 // Only the row's presence is passed on: a returned activity
                                 // reports true, an empty optional reports false.
                                 stored(row.has_value());
                             });
}

bool PaletteAppServices::isReady() const {
    return ai_.ai().isReady();
}

QCoro::Task<AIResult<ParsedActivity>> PaletteAppServices::parseNaturalLanguage(QString text) {
    return ai_.ai().parseNaturalLanguage(std::move(text));
}

bool PaletteAppServices::openSavedView(const QString& actionId) {
    return savedViews_.runCustomAction(actionId);
}

void PaletteAppServices::selectContact(const QUuid& id) {
    // The id is left in a slot reached through the class, so no contacts controller instance is
    // needed here.
    ContactsController::pendingContactSelection() = id;
}

// The question waits in the assistant's input; nothing is sent.
void PaletteAppServices::seedQuestion(const QString& question) {
    AskCorvantaPresentation::shared().setSeededQuestion(question);
}

namespace {

// The same object fills four roles, and the pointers are borrowed: whatever they point to has to
// outlive the controller built from this struct.
CommandPaletteServices commandPaletteServicesOver(PaletteAppServices& services,
                                                  AccountServicesArea& accountServices,
                                                  AppDataModel& model) {
    CommandPaletteServices paletteServices;
    paletteServices.model = &model;
    paletteServices.registry = &accountServices.commandRegistry;
    paletteServices.search = &services;
    paletteServices.records = &services;
    paletteServices.assistant = &services;
    paletteServices.destinations = &services;
    paletteServices.shortcutLabel = sharedShortcutLabels();
    return paletteServices;
}

}  // namespace

// services_ is declared before commandPalette_, so it exists when its address is taken here and is
// destroyed after the controller that uses it.
PaletteArea::PaletteArea(DataArea& dataArea, AccountServicesArea& accountServices,
                         WindowsArea& windowsArea, AiAppServices& aiServices, AppDataModel& model)
    : services_(dataArea.search, dataArea.data, *dataArea.activityRows, *dataArea.messageRows,
                accountServices.savedViews, aiServices),
      commandPalette_(commandPaletteServicesOver(services_, accountServices, model)) {
    // A chord changed in the settings shows in the open palette's badges.
    onSharedShortcutsChanged(&commandPalette_, [&commandPalette = commandPalette_] {
        emit commandPalette.rowsChanged();
    });
    // Readiness is one of the answers the palette asks for through isReady(), so rows built before
    // the change may be out of date.
    QObject::connect(&aiServices.ai(), &AIService::isReadyChanged, &commandPalette_,
                     &CommandPaletteController::rowsChanged);
    AppControllers::of(windowsArea.engine).set(commandPalette_);
}

PaletteArea::~PaletteArea() = default;

}  // namespace corvanta::desktop
