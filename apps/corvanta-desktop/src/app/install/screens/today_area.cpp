// The Today area: the Today screens, the deck's card actions and keyboard triage, the digest card
// and the weekly review sheet over the account services, the assist tiles and the app model.

#include "app/install/screens/today_area.hpp"

#include <QPointer>
#include <QQmlApplicationEngine>

#include "account/app_time_pulse.hpp"
#include "ai/app/ai_app_services.hpp"
#include "ai/app/enrichment_data_hosts.hpp"
#include "app/install/services/account_services_area.hpp"
#include "app/install/services/data_area.hpp"
#include "app/install/services/sync_area.hpp"
#include "app/install/services/windows_area.hpp"
#include "app/manager_inbox_shortcuts.hpp"
#include "appmodel/app_data_model.hpp"
#include "assist/assist_card_action_service.hpp"
#include "assist/assist_deck_model.hpp"
#include "assist/scans/match_scan_service.hpp"
#include "assist/tiles/assist_tiles_over.hpp"
#include "automation/automation_service.hpp"
#include "commands/keyboard_shortcuts_manager.hpp"
#include "connections/connection_service.hpp"
#include "data/assist_rows.hpp"
#include "data/calendar_rows.hpp"
#include "data/data_manager.hpp"
#include "data/sender_rows.hpp"
#include "live/change_center.hpp"
#include "messages/message_service.hpp"
#include "sync/queue/action_queue.hpp"
#include "today/actions/app/today_actions_app.hpp"
#include "today/actions/deck_keyboard_triage.hpp"
#include "today/actions/today_actions_install.hpp"
#include "today/actions/today_card_actions.hpp"
#include "today/today_install.hpp"
#include "ui/app_controllers.hpp"

namespace corvanta::desktop {

namespace {

// The deck's cards, the card actions' verbs and the tiles, each while it lives: a visit's
// triage may be let go after the area has gone.
class TodayTriageDeck final : public TriageDeck {
  public:
    // Takes references but keeps QPointers, which turn null when their object is destroyed. Each
    // of the three can go on its own, so every method tests only the pointer it uses.
    TodayTriageDeck(AssistDeckModel& deck, TodayCardActions& actions, AssistTileController& tiles)
        : deck_(&deck), actions_(&actions), tiles_(&tiles) {}
    // An empty list once the deck has gone, so a triage that is still alive simply finds no cards
    // to move over.
    QList<AssistCardItem> cards() override {
        return deck_ ? deck_->cards() : QList<AssistCardItem>{};
    }
    void open(const AssistCardItem& card) override {
        if (actions_) {
            actions_->openCard(card);
        }
    }
    // False means either that the card actions have gone or that acceptCard itself returned false;
    // the caller can't tell the two apart.
    bool accept(const AssistCardItem& card) override {
        return actions_ && actions_->acceptCard(card);
    }
    void dismiss(const AssistCardItem& card) override {
        if (actions_) {
            actions_->dismissDeckCard(card);
        }
    }
    void later(const AssistCardItem& card, Instant until, const QString& label) override {
        if (actions_) {
            actions_->snoozeDeckCard(card, until, label);
        }
    }
    // An absent key is passed on as it is, not treated as an error; only a missing tile controller
    // makes this a no-op.
    void shake(const std::optional<QString>& key, double offset) override {
        if (tiles_) {
            tiles_->setUnavailableVerb(key, offset);
        }
    }

  private:
    QPointer<AssistDeckModel> deck_;
    QPointer<TodayCardActions> actions_;
    QPointer<AssistTileController> tiles_;
};

// The application model's triage keys, while it lives.
class ModelTriageKeyClaims final : public TriageKeyClaims {
  public:
    explicit ModelTriageKeyClaims(AppDataModel& model) : model_(&model) {}
    // The claim is filed under `owner`, and releaseKeys names the same id to give it up. Once the
    // model has gone, both calls do nothing, so a late release needs no check by the caller.
    void claimKeys(TriageKeyContext context, const QUuid& owner) override {
        if (model_) {
            model_->claimTriageKeys(context, owner);
        }
    }
    void releaseKeys(const QUuid& owner) override {
        if (model_) {
            model_->releaseTriageKeys(owner);
        }
    }

