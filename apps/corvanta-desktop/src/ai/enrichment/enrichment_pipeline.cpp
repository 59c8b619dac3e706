/*
 * Takes activities from pending through enriching to ready by generating their details from the
 * source thread. modelStateChanged starts a delayed enqueuePendingEnrichment, which resets
 * interrupted rows and queues an action for each pending one that is not an event. runEnrichment
 * receives an activity id, checks that the row still waits and lets enrichActivity generate, merge
 * and save. The generating_ set keeps a row from running twice at once in this pipeline, while the
 * optional claims let a later process find runs that were cut off. The host and model in env_ are
 * used unchecked and must be set.
 */
#include "ai/enrichment/enrichment_pipeline.hpp"

#include <qcoro/qcorofuture.h>
#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "ai/ai_service.hpp"
#include "ai/enrichment/enrichment_merge.hpp"
#include "ai/enrichment/enrichment_validation.hpp"
#include "data/deliver_when_done.hpp"

namespace corvanta::desktop {

namespace {

Q_LOGGING_CATEGORY(lcEnrichment, "corvanta.enrichment")

QString idText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// An enriching row still counts, so an entry whose earlier run was cut off can run again. A row in
// progress is kept out separately, by the generating_ test in runEnrichment.
bool awaitsEnrichment(const Activity& activity) {
    return activity.status == Activity::Status::enriching ||
           (activity.status == Activity::Status::pending &&
            activity.type != Activity::ActivityType::event);
}

// Adapts AIService to the model interface without owning it. The QPointer turns null when the
// service is destroyed, and each method tests it: there is then no model id, no resident model and
// no download, and generation fails with modelNotLoaded.
class AIServiceEnrichmentModel final : public EnrichmentModel {
  public:
    explicit AIServiceEnrichmentModel(AIService& service) : service_(&service) {}
    std::optional<QString> enrichmentModelId() const override {
        if (!service_) {
            return std::nullopt;
        }
        const auto model = service_->downloadedModel(AIModelMode::enrichment);
        return model ? std::optional<QString>(model->id) : std::nullopt;
    }
    bool isModelResident() const override { return service_ && service_->isModelResident(); }
    void startDownloads() override {
        if (service_) {
            service_->retryFailedDownloads();
            service_->autoDownloadModels();
        }
    }
    QCoro::Task<AIResult<ExtractedActivityDetails>> generateActivityDetails(
        QString transcript) override {
        QPointer<AIService> service = service_;
        if (!service) {
            co_return std::unexpected(
                AIOperationError{AIServiceError::make(AIServiceErrorKind::modelNotLoaded)});
        }
        QCoro::Task<AIResult<ExtractedActivityDetails>> running =
            service->generateActivityDetails(std::move(transcript));
        co_return co_await std::move(running);
    }

