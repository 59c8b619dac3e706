/*
 * Runs match passes that trim the cached suggestions to the sources still open to connect, scan
 * stored messages against the delivered rules, post the matches in batches and refresh the
 * suggestions from the cloud. Change notifications and a repeating timer ask for passes through a
 * debounce, and one pass runs at a time. Storage work goes through the environment's database
 * runner, whose results come back through shared state that both sides own. Starting, stopping,
 * switching the setting and dismissing each raise a generation number; a pass remembers the number
 * it began with and gives up at its next fence check once that has moved.
 */
#include "assist/scans/match_scan_service.hpp"

#include <QDateTime>
#include <QDebug>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <algorithm>

#include <qcoro/qcorofuture.h>

#include "corvanta/connection_suggestions.hpp"
#include "live/queued_observer.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

namespace {

// The first pass runs 5 s after start, and a request waits 2 s for others to join it. The periodic
// request comes every 1,800,000 ms, which is 30 minutes.
constexpr std::chrono::milliseconds kFirstPassDelay{5'000};
constexpr std::chrono::milliseconds kDebounce{2'000};
constexpr std::chrono::milliseconds kPeriodicRequest{1'800'000};
// Seconds, unlike the millisecond constants above, because it is added to secondsSince1970.
constexpr double kConnectHold = 600;

// Not among the names observed in start, so a pass can post it without asking for another pass.
// The messages name below is observed.
const QString kSuggestionsUpdated = QStringLiteral("ConnectSuggestionsUpdated");
const QString kMessagesUpdated = QStringLiteral("data.messages.updated");

// Compared with lower-cased slugs, so entries must be lower case.
const QSet<QString>& unsuggestedSlugs() {
    static const QSet<QString> slugs{QStringLiteral("apple"), QStringLiteral("fastmail")};
    return slugs;
}

QString storageText(const core::CoreStorageError& error) {
    return QString::fromStdString(error.display());
}

}  // namespace

// Fills in the scheduler, clock and day comparison when the caller left them out. The database
// runner and the cloud get no default and are called without a check, so a caller that runs passes
// must supply both.
MatchScanService::MatchScanService(ScanCatalogue& catalogue, Environment environment,
                                   QObject* parent)
    : QObject(parent), catalogue_(catalogue), env_(std::move(environment)) {
    if (!env_.schedule) {
        env_.schedule = qtimerScheduler(this);
    }
    if (!env_.now) {
        env_.now = systemNow;
    }
    if (!env_.sameDay) {
        // Compares calendar dates in local time rather than elapsed time: 23:59 and 00:01 the next
        // morning are different days, while 00:01 and 23:59 of one date are the same.
        env_.sameDay = [](Instant a, Instant b) {
            const auto day = [](Instant i) {
                return QDateTime::fromMSecsSinceEpoch(
                           static_cast<qint64>(i.secondsSince1970 * 1000))
                    .date();
            };
            return day(a) == day(b);
        };
    }
    // Written only when the key is absent, so a user's earlier choice to switch this off survives
    // a restart.
    if (!settings().contains(QLatin1String(kEnabledKey))) {
        settings().setValue(QLatin1String(kEnabledKey), true);
    }
}

// Unregisters the observers and cancels the timers. The change centre is held as a plain pointer
// and used here, so it must outlive the service.
MatchScanService::~MatchScanService() {
    stop();
}

// Creates the default QSettings on first use and keeps it in the environment, hence the const_cast
// in a const method.
QSettings& MatchScanService::settings() const {
    if (!env_.settings) {
        const_cast<MatchScanService*>(this)->env_.settings = std::make_shared<QSettings>();
    }
    return *env_.settings;
}

void MatchScanService::log(const QString& line) const {
    if (env_.log) {
        env_.log(line);
    } else {
        qWarning().noquote() << line;
    }
}

bool MatchScanService::isEnabled() const {
    const QVariant v = settings().value(QLatin1String(kEnabledKey));
    if (!v.isValid()) {
        return true;
    }
    // Settings files read booleans back as text.
    if (v.typeId() == QMetaType::QString) {
        // Only the exact text "true" counts as on; any other text, such as "1", reads as off.
        return v.toString() == QStringLiteral("true");
    }
    return v.toBool();
}

void MatchScanService::post(const QString& name) {
    if (env_.changes != nullptr) {
        env_.changes->post({name, {}, {}});
    }
}

// Does nothing when already started, so observers are not registered twice. The first pass skips
// the debounce and the enabled check of requestPass; with the setting off, it clears the cache.
void MatchScanService::start() {
    if (started_) {
        return;
    }
    started_ = true;
    ++generation_;
    if (env_.changes != nullptr) {
        for (const QString& name : {kMessagesUpdated, QStringLiteral("data.sources.updated"),
                                    QStringLiteral("data.connections.updated")}) {
            // Observers run under the centre's lock: the request is handed to the GUI thread.
            observers_.append(observeQueued(*env_.changes, name, this,
                                            [this](const ChangeNotification&) { requestPass(); }));
        }
    }
    armTimer();
    const quint64 generation = generation_;
    // The callback holds a QPointer and the generation, so it does nothing once the service is
    // gone, stopped or switched in the meantime.
    cancelFirst_ = env_.schedule(kFirstPassDelay, [self = QPointer(this), generation] {
        if (!self || self->generation_ != generation) {
            return;
        }
        self->cancelFirst_ = {};
        // QCoro tasks start at once and keep running when the Task object is dropped, so the pass
        // goes on after this callback returns.
        QCoro::Task<> pass = self->runPass();
        (void)pass;
    });
}

// Each shot is single, so the callback arms the next one itself. It does so even while the setting
// is off, when requestPass returns early; the timer therefore still works after the setting is
// switched back on.
void MatchScanService::armTimer() {
    cancelTimer_ = env_.schedule(kPeriodicRequest, [self = QPointer(this)] {
        if (!self || !self->started_) {
            return;
        }
        self->armTimer();
        self->requestPass();
    });
}

void MatchScanService::cancelScheduled() {
    if (cancelScheduled_) {
        // Emptied before the call, so passScheduled already reports false while the cancel
        // function runs.
        std::exchange(cancelScheduled_, {})();
    }
}

// Does not interrupt a running pass: raising the generation makes it end at its next fence check,
// and passRunning_ stays true until then.
void MatchScanService::stop() {
    ++generation_;
    started_ = false;
    cancelScheduled();
    passRequested_ = false;
    if (env_.changes != nullptr) {
        for (const ChangeCenter::Token token : std::exchange(observers_, {})) {
            env_.changes->remove(token);
        }
    }
    for (std::function<void()>* cancel : {&cancelTimer_, &cancelFirst_}) {
        if (*cancel) {
            std::exchange(*cancel, {})();
        }
    }
}

// The new value is stored before anything else, since requestPass and the fence both read it.
// Raising the generation ends a pass begun under the old setting; if one is still running when the
// setting is turned on, the request is remembered and taken up when that pass finishes.
void MatchScanService::setEnabled(bool enabled) {
    settings().setValue(QLatin1String(kEnabledKey), enabled);
    ++generation_;
    cancelScheduled();
    passRequested_ = false;
    if (enabled) {
        requestPass();
    } else {
        QCoro::Task<> clearing = clearCache();
        (void)clearing;
    }
}

// Each request restarts the 2 s wait: requests at 0 s and 1.5 s give one pass at 3.5 s. During a
// pass only the flag is set, and runPass asks again at its end.
void MatchScanService::requestPass() {
    if (!isEnabled()) {
        return;
    }
    passRequested_ = true;
    if (passRunning_) {
        return;
    }
    cancelScheduled();
    const quint64 generation = generation_;
    cancelScheduled_ = env_.schedule(kDebounce, [self = QPointer(this), generation] {
        if (!self || self->generation_ != generation) {
            return;
        }
        self->cancelScheduled_ = {};
        self->passRequested_ = false;
        QCoro::Task<> pass = self->runPass();
        (void)pass;
    });
}

// Reads members, so callers must first know that the service still exists after an await.
bool MatchScanService::fenceHolds(quint64 generation) const {
    return generation == generation_ && isEnabled();
}

// Slugs are lower-cased on both sides, so a connection to "Slack" rules out the source "slack".
// The catalogue's order is kept.
QList<Source> MatchScanService::offerableSources(const QList<Source>& sources,
                                                 const QList<Connection>& connections) {
    QSet<QString> connected;
    for (const Connection& c : connections) {
        connected.insert(c.source.slug.toLower());
    }
    QList<Source> out;
    for (const Source& s : sources) {
        const QString slug = s.slug.toLower();
        if (s.hasAuthenticationCapability() && !Source::excludedSlugs().contains(slug) &&
            !unsuggestedSlugs().contains(slug) && !connected.contains(slug)) {
            out.append(s);
        }
    }
    return out;
}

// The failure text travels in shared state because the block runs on another queue. Nothing after
// the await touches the service, so it may be destroyed meanwhile; the write must likewise capture
// values and not the service.
QCoro::Task<MatchScanService::Step> MatchScanService::onDatabase(
    std::function<std::optional<QString>()> write) {
    auto failure = std::make_shared<std::optional<QString>>();
    const QFuture<void> ran =
        env_.database([failure, write = std::move(write)] { *failure = write(); });
    co_await ran;
    if (*failure) {
        co_return std::unexpected(**failure);
    }
    co_return Step{};
}

QCoro::Task<> MatchScanService::runPass() {
    // A second caller returns immediately without waiting for the running pass; its request is
    // served by a later one.
    if (passRunning_) {
        passRequested_ = true;
        co_return;
    }
    passRunning_ = true;
    passRequested_ = false;
    const QPointer self(this);
    const Storage storage = env_.core ? env_.core() : nullptr;
    const QList<Source> sources = catalogue_.sources();
    if (!isEnabled()) {
        QCoro::Task<> clearing = clearCache();
        co_await std::move(clearing);
    } else if (storage && !sources.isEmpty()) {
        const quint64 generation = generation_;
        const QList<Source> offerable = offerableSources(sources, catalogue_.connections());
        std::vector<core::DetectionRuleInput> rules;
        int malformed = 0;
        for (const Source& s : offerable) {
            DeliveredRules delivered = deliveredDetectionRules(s);
            malformed += delivered.malformed;
            std::move(delivered.rules.begin(), delivered.rules.end(), std::back_inserter(rules));
        }
        if (malformed > 0) {
            log(QStringLiteral("[MatchScanService] ignored %1 malformed delivered rule(s)")
                    .arg(malformed));
        }
        QCoro::Task<Step> body = passBody(storage, generation, offerable, std::move(rules));
        const Step done = co_await std::move(body);
        if (!self) {
            co_return;
        }
        if (!done) {
            log(QStringLiteral("[MatchScanService] pass failed: ") + done.error());
        }
    }
    if (!self) {
        co_return;
    }
    // Reached after success, failure and a broken fence alike, so an abandoned pass does not block
    // later ones. Requests that arrived meanwhile go through the debounce again.
    passRunning_ = false;
    if (passRequested_ && isEnabled()) {
        requestPass();
    }
}

QCoro::Task<MatchScanService::Step> MatchScanService::passBody(
    Storage storage, quint64 generation, QList<Source> offerable,
    std::vector<core::DetectionRuleInput> rules) {
    const QPointer self(this);
    std::vector<std::string> allowed;
    for (const Source& s : offerable) {
        allowed.push_back(s.slug.toLower().toStdString());
    }
    // Trimming comes first, so suggestions for sources that are now connected go away even if the
    // scan or the cloud fails later.
    QCoro::Task<Step> retaining = onDatabase([storage, allowed]() -> std::optional<QString> {
        const auto done = core::retain_connect_suggestions(*storage, allowed);
        return done ? std::nullopt : std::optional(storageText(done.error()));
    });
    const Step retained = co_await std::move(retaining);
    if (!retained) {
        co_return retained;
    }
    if (!self || !fenceHolds(generation)) {
        co_return Step{};
    }
    post(kSuggestionsUpdated);

    // Without rules only the scan and the posts are skipped; the suggestions are still refreshed.
    if (!rules.empty()) {
        auto scanned = std::make_shared<std::expected<core::ConnectScanResult, QString>>();
        const QFuture<void> scanning = env_.database([scanned, storage, rules] {
            auto result = core::scan_connect_matches(*storage, rules, 0, kScanLimit);
            if (result) {
                *scanned = std::move(*result);
            } else {
                *scanned = std::unexpected(storageText(result.error()));
            }
        });
        co_await scanning;
        if (!*scanned) {
            co_return std::unexpected(scanned->error());
        }
        if (!self || !fenceHolds(generation)) {
            co_return Step{};
        }
        if ((*scanned)->invalid_rule_count > 0) {
            log(QStringLiteral("[MatchScanService] ignored %1 invalid detection rule(s)")
                    .arg((*scanned)->invalid_rule_count));
        }
        const std::vector<core::ConnectMatchToPost>& matches = (*scanned)->matches_to_post;
        // 500 matches make two posts, of 400 and 100. The fence is checked before each, so
        // switching the setting off stops further evidence from being sent.
        for (std::size_t from = 0; from < matches.size(); from += kBatchSize) {
            if (!fenceHolds(generation)) {
                co_return Step{};
            }
            ConnectMatchBatch batch;
            std::vector<std::string> keys;
            const std::size_t to = std::min(matches.size(), from + kBatchSize);
            for (std::size_t i = from; i < to; ++i) {
                const core::ConnectMatchToPost& m = matches[i];
                batch.matches.append({QString::fromStdString(m.source_slug), m.rule_index,
                                      m.confidence, Instant{m.occurred_at},
                                      QString::fromStdString(m.dedup_key)});
                keys.push_back(m.dedup_key);
            }
            QCoro::Task<Step> posting = env_.cloud->postMatches(std::move(batch));
            const Step posted = co_await std::move(posting);
            if (!self) {
                co_return Step{};
            }
            // A failed post ends the pass before the refresh. Batches already marked stay marked.
            if (!posted) {
                co_return posted;
            }
            if (!fenceHolds(generation)) {
                co_return Step{};
            }
            // Keys are marked only after the cloud has accepted their batch; marking first would
            // lose the evidence if the post failed.
            QCoro::Task<Step> marking = onDatabase([storage, keys]() -> std::optional<QString> {
                const auto done = core::mark_connect_matches_posted(*storage, keys);
                return done ? std::nullopt : std::optional(storageText(done.error()));
            });
            const Step marked = co_await std::move(marking);
            if (!marked) {
                co_return marked;
            }
            if (!self) {
                co_return Step{};
            }
        }
        if (!fenceHolds(generation)) {
            co_return Step{};
        }
    }
    QCoro::Task<Step> refreshing = refreshSuggestions(storage, generation, offerable);
    co_return co_await std::move(refreshing);
}

QCoro::Task<MatchScanService::Step> MatchScanService::refreshSuggestions(Storage storage,
                                                                         quint64 generation,
                                                                         QList<Source> offerable) {
    const QPointer self(this);
    auto polled = std::make_shared<std::expected<std::optional<double>, QString>>();
    const QFuture<void> reading = env_.database([polled, storage] {
        auto at = core::connect_suggestions_last_polled_at(*storage);
        if (at) {
            *polled = *at;
        } else {
            *polled = std::unexpected(storageText(at.error()));
        }
    });
    co_await reading;
    if (!*polled) {
        co_return std::unexpected(polled->error());
    }
    if (!self) {
        co_return Step{};
    }
    // The first two stars reach the optional inside the expected, the third the time itself. An
    // empty optional means no earlier poll, so the fetch goes ahead.
    if (**polled && env_.sameDay(Instant{***polled}, env_.now())) {
        co_return Step{};
    }
    QCoro::Task<std::expected<QList<SuggestedIntegrationResponse>, QString>> fetching =
        env_.cloud->fetchSuggestions();
    const auto fetched = co_await std::move(fetching);
    if (!self) {
        co_return Step{};
    }
    if (!fetched) {
        co_return std::unexpected(fetched.error());
    }
    // Discards an answer that was overtaken by a dismissal or a switched setting, before it can
    // reach the cache.
    if (!fenceHolds(generation)) {
        co_return Step{};
    }
    QSet<QString> offered;
    for (const Source& s : offerable) {
        offered.insert(s.slug.toLower());
    }
    std::vector<core::ConnectSuggestionInput> inputs;
    for (const SuggestedIntegrationResponse& s : *fetched) {
        // The cloud may name sources that are connected or hidden here; only those offerable when
        // the pass began are cached.
        if (!offered.contains(s.sourceSlug.toLower())) {
            continue;
        }
        core::ConnectSuggestionInput in;
        in.source_slug = s.sourceSlug.toStdString();
        in.source_name = s.sourceName.toStdString();
        in.score = s.score;
        // Clamped before narrowing so the count cannot wrap: -3 becomes 0 and 5,000,000,000
        // becomes 4,294,967,295.
        in.match_count = static_cast<std::uint32_t>(
            std::clamp<qint64>(s.matchCount, 0, std::numeric_limits<std::uint32_t>::max()));
        in.last_seen_at = s.lastSeenAt.secondsSince1970;
        in.status = "open";
        inputs.push_back(std::move(in));
    }
    const double cachedAt = env_.now().secondsSince1970;
    QCoro::Task<Step> caching = onDatabase([storage, inputs, cachedAt]() -> std::optional<QString> {
        const auto done = core::cache_connect_suggestions(*storage, inputs, cachedAt);
        return done ? std::nullopt : std::optional(storageText(done.error()));
    });
    const Step cached = co_await std::move(caching);
    if (!cached) {
        co_return cached;
    }
    if (self) {
        post(kSuggestionsUpdated);
    }
    co_return Step{};
}

// Does not look at the setting or the generation. Listeners are told only after the clear
// succeeded; a failure is just logged.
QCoro::Task<> MatchScanService::clearCache() {
    const Storage storage = env_.core ? env_.core() : nullptr;
    if (!storage) {
        co_return;
    }
    const QPointer self(this);
    QCoro::Task<Step> clearing = onDatabase([storage]() -> std::optional<QString> {
        const auto done = core::clear_connect_suggestions(*storage);
        return done ? std::nullopt : std::optional(storageText(done.error()));
    });
    const Step cleared = co_await std::move(clearing);
    if (!self) {
        co_return;
    }
    if (cleared) {
        post(kSuggestionsUpdated);
    } else {
        log(QStringLiteral("[MatchScanService] cache clear failed: ") + cleared.error());
    }
}

// Without storage this reports success and writes nothing, so callers that notify check for
// storage themselves.
QCoro::Task<MatchScanService::Step> MatchScanService::setState(QString slug, QString status,
                                                               std::optional<double> snoozeUntil) {
    const Storage storage = env_.core ? env_.core() : nullptr;
    if (!storage) {
        co_return Step{};
    }
    QCoro::Task<Step> writing = onDatabase([storage, slug = slug.toStdString(),
                                            status = status.toStdString(),
                                            snoozeUntil]() -> std::optional<QString> {
        const auto done = core::set_connect_suggestion_state(*storage, slug, status, snoozeUntil);
        return done ? std::nullopt : std::optional(storageText(done.error()));
    });
    co_return co_await std::move(writing);
}

// The cloud goes first: if it refuses, the cache keeps its state and the caller gets the error. A
// service destroyed during the send skips the local write but still returns the cloud's result.
QCoro::Task<MatchScanService::Step> MatchScanService::afterCloud(
    QCoro::Task<Step> sending, QString slug, QString status, std::optional<double> snoozeUntil) {
    const QPointer self(this);
    const Step sent = co_await std::move(sending);
    if (!sent || !self) {
        co_return sent;
    }
    QCoro::Task<Step> writing = setState(slug, status, snoozeUntil);
    const Step written = co_await std::move(writing);
    if (!written || !self) {
        co_return written;
    }
    if (env_.core && env_.core()) {
        // A started service observes this name too, so a dismissal or its undo also requests a new
        // pass.
        post(kMessagesUpdated);
        post(kSuggestionsUpdated);
    }
    co_return Step{};
}

QCoro::Task<std::expected<void, QString>> MatchScanService::dismiss(QString sourceSlug,
                                                                    std::optional<Instant> until) {
    // Raised before the send, so a pass already fetching suggestions cannot cache an answer from
    // before the dismissal.
    ++generation_;
    SuggestionDismissRequest request{until ? QStringLiteral("snooze") : QStringLiteral("forever"),
                                     until};
    QCoro::Task<Step> sending = env_.cloud->dismiss(sourceSlug, std::move(request));
    // A snooze is stored as "open" with an end time, and a lasting dismissal as "dismissed" with
    // none.
    QCoro::Task<Step> answering =
        until
            ? afterCloud(std::move(sending), sourceSlug, QStringLiteral("open"),
                         until->secondsSince1970)
            : afterCloud(std::move(sending), sourceSlug, QStringLiteral("dismissed"), std::nullopt);
    co_return co_await std::move(answering);
}

QCoro::Task<std::expected<void, QString>> MatchScanService::undoDismiss(QString sourceSlug) {
    ++generation_;
    QCoro::Task<Step> sending = env_.cloud->undoDismiss(sourceSlug);
    // "open" with no time also lifts a snooze.
    QCoro::Task<Step> answering =
        afterCloud(std::move(sending), sourceSlug, QStringLiteral("open"), std::nullopt);
    co_return co_await std::move(answering);
}

// Holds the suggestion back in the local cache only; the cloud is not told and running passes
// continue. Called at second 1,000, it stores a snooze until 1,600, ten minutes on.
QCoro::Task<std::expected<void, QString>> MatchScanService::noteConnectStarted(QString sourceSlug) {
    if (!env_.core || !env_.core()) {
        co_return Step{};
    }
    const QPointer self(this);
    QCoro::Task<Step> writing =
        setState(sourceSlug, QStringLiteral("open"), env_.now().secondsSince1970 + kConnectHold);
    const Step written = co_await std::move(writing);
    if (written && self) {
        post(kSuggestionsUpdated);
    }
    co_return written;
}

}  // namespace corvanta::desktop

#include "moc_match_scan_service.cpp"
