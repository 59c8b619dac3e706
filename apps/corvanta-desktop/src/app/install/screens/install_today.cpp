// The Today section: its screens, card actions, keyboard triage, digest and weekly review.

#include "app/composition.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QScopeGuard>

#include "account/app_time_pulse.hpp"
#include "ai/app/ai_app_services.hpp"
#include "ai/app/enrichment_data_hosts.hpp"
#include "app/manager_inbox_shortcuts.hpp"
#include "appmodel/app_data_model.hpp"
#include "assist/assist_card_action_service.hpp"
#include "assist/assist_deck_model.hpp"
#include "assist/data/assist_tiles_over.hpp"
#include "assist/scans/match_scan_service.hpp"
#include "assist/ui/weekly_review_sheet_model.hpp"
#include "automation/automation_service.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "connections/connection_service.hpp"
#include "data/data_manager.hpp"
#include "live/change_center.hpp"
#include "messages/message_service.hpp"
#include "sync/queue/action_queue.hpp"
#include "today/actions/deck_keyboard_triage.hpp"
#include "today/actions/today_actions_app.hpp"
#include "today/actions/today_actions_install.hpp"
#include "today/today_install.hpp"
#include "today/today_over_data.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

AreaScope installTodayArea(AppContext& ctx) {
    // ---- needs
    auto& data = ctx.dataArea->data;
    auto& actionQueue = ctx.dataArea->actionQueue;
    WeeklyReviewService* const weeklyReview = ctx.accountServices->attachedWeeklyReview();
    auto& matchScan = ctx.syncArea->matchScan;
    auto& assistDeck = ctx.accountServices->assistDeck;
    auto& assistActions = ctx.accountServices->assistActions;
    auto& automation = ctx.accountServices->attachedAutomation();
    auto& connectionService = ctx.syncArea->connectionService;
    auto& timePulse = *ctx.syncArea->timePulse;
    auto& engine = ctx.windowsArea->engine;
    auto& messageService = *ctx.messageService;
    auto& aiServices = *ctx.aiServices;
    auto& model = *ctx.model;
    auto& assistTiles = *ctx.assistTiles;

    // The Today section: a fresh controller per visit, the digest card and the weekly review
    // sheet it presents.
    const TodayAppParts todayParts{
        .data = &data,
        .model = &model,
        .pulse = &timePulse,
        .deck = &assistDeck,
        .tiles = &assistTiles.controller(),
        .weeklyReview = weeklyReview,
        .messageService = [&messageService] { return messageService.get(); }};
    // The card actions behind the Today screen's tiles: each screen adds its conflict options
    // to these operations while it shows.
    const std::shared_ptr<SourceThreadReads> todayThreadReads = sourceThreadReadsOver(data);
    TodayCardActions todayActions(
        todayActionEnvironmentOver(
            {.data = &data,
             .app = &model,
             .deck = &assistDeck,
             .cardActions = &assistActions,
             .automation = [&automation] { return automation.get(); },
             .queue = actionQueue.get(),
             .connections = connectionService.get(),
             .matchScan = [&matchScan] { return matchScan.get(); },
             .weeklyReview = weeklyReview,
             .focusHold = &assistTiles.focusHold(),
             .transcript =
                 [todayThreadReads](const MessageThread& thread) {
                     return threadTranscript(*todayThreadReads, thread).first;
                 }}),
        &assistTiles.drafting());
    assistTiles.controller().setTodayOperations(makeTodayOperations(&todayActions));
    const auto todayActionsGone =
        qScopeGuard([&assistTiles] { assistTiles.controller().setTodayOperations({}); });
    installTodayActions(engine);
    AppControllers::of(engine).set(AppControllers::TodayActions, &todayActions);
    // Each visit's controller owns the deck's keyboard triage of that visit: it claims the
    // triage keys while the screen shows and follows the deck, the tiles' ring follows its cursor.
    const auto todayShortcuts =
        std::make_shared<ManagerInboxShortcuts>(KeyboardShortcutsManager::shared());
    TodayScreens todayScreens([todayParts, &model, &assistDeck, &assistTiles, &todayActions,
                               todayShortcuts] {
        auto* const controller = new TodayController(todayEnvironmentOver(todayParts));
        AssistTileController* const tiles = &assistTiles.controller();
        auto* const triage = new DeckKeyboardTriage(
            {.cards = [&assistDeck] { return assistDeck.cards(); },
             .claimKeys = [&model](TriageKeyContext context,
                                   const QUuid& owner) { model.claimTriageKeys(context, owner); },
             .releaseKeys = [&model](const QUuid& owner) { model.releaseTriageKeys(owner); },
             .open = [&todayActions](const AssistCardItem& c) { todayActions.openCard(c); },
             .accept =
                 [&todayActions](const AssistCardItem& c) { return todayActions.acceptCard(c); },
             .dismiss =
                 [&todayActions](const AssistCardItem& c) { todayActions.dismissDeckCard(c); },
             .later = [&todayActions](
                          const AssistCardItem& c, Instant until,
                          const QString& label) { todayActions.snoozeDeckCard(c, until, label); },
             .shake = [tiles](const std::optional<QString>& key,
                              double offset) { tiles->setUnavailableVerb(key, offset); },
             .now = {},
             .timeZone = {},
             .shortcutRows = [todayShortcuts] { return triageShortcutRows(todayShortcuts.get()); }},
            controller);
        triage->observe(ChangeCenter::shared());
        QObject::connect(&assistDeck, &AssistDeckModel::cardsChanged, triage,
                         &DeckKeyboardTriage::cardsChanged);
        QObject::connect(triage, &DeckKeyboardTriage::stateChanged, tiles, [triage, tiles] {
            if (!triage->focusedKeyText().isEmpty()) {
                tiles->focusDeckCursor(triage->focusedKeyText());
            }
        });
        // A tap on a tile moves the tiles' cursor: the keyboard's follows it.
        QObject::connect(tiles, &AssistTileController::tilesChanged, triage, [triage, tiles] {
            const std::optional<QString>& key = tiles->focusedKey();
            if (key && *key != triage->focusedKeyText()) {
                triage->focusCard(*key);
            }
        });
        triage->claimTriageKeyContext();
        controller->setDeckTriage(triage);
        return controller;
    });
    // The day's digest entry is enqueued: an entry of that day that failed is queued afresh,
    // so a later trigger regenerates it (ensuring would leave it failed until the next day).
    DailyDigestCardModel todayDigest(digestCardEnvironmentOver(
        todayParts, aiServices.ai(), aiServices.digest(),
        [queue = std::weak_ptr<ActionQueue>(actionQueue)](const Action& entry) {
            if (const auto running = queue.lock()) {
                (void)running->enqueue(entry);
            }
        }));
    for (const auto signal : {&AIService::isReadyChanged, &AIService::engineChanged}) {
        QObject::connect(&aiServices.ai(), signal, &todayDigest,
                         &DailyDigestCardModel::modelReadinessChanged);
    }
    QObject::connect(weeklyReview, &WeeklyReviewService::reviewChanged, &todayDigest,
                     &DailyDigestCardModel::changed);
    WeeklyReviewSheetModel todayReviewSheet(*weeklyReview,
                                            WeeklyReviewSheetModel::Navigation::over(model));
    installToday(engine);
    AppControllers::of(engine).set(AppControllers::TodayScreens, &todayScreens);
    AppControllers::of(engine).set(AppControllers::TodayDigest, &todayDigest);
    AppControllers::of(engine).set(AppControllers::TodayReviewSheet, &todayReviewSheet);
    co_await untilTeardown();
}

}  // namespace corvanta::desktop