  private:
    QPointer<AppDataModel> model_;
};

}  // namespace

// Members are built in the header's order, which this list depends on: todayParts_ is ready before
// the screens and the digest read it, and the account, automations, suggestions, deck and window
// adapters exist before todayActions_ is given them. The time pulse, the row stores, the action
// queue and the attached weekly review are dereferenced here without a test, so they must be in
// place before this area is built. `messageService` is captured by reference and read at each
// call, so a service set or reset later is seen.
TodayArea::TodayArea(DataArea& dataArea, AccountServicesArea& accountServices, SyncArea& syncArea,
                     WindowsArea& windowsArea,
                     const std::unique_ptr<MessageService>& messageService,
                     AiAppServices& aiServices, AppDataModel& model, AssistTiles& assistTiles)
    : assistTiles_(assistTiles),
      todayParts_{.data = &dataArea.data,
                  .activities = dataArea.activityRows,
                  .assist = dataArea.assistRows,
                  .threads = dataArea.threadRows,
                  .messages = dataArea.messageRows,
                  .model = &model,
                  .pulse = &*syncArea.timePulse,
                  .deck = &accountServices.assistDeck,
                  .tiles = &assistTiles.controller(),
                  .weeklyReview = accountServices.attachedWeeklyReview(),
                  .messageService = [&messageService] { return messageService.get(); }},
      todayAccount_(
          dataArea.data, *dataArea.senderRows, *dataArea.assistRows, *dataArea.threadRows,
          *dataArea.calendarRows, *dataArea.actionQueue,
          [queries = sourceThreadQueriesOver(dataArea.data, dataArea.messageRows)](
              const MessageThread& thread) {
              // The callback owns `queries` through its capture, so the query object lives as long
              // as the callback does. The continuation hands on only the text of the answer and
              // drops its other fields.
              return queries->transcript(thread).then(
                  [](const ThreadTranscript& transcript) { return transcript.transcript; });
          }),
      todayAutomations_(accountServices.attachedAutomation()),
      todaySuggestions_(*syncArea.connectionService, syncArea.matchScan),
      todayDeck_(accountServices.assistDeck, accountServices.assistActions),
      todayWindow_(model, assistTiles.focusHold(), *accountServices.attachedWeeklyReview()),
      todayActions_({.reads = todayAccount_,
                     .writes = todayAccount_,
                     .automations = todayAutomations_,
                     .suggestions = todaySuggestions_,
                     .deck = todayDeck_,
                     .window = todayWindow_},
                    &assistTiles.drafting()),
      todayShortcuts_(std::make_shared<ManagerInboxShortcuts>(KeyboardShortcutsManager::shared())),
      todayScreens_([todayParts = todayParts_, &model, &assistDeck = accountServices.assistDeck,
                     &assistTiles, &todayActions = todayActions_,
                     todayShortcuts = todayShortcuts_] {
          // Runs once for each controller asked for. The parts are the factory's own copy, but the
          // pointers inside them, the deck, the model and the card actions are borrowed, so the
          // factory must not be called after those have gone.
          auto* const controller = new TodayController(todayEnvironmentOver(todayParts));
          AssistTileController* const tiles = &assistTiles.controller();
          // The controller is passed as parent, so the triage ends with its visit. The deck and
          // key adapters are shared pointers made for this visit alone, and the shortcut rows are
          // read through a callback, not fixed at this point.
          auto* const triage = new DeckKeyboardTriage(
              {.deck = std::make_shared<TodayTriageDeck>(assistDeck, todayActions, *tiles),
               .keys = std::make_shared<ModelTriageKeyClaims>(model),
               .now = {},
               .timeZone = {},
               .shortcutRows =
                   [todayShortcuts] { return triageShortcutRows(todayShortcuts.get()); }},
              controller);
          triage->observe(ChangeCenter::shared());
          // The deck outlives a visit. With the triage as receiver, Qt drops this connection when
          // the triage is destroyed, so card changes never reach the triage of a finished visit.
          QObject::connect(&assistDeck, &AssistDeckModel::cardsChanged, triage,
                           &DeckKeyboardTriage::cardsChanged);
          // First half of the two-way cursor link: the keyboard's focus moves the tiles' cursor.
          // The raw pointers are usable because the triage is the sender and the tiles are the
          // context, so the connection goes with whichever is destroyed first.
          QObject::connect(triage, &DeckKeyboardTriage::stateChanged, tiles, [triage, tiles] {
              // With no focused card the text is empty, and the tiles' cursor is left where it was
              // instead of being moved to an empty key.
              if (!triage->focusedKeyText().isEmpty()) {
                  tiles->focusDeckCursor(triage->focusedKeyText());
              }
          });
          // A tap on a tile moves the tiles' cursor: the keyboard's follows it.
          QObject::connect(tiles, &AssistTileController::tilesChanged, triage, [triage, tiles] {
              const std::optional<QString>& key = tiles->focusedKey();
              // The comparison keeps the two cursors from chasing each other. If the keyboard
              // moves to card "a", the tiles are set to "a"; should they then report a change, the
              // keys are equal and the exchange stops here. An absent tile key leaves the
              // keyboard's cursor alone.
              if (key && *key != triage->focusedKeyText()) {
                  triage->focusCard(*key);
              }
          });
          // Claimed only after the connections above are made, so a state change that the claim
          // causes already reaches the tiles.
          triage->claimTriageKeyContext();
          controller->setDeckTriage(triage);
          return controller;
      }),
      // The day's digest entry is enqueued: an entry of that day that failed is queued afresh,
      // so a later trigger regenerates it (ensuring would leave it failed until the next day).
      todayDigest_(digestCardEnvironmentOver(
          todayParts_, aiServices.ai(), aiServices.digest(),
          [queue = std::weak_ptr<ActionQueue>(dataArea.actionQueue)](const Action& entry) {
              // The digest holds the queue weakly, so it does not prolong the queue's life. If the
              // queue has gone the entry is dropped silently, and the result of enqueue is
              // ignored.
              if (const auto running = queue.lock()) {
                  (void)running->enqueue(entry);
              }
          })),
      todayReviewSheet_(*accountServices.attachedWeeklyReview(),
                        WeeklyReviewSheetModel::Navigation::over(model)) {
    auto& engine = windowsArea.engine;
    // The tiles get a raw pointer to a member of this area, which is why the destructor has to
    // take it back.
    assistTiles.controller().setTodayOperations(&todayTileOperations_);
    installTodayActions(engine);
    AppControllers::of(engine).set(todayActions_);
    // Both signals need the same type to share this list. The digest reacts when the model becomes
    // ready or stops being so, and also when the engine is swapped.
    for (const auto signal : {&AIService::isReadyChanged, &AIService::engineChanged}) {
        QObject::connect(&aiServices.ai(), signal, &todayDigest_,
                         &DailyDigestCardModel::modelReadinessChanged);
    }
    // The digest card also depends on the weekly review, so a changed review is announced as a
    // change of the card.
    QObject::connect(accountServices.attachedWeeklyReview(), &WeeklyReviewService::reviewChanged,
                     &todayDigest_, &DailyDigestCardModel::changed);
    installToday(engine);
    AppControllers::of(engine).set(todayScreens_);
    AppControllers::of(engine).set(todayDigest_);
    AppControllers::of(engine).set(todayReviewSheet_);
}

// The body runs before any member is destroyed, so the tile operations and the card actions under
// them still exist when the tiles drop their pointer.
TodayArea::~TodayArea() {
    // The tiles outlive this area: they let go of its card actions first.
    assistTiles_.controller().setTodayOperations(nullptr);
}

}  // namespace corvanta::desktop
