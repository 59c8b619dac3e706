/*
 * Connects the Today controller and the digest card to the running application. Each environment
 * is filled with closures and small adapter objects that hold the QObject services through
 * QPointer and check them at the time of the call, so a screen that outlives a service gets empty
 * answers instead of a dangling pointer. TodayOverApp serves navigation, selection and activity
 * writes; TodayDigestSources serves the digest card's reads and its weekly review entry.
 */
#include "today/today_over_data.hpp"

#include <QPointer>

#include "account/app_time_pulse.hpp"
#include "ai/ai_service.hpp"
#include "appmodel/app_data_model.hpp"
#include "assist/scans/weekly_review_service.hpp"
#include "data/activities/activity_rows.hpp"
#include "data/assist_rows.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "inbox/data_manager_inbox_source.hpp"
#include "inbox/inbox_screens.hpp"

namespace corvanta::desktop {

namespace {

// The application model's navigation and selection and the data manager's writes, each while it
// lives.
class TodayOverApp final : public TodayWorkspace, public TodayActivityWrites {
  public:
    // The activity rows are held weakly: this object does not keep them alive, and a write after
    // they are gone is dropped.
    TodayOverApp(DataManager* data, std::weak_ptr<ActivityRows> activities, AppDataModel* model)
        : data_(data), activities_(std::move(activities)), model_(model) {}

    void openActivity(const Activity& activity) override {
        if (model_) {
            model_->navigate(ViewState::activity(activity));
        }
    }
    void openThread(const MessageThread& thread) override {
        if (model_) {
            model_->navigate(ViewState::thread(thread));
        }
    }
    std::optional<QUuid> selectedActivityId() override {
        if (!model_) {
            return std::nullopt;
        }
        const std::optional<Activity> selected = model_->selectedActivity();
        return selected ? std::optional(selected->id) : std::nullopt;
    }
    std::optional<QString> selectedThreadId() override {
        if (!model_) {
            return std::nullopt;
        }
        // The selected thread goes through the conversation detail's resolvedThread, so the id
        // reported is that of the resolved conversation, which is also what the pinned rows are
        // matched against.
        const std::optional<MessageThread> resolved =
            model_->conversationDetail().resolvedThread(model_->selectedThread());
        return resolved ? std::optional(resolved->id) : std::nullopt;
    }
    void observeSelection(QObject* context, std::function<void()> changed) override {
        if (!model_) {
            return;
        }
        for (const auto signal :
             {&AppDataModel::viewChanged, &AppDataModel::conversationDetailChanged,
              &AppDataModel::activitySelectionChanged}) {
            // Tied to the caller's context object, so the connections end with it. The same
            // callback serves the three signals and is not told which one fired.
            QObject::connect(model_.data(), signal, context, changed);
        }
    }
    void saveActivity(const Activity& activity) override {
        if (const auto rows = activities_.lock()) {
            rows->saveActivity(activity);
        }
    }
    void completeActivity(const Activity& activity, Instant at) override {
        if (const auto rows = activities_.lock()) {
            rows->completeActivity(activity, at);
        }
    }

