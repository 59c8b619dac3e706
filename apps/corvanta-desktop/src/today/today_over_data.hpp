#pragma once

// The Today screen and its digest card over the application's data manager, model, deck and
// AI services.

#include <functional>
#include <memory>

#include "today/daily_digest_card.hpp"
#include "today/today_controller.hpp"

namespace corvanta::desktop {

class AIService;
class ActivityRows;
class AppDataModel;
class AppTimePulse;
class AssistRows;
class MessageRows;
class ThreadRows;
class DataManager;
class MessageService;
class WeeklyReviewService;

struct TodayAppParts {
    DataManager* data = nullptr;
    // The completions of the rows; none: they complete nothing.
    std::shared_ptr<ActivityRows> activities;
    // The peak productivity window's reads; none: no window is known.
    std::shared_ptr<AssistRows> assist;
    // The favourite conversations and the pinned ones' snoozed summary.
    std::shared_ptr<ThreadRows> threads;
    // The digest's stored messages.
    std::shared_ptr<MessageRows> messages;
    AppDataModel* model = nullptr;
    AppTimePulse* pulse = nullptr;
    AssistDeckModel* deck = nullptr;
    AssistTileController* tiles = nullptr;
    WeeklyReviewService* weeklyReview = nullptr;
    // The writes of the pinned rows' own actions; none: they write nothing.
    std::function<MessageService*()> messageService;
};

// One visit's controller environment: the activity and favourite queries of the data manager,
// navigation and selection of the model, the pinned rows' actions as the inbox's.
[[nodiscard]] TodayController::Environment todayEnvironmentOver(const TodayAppParts& parts);

// The digest card over the digest service, the model's readiness and the background lane.
[[nodiscard]] DailyDigestCardModel::Environment digestCardEnvironmentOver(
    const TodayAppParts& parts, AIService& ai, DailyDigestService& digest,
    std::function<void(const Action&)> enqueueBackground);

}  // namespace corvanta::desktop
