/*
 * Feeds the digest card from two sources, the digest service's state and a day snapshot the card
 * loads for itself, and turns them into strings and maps for QML. Loads run asynchronously, and
 * each start takes a new generation number, so a result arriving after the number has moved on is
 * dropped. A published snapshot emits changed() and then asks the service whether its digest is
 * stale; if so, an action goes to the queue callback. The getters compute from the state of the
 * moment, and the view reads them again on changed().
 */
#include "today/daily_digest_card.hpp"

#include <qcoro/qcorotask.h>
#include <QFutureWatcher>
#include <QPointer>

#include "assist/assist_data_source.hpp"
#include "data/change_names.hpp"
#include "live/queued_observer.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

namespace {

// The loader is held by the coroutine itself, so a card that goes away during a load leaves
// nothing dangling.
QCoro::Task<DailyDigestContext> loadSnapshot(std::shared_ptr<DailyDigestSnapshotLoader> loader,
                                             Instant now, Calendar calendar) {
    QCoro::Task<DailyDigestContext> reading = loader->snapshot(now, std::move(calendar));
    DailyDigestContext context = co_await std::move(reading);
    co_return context;
}

}  // namespace

// The id comes from the local day alone, so calls at 00:30 and 23:59 of one day build entries with
// the same id, while the timestamps differ.
Action todayViewAction(Instant now, const Calendar& calendar) {
    Action action;
    action.id = todayViewActionId(now, calendar);
    action.actionType = ActionType::generateTodayView;
    action.entityType = QStringLiteral("digest");
    action.status = ActionStatus::queued;
    action.retries = 0;
    action.maxRetries = 3;
    action.createdAt = now;
    action.updatedAt = now;
    action.queue = QStringLiteral("background");
    return action;
}

DailyDigestCardModel::DailyDigestCardModel(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    // Filling in the shared centre here lets the observers below and the destructor use the
    // pointer without a check.
    if (env_.center == nullptr) {
        env_.center = &ChangeCenter::shared();
    }
    // Records the readiness at construction, so a later modelReadinessChanged() acts on a real
    // change and not on a model that was ready from the start.
    wasModelReady_ = isModelReady();
    if (env_.service != nullptr) {
        // Four service signals collapse into the one changed() that every property names as its
        // notifier.
        for (const auto signal :
             {&DailyDigestService::currentChanged, &DailyDigestService::isGeneratingChanged,
              &DailyDigestService::streamingSummaryChanged,
              &DailyDigestService::lastErrorChanged}) {
            connect(env_.service, signal, this, &DailyDigestCardModel::changed);
        }
    }
    // Changes may be posted on any thread: the reload hops to this one.
    for (const QString& name : {changes::messagesUpdated, changes::activitiesUpdated}) {
        observers_.append(
            observeQueued(*env_.center, name, this,
                          [this](const ChangeNotification&) { refreshDigestContext(); }));
    }
}

// The centre is used here, so it has to outlive the card.
DailyDigestCardModel::~DailyDigestCardModel() {
    for (const ChangeCenter::Token token : observers_) {
        env_.center->remove(token);
    }
}

Instant DailyDigestCardModel::now() const {
    return env_.now ? env_.now() : systemNow();
}

Calendar DailyDigestCardModel::calendar() const {
    return env_.calendar ? env_.calendar() : Calendar::current();
}

bool DailyDigestCardModel::isModelReady() const {
    return env_.reads && env_.reads->isModelReady();
}

QString DailyDigestCardModel::dateLine() const {
    return formatDate(DateText::weekdayMonthDay, now()).toUpper();
}

// The hour is read in the calendar's time zone: 08:00 UTC on a December day is hour 9 in Berlin.
// It stays 0 when the calendar has no date for the instant.
QString DailyDigestCardModel::greeting() const {
    const Calendar cal = calendar();
    const Instant t = now();
    int hour = 0;
    if (const std::optional<QDate> day = cal.date(t)) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(
            static_cast<qint64>(t.secondsSince1970 * 1000.0), cal.timeZone);
        hour = local.time().hour();
    }
    return digestGreeting(hour, env_.reads ? env_.reads->firstName() : std::nullopt);
}