  private:
    QPointer<DataManager> data_;
    std::weak_ptr<ActivityRows> activities_;
    QPointer<AppDataModel> model_;
};

}  // namespace

TodayController::Environment todayEnvironmentOver(const TodayAppParts& parts) {
    QPointer<DataManager> data(parts.data);
    QPointer<WeeklyReviewService> review(parts.weeklyReview);
    TodayController::Environment env;
    env.activities = [data](LiveQuery<QList<Activity>>::Deliver deliver) {
        if (!data) {
            // The query is still answered when the data manager is gone, with an empty list, so
            // that the live query is not left waiting for a delivery.
            deliver({});
            return;
        }
        deliverWhenDone<QList<Activity>>(data->queryActivities(), std::move(deliver), {});
    };
    env.favoritedThreads =
        [data, threads = parts.threads](LiveQuery<QList<MessageThread>>::Deliver deliver) {
            // The thread rows are captured as a shared_ptr and stay alive with this closure; the
            // data manager is only observed, and once it is gone the rows are not queried.
            if (!data || !threads) {
                deliver({});
                return;
            }
            ThreadsQueryScope scope;
            scope.favoritedOnly = true;
            // At most 100 favourites are asked for.
            scope.limit = 100;
            deliverWhenDone<QList<MessageThread>>(threads->queryInboxThreads(scope, true),
                                                  std::move(deliver), {});
        };
    env.pulse = parts.pulse;
    env.deck = parts.deck;
    env.tiles = parts.tiles;
    env.refreshWeeklyReview = [review] {
        if (review) {
            // The service is also the context of the connection, so the continuation does not run
            // once the service is destroyed.
            QCoro::connect(review->refresh(), review.data(), [] {});
        }
    };
    // One object fills both roles; the two shared pointers keep it alive together.
    auto over = std::make_shared<TodayOverApp>(parts.data, parts.activities, parts.model);
    env.workspace = over;
    env.writes = over;
    // Without a data manager the pinned rows get no thread data, and TodayPinnedThreads then turns
    // their actions into no-ops.
    if (parts.data != nullptr) {
        env.threadData =
            std::make_shared<DataManagerInboxSource>(parts.data, parts.threads, parts.messages);
    }
    if (parts.messageService) {
        env.threadActions = std::make_shared<MessageServiceInboxActions>(parts.messageService);
    }
    return env;
}

namespace {

// The account holder's name, the productive hours and the model's readiness from the
// application, and the weekly review, each while it lives; no travel advice.
class TodayDigestSources final : public DigestCardReads, public DigestWeeklyReview {
  public:
    TodayDigestSources(const TodayAppParts& parts, AIService& ai)
        : assist_(parts.assist), model_(parts.model), review_(parts.weeklyReview), ai_(&ai) {}

    bool isModelReady() const override { return ai_ && ai_->isModelResident(); }
    std::optional<QString> firstName() const override {
        // The account is optional as well as the model: with nobody signed in there is no name.
        if (!model_ || !model_->account()) {
            return std::nullopt;
        }
        return model_->account()->firstName;
    }
    QFuture<std::optional<PeakProductivityWindow>> peakWindow() override {
        // Without the assist rows the future is already finished and holds no window, so the
        // caller needs no separate path.
        return assist_ ? assist_->queryProductivityRhythm()
                       : QtFuture::makeReadyFuture(std::optional<PeakProductivityWindow>());
    }
    std::optional<TravelAdvisory> travelAdvisory() const override { return std::nullopt; }
    bool ready() const override {
        // Three conditions in this order: the service lives, it has both a review and a window,
        // and that window is open. The dereference at the end relies on the checks before it.
        return review_ && review_->review().has_value() && review_->window().has_value() &&
               review_->window()->is_open;
    }
    void present() override {
        if (review_) {
            // The sheet is marked as presented before the refresh starts, so it can show without
            // waiting for the refresh to finish.
            review_->setPresented(true);
            QCoro::connect(review_->refresh(), review_.data(), [] {});
        }
    }

  private:
    std::shared_ptr<AssistRows> assist_;
    QPointer<AppDataModel> model_;
    QPointer<WeeklyReviewService> review_;
    QPointer<AIService> ai_;
};

}  // namespace

DailyDigestCardModel::Environment digestCardEnvironmentOver(
    const TodayAppParts& parts, AIService& ai, DailyDigestService& digest,
    std::function<void(const Action&)> enqueueBackground) {
    auto sources = std::make_shared<TodayDigestSources>(parts, ai);
    DailyDigestCardModel::Environment env;
    env.service = &digest;
    // The data manager is dereferenced here, so parts.data must not be null, unlike in
    // todayEnvironmentOver.
    env.loader = digestSnapshotLoaderOver(*parts.data, parts.messages);
    env.reads = sources;
    env.enqueueBackground = std::move(enqueueBackground);
    env.weeklyReview = sources;
    return env;
}

}  // namespace corvanta::desktop
