#pragma once

// The background enrichment of tracked activities: one background-lane entry per pending
// activity, each turning the activity's source conversation into a clean title, description,
// effort, due date, checklist and links with the on-device model. A generation never
// overwrites what the user changed while it ran; only activities this device set to
// `enriching` are ever released.

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "ai/ai_operations.hpp"
#include "ai/enrichment/activity_tracking.hpp"
#include "ai/enrichment/enrichment_claims.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/message_thread.hpp"
#include "records/action.hpp"
#include "records/activity_item.hpp"

namespace corvanta::desktop {

// The transcript given to the model and the readable body of the latest message.

// What recovery needs to know of one ready activity, read from storage only.
struct EnrichmentRecoveryFacts {
    bool hasSourceThread = false;
    QString latestTitle;
    QString latestBody;
    QList<ActivityItem> items;
};

// The data layer as the pipeline uses it. GUI thread, except `recoveryFacts`, which reads
// storage only and is called on a worker thread.
class EnrichmentHost {
  public:
    virtual ~EnrichmentHost() = default;
    // The published activities.
    [[nodiscard]] virtual QList<Activity> activities() const = 0;
    // Writes through the activity funnel, publishes the stored row and announces it.
    virtual void saveActivity(const Activity& activity) = 0;
    // The stored checklist.
    [[nodiscard]] virtual QList<ActivityItem> activityItems(const QUuid& activityId) = 0;
    // Replaces the whole checklist in one transaction; true when stored.
    virtual QFuture<bool> replaceChecklist(const QUuid& activityId,
                                           const QList<ActivityItem>& items) = 0;
    // The activity's source conversation and a conversation's transcript, read off the GUI
    // thread; the futures finish on another thread.
    [[nodiscard]] virtual QFuture<std::optional<MessageThread>> sourceThread(
        const Activity& activity) = 0;
    [[nodiscard]] virtual QFuture<ThreadTranscript> transcript(const MessageThread& thread) = 0;
    // Adds the conversation's links (at most 8 in all) as link resources.
    virtual void linkSourceLinks(const MessageThread& thread, const Activity& activity) = 0;
    // An open detail pane showing the activity shows the saved state.
    virtual void refreshDetail(const QUuid& activityId) = 0;
    // Level-triggered: an existing entry keeps its retry count.
    virtual void ensureBackgroundAction(const Action& action) = 0;
    [[nodiscard]] virtual EnrichmentRecoveryFacts recoveryFacts(const Activity& activity) = 0;
};

// The AI service as the pipeline uses it.
class EnrichmentModel {
  public:
    virtual ~EnrichmentModel() = default;
    // The model `downloadedModel(enrichment)` gives.
    [[nodiscard]] virtual std::optional<QString> enrichmentModelId() const = 0;
    [[nodiscard]] virtual bool isModelResident() const = 0;
    // Retries failed downloads, then starts the automatic ones.
    virtual void startDownloads() = 0;
    virtual QCoro::Task<AIResult<ExtractedActivityDetails>> generateActivityDetails(
        QString transcript) = 0;
};

class AIService;
[[nodiscard]] std::shared_ptr<EnrichmentModel> enrichmentModelOver(AIService& service);

inline constexpr int kEnrichmentPipelineVersion = 2;
inline constexpr qint64 kEnrichmentMaxRetries = 48;

class EnrichmentPipeline : public QObject {
    Q_OBJECT
  public:
    struct Environment {
        std::shared_ptr<EnrichmentHost> host;
        std::shared_ptr<EnrichmentModel> model;
        std::shared_ptr<EnrichmentClaims> claims;
        std::function<Instant()> now;
        std::function<Calendar()> calendar;
        std::function<QUuid()> newId;
        // The wait after a change of the model before a queuing pass.
        std::chrono::milliseconds modelChangeDelay{400};
    };

    explicit EnrichmentPipeline(Environment environment, QObject* parent = nullptr);

    // Releases interrupted generations of this device and queues every pending task or
    // reminder; the first pass of the launch also starts the recovery of incomplete ones.
    void enqueuePendingEnrichment();
    // The background lane's handler: true when the entry is finished, false to retry later.
    QCoro::Task<bool> runEnrichment(QUuid activityId);
    // The AI service changed: a pass follows when the enrichment model or its residency did.
    void modelStateChanged();
    // On a worker: ready activities still holding their seed or placeholder text go back to
    // pending and are queued. The first queuing pass of the launch starts it; the future ends
    // when it is done.
    QFuture<void> recoverIncompleteActivities();

    [[nodiscard]] const QSet<QUuid>& generatingActivityIds() const { return generating_; }
    // The background entry of one activity.
    [[nodiscard]] Action enrichmentAction(const QUuid& activityId, const QString& modelId) const;

  signals:
    void generatingActivityIdsChanged();

  private:
    QCoro::Task<bool> enrichActivity(Activity starting);
    [[nodiscard]] std::optional<Activity> current(const QUuid& id) const;
    void saveStatus(const Activity& activity, Activity::Status status);
    void resetToPending(const Activity& starting);
    void setGenerating(const QUuid& id, bool on);
    [[nodiscard]] Instant now() const;
    [[nodiscard]] Calendar calendar() const;

    Environment env_;
    QSet<QUuid> generating_;
    bool recoveryStarted_ = false;
    std::optional<std::pair<std::optional<QString>, bool>> lastModelState_;
    QTimer modelChangeTimer_;
};

}  // namespace corvanta::desktop