// The order of the tests is the precedence. Readiness comes first, so a finished digest is hidden
// while the model is not ready.
QString DailyDigestCardModel::digestState() const {
    if (!isModelReady()) {
        return QStringLiteral("offline");
    }
    const DailyDigestService* service = env_.service;
    if (service == nullptr) {
        return QStringLiteral("empty");
    }
    // Streamed text wins over an older digest. A regeneration that has sent no text yet falls
    // through both generating tests and keeps showing the older digest.
    if (service->isGenerating() && !service->streamingSummary().isEmpty()) {
        return QStringLiteral("streaming");
    }
    if (service->isGenerating() && !service->current()) {
        return QStringLiteral("progress");
    }
    if (service->current()) {
        return QStringLiteral("digest");
    }
    return QStringLiteral("empty");
}

// The service is dereferenced below without a check because digestState() returns "streaming" or
// "digest" only after it has found a service.
QString DailyDigestCardModel::digestText() const {
    const QString state = digestState();
    if (state == QLatin1String("offline")) {
        return QStringLiteral("AI overview will appear once a model is ready.");
    }
    if (state == QLatin1String("streaming")) {
        return env_.service->streamingSummary();
    }
    if (state == QLatin1String("progress")) {
        return QStringLiteral("Putting together your morning summary…");
    }
    if (state == QLatin1String("digest")) {
        return shownSummary(*env_.service->current());
    }
    return QStringLiteral("No digest yet.");
}

// A digest is shown only while what it states holds for the card's snapshot: one written for
// an earlier snapshot ("4 unread messages" before two more came in), or kept from an earlier
// run, gives way to the snapshot's own summary until the digest is written again.
QString DailyDigestCardModel::shownSummary(const DailyDigest& digest) const {
    // Before the first load there is nothing to check the digest against, so it is shown as
    // written.
    if (!snapshotSignature_) {
        return digest.summary;
    }
    // Property reads are frequent, so the check runs again only when the summary or the snapshot's
    // signature differs from the last one checked. With "4 unread messages wait." over a snapshot
    // of 6, the new signature forces a check and the text becomes "You have 6 unread messages."
    if (checkedSummary_ != digest.summary || checkedSignature_ != *snapshotSignature_) {
        checkedSummary_ = digest.summary;
        checkedSignature_ = *snapshotSignature_;
        checkedShown_ = groundedDigest(digest.summary, digest_);
    }
    return checkedShown_;
}

QString DailyDigestCardModel::lastError() const {
    return env_.service != nullptr ? env_.service->lastErrorText() : QString();
}

// For the view's button: refresh() itself tests only that a service exists.
bool DailyDigestCardModel::canRefresh() const {
    return isModelReady() && env_.service != nullptr && !env_.service->isGenerating();
}

QVariantMap DailyDigestCardModel::travelValue() const {
    const std::optional<TravelAdvisory> advisory =
        env_.reads ? env_.reads->travelAdvisory() : std::nullopt;
    if (!advisory) {
        return {};
    }
    const Instant t = now();
    // The boundary counts as late: a leave-by time equal to now already reads "Leave now".
    const QString lead =
        advisory->leaveBy <= t
            ? QStringLiteral("Leave now")
            : QStringLiteral("Leave by %1").arg(formatDate(DateText::shortTime, advisory->leaveBy));
    // The view gets the advice as "lead" and "rest", two parts of one line, plus "tooltip".
    // Passing both values to one arg() call fills the places in a single pass, so a "%1" inside a
    // destination or event title stays as it is.
    return {
        {QStringLiteral("lead"), lead},
        {QStringLiteral("rest"),
         QStringLiteral(" · %1 min drive to %2")
             .arg(QString::number(advisory->etaMinutes), advisory->destination)},
        {QStringLiteral("tooltip"),
         QStringLiteral("%1 at %2. Travel time is estimated from your current location, "
                        "on-device.")
             .arg(advisory->eventTitle, formatDate(DateText::shortTime, advisory->eventStart))}};
}

bool DailyDigestCardModel::showsWeeklyReview() const {
    return env_.weeklyReview && env_.weeklyReview->ready();
}

