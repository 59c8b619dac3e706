#pragma once

#include <QObject>
#include <memory>

#include "assist/actions/drafting_card_keys.hpp"
#include "assist/actions/focus_hold_action.hpp"
#include "assist/actions/greeting_draft_action.hpp"
#include "assist/actions/meeting_prep_actions.hpp"
#include "assist/actions/task_breakdown_action.hpp"
#include "assist/tiles/assist_tile_controller.hpp"
#include "live/change_center.hpp"

namespace corvanta::desktop {

class AIService;
class AppDataModel;
class DataManager;

// The card actions behind the assist tiles over the application's data manager, model and AI
// service, with the tiles' controller that the Today screen places them with.
class AssistTiles {
  public:
    AssistTiles(DataManager* data, AppDataModel* app, AIService* ai, AssistDeckModel* deck,
                AssistCardActionService* actions);
    ~AssistTiles();
    AssistTiles(const AssistTiles&) = delete;
    AssistTiles& operator=(const AssistTiles&) = delete;

    [[nodiscard]] AssistTileController& controller() { return *controller_; }
    // The cards whose reply is being drafted, shared with the Today screen's card actions.
    [[nodiscard]] DraftingCardKeys& drafting() { return drafting_; }
    [[nodiscard]] FocusHoldAction& focusHold() { return *focusHold_; }

  private:
    DraftingCardKeys drafting_;
    std::unique_ptr<FocusHoldAction> focusHold_;
    std::unique_ptr<GreetingDraftAction> greeting_;
    std::unique_ptr<TaskBreakdownAction> breakdown_;
    std::unique_ptr<MeetingPrepActions> prep_;
    std::unique_ptr<AssistTileController> controller_;
    QList<ChangeCenter::Token> observers_;
};

// The focus hold's calendar step: the event placed on the enabled calendar channel through the
// data manager; a calendar that is not one of the account's enabled calendars is refused and
// nothing is written.
std::function<QCoro::Task<std::expected<void, QString>>(Activity, QUuid)> createInCalendarOver(
    DataManager* data);

}  // namespace corvanta::desktop
