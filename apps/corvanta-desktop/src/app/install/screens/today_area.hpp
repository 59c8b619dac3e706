#pragma once

// The Today section: its screens, card actions, keyboard triage, digest and weekly review.

#include <memory>

#include "assist/ui/weekly_review_sheet_model.hpp"
#include "today/actions/app/today_actions_app.hpp"
#include "today/actions/today_card_actions.hpp"
#include "today/daily_digest_card.hpp"
#include "today/today_controller.hpp"
#include "today/today_over_data.hpp"

namespace corvanta::desktop {

class AccountServicesArea;
class AiAppServices;
class AppDataModel;
class AssistTiles;
class DataArea;
class ManagerInboxShortcuts;
class MessageService;
class SyncArea;
class WindowsArea;

class TodayArea {
  public:
    // `messageService` is the messages area's, null while it has none.
    TodayArea(DataArea& dataArea, AccountServicesArea& accountServices, SyncArea& syncArea,
              WindowsArea& windowsArea, const std::unique_ptr<MessageService>& messageService,
              AiAppServices& aiServices, AppDataModel& model, AssistTiles& assistTiles);
    ~TodayArea();
    TodayArea(const TodayArea&) = delete;
    TodayArea& operator=(const TodayArea&) = delete;

  private:
    AssistTiles& assistTiles_;
    // The Today section: a fresh controller per visit, the digest card and the weekly review
    // sheet it presents.
    const TodayAppParts todayParts_;
    // What the card actions reach, over the account services, the sync area and the model.
    TodayAccountOver todayAccount_;
    TodayAutomationsOver todayAutomations_;
    TodayConnectSuggestionsOver todaySuggestions_;
    TodayDeckOver todayDeck_;
    TodayWindowOver todayWindow_;
    // The card actions behind the Today screen's tiles, and the tiles' operations over them;
    // each screen hands the tiles its conflict options while it shows.
    TodayCardActions todayActions_;
    TodayTileOperations todayTileOperations_{todayActions_};
    // Each visit's controller owns the deck's keyboard triage of that visit: it claims the
    // triage keys while the screen shows and follows the deck, the tiles' ring follows its cursor.
    const std::shared_ptr<ManagerInboxShortcuts> todayShortcuts_;
    TodayScreens todayScreens_;
    DailyDigestCardModel todayDigest_;
    WeeklyReviewSheetModel todayReviewSheet_;
};

}  // namespace corvanta::desktop