// Snapshot and peak hours are those last published, but the time is read anew, so an event can
// pass from the row without a new load.
QList<GlanceItem> DailyDigestCardModel::glance() const {
    return glanceItems(digest_, peak_, now(), calendar());
}

QVariantList DailyDigestCardModel::glanceValue() const {
    QVariantList out;
    for (const GlanceItem& item : glance()) {
        out.append(QVariantMap{{QStringLiteral("key"), item.key},
                               {QStringLiteral("symbol"), item.symbol},
                               {QStringLiteral("tint"), item.tint},
                               {QStringLiteral("value"), item.value},
                               {QStringLiteral("label"), item.label},
                               {QStringLiteral("tooltip"), item.tooltip},
                               {QStringLiteral("spoken"), item.spoken}});
    }
    return out;
}

// Starts two independent loads, each with its own counter, so a message change that restarts the
// snapshot does not discard the peak hours.
void DailyDigestCardModel::appear() {
    refreshDigestContext();
    if (env_.reads) {
        const qint64 generation = ++peakGeneration_;
        auto* watcher = new QFutureWatcher<std::optional<PeakProductivityWindow>>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
            // Comes before the generation test so that an outdated watcher is freed as well.
            watcher->deleteLater();
            if (generation != peakGeneration_) {
                return;
            }
            const auto done = watcher->future();
            // A future that was cancelled or finished without a result has nothing to read, so the
            // result count is tested before result() is called.
            peak_ = done.isValid() && done.resultCount() > 0 ? done.result() : std::nullopt;
            emit changed();
        });
        // Set after the connection, so that the finish of an already completed future is not
        // missed.
        watcher->setFuture(env_.reads->peakWindow());
    }
}

// Moving both counters on makes running loads outdated. Their callbacks then return before they
// reach `loading_`, so it has to be cleared here.
void DailyDigestCardModel::disappear() {
    ++generation_;
    ++peakGeneration_;
    loading_ = false;
}

void DailyDigestCardModel::refresh() {
    if (env_.service != nullptr) {
        env_.service->regenerate(now());
    }
}

void DailyDigestCardModel::openWeeklyReview() {
    if (env_.weeklyReview) {
        env_.weeklyReview->present();
    }
}

// With two changes in a row the loads carry 1 and 2 and the counter stands at 2, so only the
// second passes the test, whichever finishes first. The card as context object keeps the callback
// from running after the card is destroyed.
void DailyDigestCardModel::refreshDigestContext() {
    const qint64 generation = ++generation_;
    if (!env_.loader) {
        return;
    }
    loading_ = true;
    QCoro::connect(loadSnapshot(env_.loader, now(), calendar()), this,
                   [this, generation](DailyDigestContext context) {
                       // Only the last load started publishes.
                       if (generation != generation_) {
                           return;
                       }
                       loading_ = false;
                       // Snapshot and signature are replaced together before changed(), because
                       // the views read the text during that signal and shownSummary() relies on
                       // the two matching.
                       digest_ = std::move(context);
                       snapshotSignature_ = digest_.signature();
                       emit changed();
                       scheduleBackgroundDigestIfNeeded();
                   });
}

// Only the step from not ready to ready asks for a digest. changed() goes out on each call, since
// digestState() depends on readiness.
void DailyDigestCardModel::modelReadinessChanged() {
    const bool ready = isModelReady();
    const bool becameReady = ready && !wasModelReady_;
    wasModelReady_ = ready;
    emit changed();
    if (becameReady) {
        scheduleBackgroundDigestIfNeeded();
    }
}

void DailyDigestCardModel::scheduleBackgroundDigestIfNeeded() {
    if (!isModelReady() || env_.service == nullptr || !env_.enqueueBackground) {
        return;
    }
    // One instant and one calendar serve both the staleness test and the action's id, so the two
    // agree on the day even around midnight.
    const Instant t = now();
    const Calendar cal = calendar();
    if (!env_.service->needsRegeneration(digest_.signature(), t, cal)) {
        return;
    }
    // Nothing here remembers an earlier entry: while the digest stays stale, each call that day
    // hands over an action with the same id.
    env_.enqueueBackground(todayViewAction(t, cal));
}

}  // namespace corvanta::desktop

#include "moc_daily_digest_card.cpp"
