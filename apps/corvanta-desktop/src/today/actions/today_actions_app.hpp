#pragma once

#include <functional>

#include "today/actions/today_card_actions.hpp"

namespace corvanta::desktop {

class ActionQueue;
class AppDataModel;
class AssistCardActionService;
class AssistDeckModel;
class AutomationService;
class DataManager;
class FocusHoldAction;
class MatchScanService;
class ProviderConnectionService;
class WeeklyReviewService;

// The application's services the Today card actions run over.
struct TodayActionServices {
    DataManager* data = nullptr;
    AppDataModel* app = nullptr;
    AssistDeckModel* deck = nullptr;
    AssistCardActionService* cardActions = nullptr;
    // The account's automation service while one runs (none after the shutdown began).
    std::function<AutomationService*()> automation;
    ActionQueue* queue = nullptr;
    ProviderConnectionService* connections = nullptr;
    std::function<MatchScanService*()> matchScan;
    WeeklyReviewService* weeklyReview = nullptr;
    FocusHoldAction* focusHold = nullptr;
    // The conversation as plain text for a streamed reply draft.
    std::function<QString(const MessageThread&)> transcript;
};

// The card actions' environment over those services; every pointer must outlive the actions. The
// automation and match-scan services are looked up at each call: an action after they went
// fails with a message instead of reaching them.
[[nodiscard]] TodayActionEnvironment todayActionEnvironmentOver(const TodayActionServices& s);

}  // namespace corvanta::desktop