  private:
    QPointer<AIService> service_;
};

}  // namespace

std::shared_ptr<EnrichmentModel> enrichmentModelOver(AIService& service) {
    return std::make_shared<AIServiceEnrichmentModel>(service);
}

EnrichmentPipeline::EnrichmentPipeline(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    if (!env_.newId) {
        env_.newId = [] { return QUuid::createUuid(); };
    }
    // Starting a running QTimer restarts it, so several model changes within the interval end in
    // one pass, counted from the last change.
    modelChangeTimer_.setSingleShot(true);
    modelChangeTimer_.setInterval(env_.modelChangeDelay);
    connect(&modelChangeTimer_, &QTimer::timeout, this,
            &EnrichmentPipeline::enqueuePendingEnrichment);
}

Instant EnrichmentPipeline::now() const {
    if (env_.now) {
        return env_.now();
    }
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

Calendar EnrichmentPipeline::calendar() const {
    return env_.calendar ? env_.calendar() : Calendar::current();
}

// Returns a copy, so code that has been suspended must call this again to see later edits. An
// empty result means the host no longer lists the activity.
std::optional<Activity> EnrichmentPipeline::current(const QUuid& id) const {
    for (const Activity& activity : env_.host->activities()) {
        if (activity.id == id) {
            return activity;
        }
    }
    return std::nullopt;
}

void EnrichmentPipeline::setGenerating(const QUuid& id, bool on) {
    const bool changed = on ? !generating_.contains(id) : generating_.contains(id);
    if (on) {
        generating_.insert(id);
    } else {
        generating_.remove(id);
    }
    // Emitted only when membership really changed, and after the set was updated, so a connected
    // slot reads the new state.
    if (changed) {
        emit generatingActivityIdsChanged();
    }
}

// The host is handed the whole activity, not just the status, so a stale argument would carry old
// field values along with it.
void EnrichmentPipeline::saveStatus(const Activity& activity, Activity::Status status) {
    Activity copy = activity;
    copy.status = status;
    env_.host->saveActivity(copy);
}

// The activity id doubles as the action id, so repeated passes over one pending activity build
// actions with the same id. The model id and pipeline version are recorded in the payload as of
// queuing; runEnrichment itself is given only the activity id.
Action EnrichmentPipeline::enrichmentAction(const QUuid& activityId, const QString& modelId) const {
    Action action;
    action.id = activityId;
    action.actionType = ActionType::enrichActivity;
    action.entityType = QStringLiteral("activity");
    action.entityId = activityId;
    action.payload = {
        {QStringLiteral("model_id"), AnyCodable(QJsonValue(modelId))},
        {QStringLiteral("pipeline_version"), AnyCodable(QJsonValue(kEnrichmentPipelineVersion))}};
    action.status = ActionStatus::queued;
    action.retries = 0;
    action.maxRetries = kEnrichmentMaxRetries;
    action.createdAt = now();
    action.updatedAt = action.createdAt;
    action.queue = QStringLiteral("background");
    return action;
}

void EnrichmentPipeline::modelStateChanged() {
    // Download progress and other changes of the service leave this key alone.
    const std::pair<std::optional<QString>, bool> state{env_.model->enrichmentModelId(),
                                                        env_.model->isModelResident()};
    // The new state is stored before the timer starts, so a repeated report of the same state
    // neither starts the timer nor extends a running delay.
    if (lastModelState_ == state) {
        return;
    }
    lastModelState_ = state;
    modelChangeTimer_.start();
}

void EnrichmentPipeline::enqueuePendingEnrichment() {
    if (!recoveryStarted_) {
        // Set before the call because the recovery ends in another pass through this function,
        // which must not start a second scan.
        recoveryStarted_ = true;
        // What it finds is queued by a pass of its own when it is done.
        (void)recoverIncompleteActivities();
    }
    // Interrupted generations of this device (a quit or crash mid-run) go back to pending;
    // an `enriching` row this device never claimed belongs to another device's run.
    if (env_.claims) {
        // The list returned is separate from the host's activities and the claims, so saving and
        // releasing inside the loop do not disturb the iteration. Rows in generating_ are left
        // out, which keeps a pass during a run from resetting it.
        for (const Activity& activity :
             interruptedEnrichments(env_.host->activities(), generating_, *env_.claims)) {
            saveStatus(activity, Activity::Status::pending);
            env_.claims->release(activity.id);
        }
    }
    // Without a model nothing is queued and the rows stay pending. Once a download yields a model
    // id, modelStateChanged sees a different state and brings about a new pass.
    const std::optional<QString> modelId = env_.model->enrichmentModelId();
    if (!modelId) {
        env_.model->startDownloads();
        return;
    }
    QList<QUuid> pending;
    for (const Activity& activity : env_.host->activities()) {
        if (activity.status == Activity::Status::pending &&
            activity.type != Activity::ActivityType::event) {
            pending.append(activity.id);
        }
    }
    if (pending.isEmpty()) {
        return;
    }
    qCInfo(lcEnrichment).noquote()
        << QStringLiteral("[Enrichment] enqueuing %1 activity(ies) onto the background lane")
               .arg(pending.size());
    for (const QUuid& id : pending) {
        env_.host->ensureBackgroundAction(enrichmentAction(id, *modelId));
    }
}

// Looks for ready activities whose content is still the unenriched seed or placeholder text and
// sets them back to pending. The worker only reads and collects ids; status changes are made in
// the continuation. With no ready activity the returned future is already finished.
QFuture<void> EnrichmentPipeline::recoverIncompleteActivities() {
    QList<Activity> ready;
    for (const Activity& activity : env_.host->activities()) {
        if (activity.status == Activity::Status::ready) {
            ready.append(activity);
        }
    }
    if (ready.isEmpty()) {
        return QtFuture::makeReadyFuture();
    }
    // The storage reads of every ready activity happen on a worker, not on the GUI thread.
    std::shared_ptr<EnrichmentHost> host = env_.host;
    // The lambda holds the shared host and its own copy of the list, so the worker never touches
    // the pipeline, which may be destroyed before the reads end.
    QFuture<QList<QUuid>> found = QtConcurrent::run([host, ready] {
        QList<QUuid> incomplete;
        for (const Activity& activity : ready) {
            const EnrichmentRecoveryFacts facts = host->recoveryFacts(activity);
            // enrichActivity generates from the source thread, so without one a return to pending
            // would lead only to failed attempts.
            if (!facts.hasSourceThread) {
                continue;
            }
            if (isUnenrichedSeed(activity, facts.latestTitle, facts.latestBody,
                                 !facts.items.isEmpty()) ||
                hasPlaceholderContent(activity, facts.items)) {
                incomplete.append(activity.id);
            }
        }
        return incomplete;
    });
    QPointer<EnrichmentPipeline> self(this);
    return thenOn(this, found, [self](const QList<QUuid>& incomplete) {
        if (!self) {
            return;
        }
        int count = 0;
        for (const QUuid& id : incomplete) {
            // Only when still ready: the user may have changed it meanwhile.
            const auto activity = self->current(id);
            if (activity && activity->status == Activity::Status::ready) {
                self->saveStatus(*activity, Activity::Status::pending);
                ++count;
            }
        }
        if (count > 0) {
            qCInfo(lcEnrichment).noquote()
                << QStringLiteral("[Enrichment] recovered %1 incomplete activity(ies)").arg(count);
            self->enqueuePendingEnrichment();
        }
    });
}

// The result tells the caller whether the queue entry is finished: true for done or nothing left
// to do, false for an attempt to be repeated. A missing activity, one that no longer waits and one
// already being generated all give true, since a retry would gain nothing.
QCoro::Task<bool> EnrichmentPipeline::runEnrichment(QUuid activityId) {
    const auto activity = current(activityId);
    if (!activity) {
        qCInfo(lcEnrichment).noquote() << "[Enrichment] activity " + idText(activityId) +
                                              " gone before enrichment; dropping queue entry";
        co_return true;
    }
    if (!awaitsEnrichment(*activity) || generating_.contains(activityId)) {
        qCInfo(lcEnrichment).noquote() << "[Enrichment] activity " + idText(activityId) +
                                              " no longer awaits enrichment; dropping queue entry";
        co_return true;
    }
    QCoro::Task<bool> running = enrichActivity(*activity);
    co_return co_await std::move(running);
}

// Shared exit of the failed attempts. The row is read again, so edits made during the run survive,
// and only a row still enriching goes back to pending; if the user completed it meanwhile, that
// stays. The generating mark must go in every case, or runEnrichment would drop each later entry
// for this id.
void EnrichmentPipeline::resetToPending(const Activity& starting) {
    const Activity now = current(starting.id).value_or(starting);
    if (now.status == Activity::Status::enriching) {
        saveStatus(now, Activity::Status::pending);
        env_.host->refreshDetail(now.id);
    }
    if (env_.claims) {
        env_.claims->release(starting.id);
    }
    setGenerating(starting.id, false);
}

// Taken by value, so the snapshot lives in the coroutine's frame across every suspension; the
// merge later compares the current row with it to find the user's edits.
QCoro::Task<bool> EnrichmentPipeline::enrichActivity(Activity starting) {
    const QUuid id = starting.id;
    const QString name = idText(id);
    // The mark and the claim come before the enriching status is saved. If the process ended after
    // saving but before claiming, the row would stay enriching and interruptedEnrichments would
    // not recognise it as this device's.
    setGenerating(id, true);
    if (env_.claims) {
        env_.claims->claim(id);
    }
    Activity enriching = starting;
    enriching.status = Activity::Status::enriching;
    env_.host->saveActivity(enriching);
    qCInfo(lcEnrichment).noquote() << "[Enrichment] enriching activity " + name;
    env_.host->refreshDetail(id);

    QPointer<EnrichmentPipeline> self(this);
    const std::optional<MessageThread> thread = co_await env_.host->sourceThread(starting);
    // The pipeline may be destroyed while a call is pending, so self is tested after each co_await
    // before any member is used. This exit resets nothing: a claim already written stays, and a
    // later process can recover the row by it.
    if (!self) {
        co_return false;
    }
    if (!thread) {
        qCInfo(lcEnrichment).noquote()
            << "[Enrichment] source thread unavailable for " + name + "; retrying";
        resetToPending(starting);
        co_return false;
    }
    // The model may have been unloaded since the action was queued, so residency is tested before
    // a transcript is built for it.
    if (!env_.model->isModelResident()) {
        qCInfo(lcEnrichment).noquote()
            << "[Enrichment] model unavailable for " + name + "; retrying";
        resetToPending(starting);
        co_return false;
    }
    const ThreadTranscript transcript = co_await env_.host->transcript(*thread);
    if (!self) {
        co_return false;
    }
    QCoro::Task<AIResult<ExtractedActivityDetails>> generating =
        env_.model->generateActivityDetails(transcript.transcript);
    const AIResult<ExtractedActivityDetails> details = co_await std::move(generating);
    if (!self) {
        co_return false;
    }
    if (!details) {
        qCWarning(lcEnrichment).noquote() << "[Enrichment] AI generation failed for " + name +
                                                 ": " + details.error().description() +
                                                 "; retrying";
        resetToPending(starting);
        co_return false;
    }
    std::optional<QDateTime> due;
    if (details->dueDate) {
        due = QDateTime::fromMSecsSinceEpoch(
            static_cast<qint64>(details->dueDate->secondsSince1970 * 1000.0), Qt::UTC);
    }
    // Clamped before the narrowing to int, so a huge estimate cannot wrap into an unrelated
    // number: 5,000,000,000 becomes 100000 and -7 becomes -1.
    const auto validated = ValidatedActivityEnrichment::validating(
        details->title, details->description, details->items,
        static_cast<int>(std::clamp<qint64>(details->estimatedMinutes, -1, 100000)), due);
    if (!validated) {
        qCInfo(lcEnrichment).noquote()
            << "[Enrichment] model returned incomplete details for " + name + "; retrying";
        resetToPending(starting);
        co_return false;
    }

    // The result over the current version; a status the user set meanwhile stays.
    const auto mergedInto = [&](const Activity& latest) {
        Activity out = mergeEnrichment(*validated, latest, starting, now(), calendar());
        if (out.status == Activity::Status::enriching || out.status == Activity::Status::pending) {
            out.status = Activity::Status::ready;
        }
        return out;
    };
    const Activity latest = current(id).value_or(enriching);
    Activity merged = mergedInto(latest);
    // The checklist first, in one transaction: when it cannot be stored, nothing of this
    // generation is.
    const QList<ActivityItem> stored = env_.host->activityItems(id);
    // Given the snapshot and not merged, because merged may already carry the generated title,
    // which would hide a placeholder title from the check.
    const auto checklist =
        generatedChecklist(starting, stored, validated->items, now(), env_.newId);
    // With no checklist to write there is no suspension here, so the first merge is still up to
    // date and is saved as it is.
    if (checklist) {
        QFuture<bool> writing = env_.host->replaceChecklist(id, *checklist);
        const bool written = co_await std::move(writing);
        if (!self) {
            co_return false;
        }
        if (!written) {
            qCWarning(lcEnrichment).noquote()
                << "[Enrichment] checklist persistence failed for " + name + "; retrying";
            resetToPending(starting);
            co_return false;
        }
        // The user may have changed the activity while the checklist was written.
        merged = mergedInto(current(id).value_or(latest));
    }
    env_.host->saveActivity(merged);
    env_.host->linkSourceLinks(*thread, merged);
    env_.host->refreshDetail(id);
    qCInfo(lcEnrichment).noquote()
        << "[Enrichment] committed generated details for activity " + name;
    // Released only after the ready row went to the host. Released earlier, a process ending in
    // between would leave an enriching row without a claim. The generating mark goes last, so a
    // pass or queue entry arriving before then leaves the row alone.
    if (env_.claims) {
        env_.claims->release(id);
    }
    setGenerating(id, false);
    co_return true;
}

}  // namespace corvanta::desktop

#include "moc_enrichment_pipeline.cpp"
