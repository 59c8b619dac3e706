/*
 * Loads the weekly review of the open account and has the on-device model write its opening
 * sentence, the lede. refresh() publishes the review and its window and, while the window is open
 * and no lede exists, queues a background action; handleBackgroundJob() later takes that action's
 * payload, claims the week, asks the model, saves the lede and reloads. approveSuggestion() turns
 * a suggestion into a rule and reloads too. Storage work runs in blocks on the database queue. The
 * account may change or the service be destroyed during a wait, so results are published only
 * after checking the QPointer and isCurrent().
 */
#include "assist/scans/weekly_review_service.hpp"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimeZone>

#include <qcoro/qcorofuture.h>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

namespace {

QString reviewText(const std::string& s) {
    return QString::fromStdString(s);
}

const QString kNotReady = QStringLiteral("Local storage is not ready.");
const QString kAccountChanged = QStringLiteral("Account changed before approval finished.");

}  // namespace

// The same user and week give the same id, so repeated refreshes within a week build actions that
// share one id. The fixed prefix keeps these ids apart from hashes of the same values made for
// other purposes.
QUuid weeklyReviewBackgroundActionId(const QUuid& userId, const QString& weekKey) {
    const QString name = QStringLiteral("corvanta.background.weekly-review:") + uuidUpper(userId) +
                         QLatin1Char(':') + weekKey;
    QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256);
    // A UUID has 16 bytes, so only the first half of the 32-byte digest is used.
    digest.truncate(16);
    // Sets the version digit to 5 and keeps the low four bits: 0xAB becomes 0x5B. The next line
    // sets the RFC variant in the top two bits, so 0xFF becomes 0xBF.
    digest[6] = static_cast<char>((static_cast<quint8>(digest[6]) & 0x0F) | 0x50);
    digest[8] = static_cast<char>((static_cast<quint8>(digest[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(digest);
}

WeeklyReviewService::WeeklyReviewService(ScanModel& model, WeeklyReviewFollowUps& followUps,
                                         Environment environment, QObject* parent)
    : QObject(parent), model_(model), followUps_(followUps), env_(std::move(environment)) {
    // Only the clock and the UTC offset have defaults. The account and database functions must be
    // supplied, since calling an empty std::function throws.
    if (!env_.now) {
        env_.now = systemNow;
    }
    if (!env_.utcOffset) {
        // The offset is looked up for the instant asked about, not fixed at start, so it follows
        // daylight saving changes.
        env_.utcOffset = [](Instant at) {
            const auto msecs = static_cast<qint64>(at.secondsSince1970 * 1000.0);
            return static_cast<qint32>(
                QTimeZone::systemTimeZone().offsetFromUtc(QDateTime::fromMSecsSinceEpoch(msecs)));
        };
    }
}

Instant WeeklyReviewService::now() const {
    return env_.now();
}

void WeeklyReviewService::setPresented(bool presented) {
    if (isPresented_ != presented) {
        isPresented_ = presented;
        emit isPresentedChanged();
    }
}

void WeeklyReviewService::setLoading(bool loading) {
    if (isLoading_ != loading) {
        isLoading_ = loading;
        emit isLoadingChanged();
    }
}

// Emits every time, even for an equal review, unlike the two setters above, which signal only a
// real change.
void WeeklyReviewService::assign(std::optional<core::WeeklyReview> review) {
    review_ = std::move(review);
    emit reviewChanged();
}

// Prefers a non-empty lede, then the first row: a title "Three Replies" gives "This week: three
// replies." With neither there is no headline.
std::optional<QString> WeeklyReviewService::headlineOf(const core::WeeklyReview& review) {
    if (review.lede && !review.lede->empty()) {
        return reviewText(*review.lede);
    }
    if (!review.rows.empty()) {
        return QStringLiteral("This week: ") + reviewText(review.rows.front().title).toLower() +
               QLatin1Char('.');
    }
    return std::nullopt;
}

// The context holds a shared pointer to the storage, so that database stays open for work in
// progress even if the account is closed meanwhile.
std::optional<WeeklyReviewService::AccountContext> WeeklyReviewService::currentContext() const {
    const std::optional<QUuid> user = env_.account.currentUserId();
    Storage storage = env_.account.core();
    if (!user || !storage) {
        return std::nullopt;
    }
    return AccountContext{std::move(storage), *user};
}

// All three parts must agree. The generation catches a reset even when the same user is back, and
// comparing storage pointers catches a database that was reopened for that user.
bool WeeklyReviewService::isCurrent(const AccountContext& context, qint64 generation) const {
    const std::optional<QUuid> user = env_.account.currentUserId();
    const Storage live = env_.account.core();
    return generation == accountGeneration_ && user && *user == context.userId && live &&
           live == context.storage;
}

QCoro::Task<std::optional<core::WeeklyReview>> WeeklyReviewService::queryReview(Storage storage,
                                                                                Instant at) {
    // The result lives in shared memory that the block holds too, so it does not depend on the
    // coroutine's frame. A failed query leaves it empty.
    auto out = std::make_shared<std::optional<core::WeeklyReview>>();
    const qint32 offset = env_.utcOffset(at);
    // The block captures values and no this pointer, so it can still run after the service is
    // gone; its copy of storage keeps the handle alive.
    const QFuture<void> ran1 = env_.database([out, storage, at, offset] {
        if (auto review = core::weekly_review(*storage, at.secondsSince1970, offset)) {
            *out = std::move(*review);
        }
    });
    co_await ran1;
    co_return *out;
}

QCoro::Task<std::optional<core::WeeklyReviewWindow>> WeeklyReviewService::queryWindow(
    Storage storage, Instant at) {
    auto out = std::make_shared<std::optional<core::WeeklyReviewWindow>>();
    const qint32 offset = env_.utcOffset(at);
    const QFuture<void> ran2 = env_.database([out, storage, at, offset] {
        if (auto window = core::weekly_review_window(*storage, at.secondsSince1970, offset)) {
            *out = std::move(*window);
        }
    });
    co_await ran2;
    co_return *out;
}

// Gives false both when the week was not granted and when the database call failed; callers treat
// the two alike.
QCoro::Task<bool> WeeklyReviewService::claim(Storage storage, QString weekKey) {
    auto out = std::make_shared<bool>(false);
    const QFuture<void> ran3 =
        env_.database([out, storage, key = weekKey.toStdString(), clock = env_.now] {
            const auto claimed =
                core::claim_weekly_review_lede(*storage, key, clock().secondsSince1970);
            *out = claimed && *claimed;
        });
    co_await ran3;
    co_return *out;
}

// An empty lede is a meaningful argument: handleBackgroundJob passes it to give up a claim it
// could not fulfil.
QCoro::Task<std::expected<void, QString>> WeeklyReviewService::save(Storage storage,
                                                                    QString weekKey, QString lede) {
    // Starts out as success, since a default std::expected<void> holds a value; only a failed save
    // replaces it.
    auto out = std::make_shared<std::expected<void, QString>>();
    const QFuture<void> ran4 = env_.database(
        [out, storage, key = weekKey.toStdString(), text = lede.toStdString(), clock = env_.now] {
            const auto saved =
                core::save_weekly_review_lede(*storage, key, text, clock().secondsSince1970);
            if (!saved) {
                *out = std::unexpected(reviewText(saved.error().display()));
            }
        });
    co_await ran4;
    co_return *out;
}

QCoro::Task<> WeeklyReviewService::refresh() {
    const qint64 generation = accountGeneration_;
    const std::optional<AccountContext> context = currentContext();
    if (!context) {
        co_return;
    }
    // The service may be deleted during any wait below, so this pointer is tested after each one
    // before a member is touched.
    const QPointer self(this);
    setLoading(true);
    // Both queries use this one instant, so the review and its window cannot fall on different
    // sides of a week boundary.
    const Instant at = now();
    QCoro::Task<std::optional<core::WeeklyReview>> reviewing = queryReview(context->storage, at);
    std::optional<core::WeeklyReview> review = co_await std::move(reviewing);
    if (!self) {
        co_return;
    }
    // A failed query or a changed account leaves the review shown so far untouched.
    if (review && isCurrent(*context, generation)) {
        QCoro::Task<std::optional<core::WeeklyReviewWindow>> windowing =
            queryWindow(context->storage, at);
        std::optional<core::WeeklyReviewWindow> window = co_await std::move(windowing);
        if (!self) {
            co_return;
        }
        if (isCurrent(*context, generation)) {
            // Set before assign(), whose signal may lead listeners to read the window together
            // with the new review.
            window_ = std::move(window);
            assign(std::move(review));
            if (window_ && window_->is_open && !review_->lede) {
                const QString weekKey = reviewText(review_->week_key);
                Action action;
                action.id = weeklyReviewBackgroundActionId(context->userId, weekKey);
                action.actionType = ActionType::generateWeeklyReview;
                action.entityType = QStringLiteral("weekly_review");
                // handleBackgroundJob() checks these three fields and drops the job unless the
                // version is the number 1, the week is current and the account matches.
                action.payload.insert(QStringLiteral("v"), AnyCodable(QJsonValue(1)));
                action.payload.insert(QStringLiteral("week_key"), AnyCodable(QJsonValue(weekKey)));
                action.payload.insert(QStringLiteral("account_id"),
                                      AnyCodable(QJsonValue(uuidLower(context->userId))));
                action.status = ActionStatus::queued;
                action.retries = 0;
                action.maxRetries = 2;
                action.createdAt = now();
                action.updatedAt = action.createdAt;
                action.queue = QStringLiteral("background");
                const QFuture<void> queued = followUps_.enqueue(action);
                co_await queued;
                if (!self) {
                    co_return;
                }
            }
        }
    }
    // After a reset the loading flag belongs to the new generation. If this refresh began at
    // generation 3 and a newer one is loading at 4, clearing the flag here would hide the newer
    // one's progress.
    if (accountGeneration_ == generation) {
        setLoading(false);
    }
}

void WeeklyReviewService::reset() {
    // Raised first, so that waiting coroutines, and listeners called by the signals below, already
    // see the old generation as stale.
    ++accountGeneration_;
    window_.reset();
    assign(std::nullopt);
    setPresented(false);
    setLoading(false);
}

// Returns success for every job there is no point in running: no account, an unreadable payload,
// another account, another week or a claim not granted. An error comes back only when the model or
// the save failed and the account is still current.
QCoro::Task<std::expected<void, QString>> WeeklyReviewService::handleBackgroundJob(
    QString payload) {
    const qint64 generation = accountGeneration_;
    const std::optional<AccountContext> context = currentContext();
    if (!context) {
        co_return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        co_return {};
    }
    const QJsonObject o = doc.object();
    const QJsonValue version = o.value(QStringLiteral("v"));
    const QJsonValue weekValue = o.value(QStringLiteral("week_key"));
    const std::optional<QUuid> account =
        parseUuid(o.value(QStringLiteral("account_id")).toString());
    // The version must be a JSON number, so the text "1" is refused.
    if (!version.isDouble() || version.toDouble() != 1 || !weekValue.isString() || !account ||
        *account != context->userId) {
        co_return {};
    }
    const QString weekKey = weekValue.toString();
    const QPointer self(this);
    QCoro::Task<std::optional<core::WeeklyReview>> reviewing = queryReview(context->storage, now());
    const std::optional<core::WeeklyReview> review = co_await std::move(reviewing);
    // The week is compared with a fresh query, so a job left over from an earlier week ends here
    // before it claims anything.
    if (!self || !review || !isCurrent(*context, generation) ||
        reviewText(review->week_key) != weekKey) {
        co_return {};
    }
    // Claimed before the model is asked, so a second run for the same week stops here instead of
    // writing the sentence twice.
    QCoro::Task<bool> claiming = claim(context->storage, weekKey);
    const bool claimed = co_await std::move(claiming);
    if (!self || !claimed) {
        co_return {};
    }
    if (!isCurrent(*context, generation)) {
        // The claim was made in the storage held by the context, so it is given back there and not
        // in the newly opened account.
        QCoro::Task<std::expected<void, QString>> releasing = save(context->storage, weekKey, {});
        (void)co_await std::move(releasing);
        co_return {};
    }
    // The model gets one line per row, in the form "- title: detail", in the review's own order.
    QStringList lines;
    for (const core::WeeklyReviewRow& row : review->rows) {
        lines.append(QStringLiteral("- ") + reviewText(row.title) + QStringLiteral(": ") +
                     reviewText(row.detail));
    }
    QCoro::Task<std::expected<QString, QString>> writing =
        model_.weeklyReviewLede(lines.join(QLatin1Char('\n')));
    const std::expected<QString, QString> lede = co_await std::move(writing);
    if (!self) {
        co_return {};
    }
    std::optional<QString> failure;
    if (lede) {
        // The model may take long enough for the account to change; its sentence is then discarded
        // and the claim released.
        if (!isCurrent(*context, generation)) {
            QCoro::Task<std::expected<void, QString>> releasing =
                save(context->storage, weekKey, {});
            (void)co_await std::move(releasing);
            co_return {};
        }
        QCoro::Task<std::expected<void, QString>> saving = save(context->storage, weekKey, *lede);
        const std::expected<void, QString> saved = co_await std::move(saving);
        if (!self) {
            co_return {};
        }
        if (saved) {
            // The review is read again so that what is shown comes from storage with the saved
            // lede. From here on the job counts as done, even if this query fails or the account
            // has changed.
            QCoro::Task<std::optional<core::WeeklyReview>> again =
                queryReview(context->storage, now());
            std::optional<core::WeeklyReview> fresh = co_await std::move(again);
            if (self && isCurrent(*context, generation)) {
                assign(std::move(fresh));
            }
            co_return {};
        }
        failure = saved.error();
    } else {
        failure = lede.error();
    }
    // A model failure and a failed save both arrive here with failure set. Releasing the claim
    // first lets a later attempt claim the week again.
    QCoro::Task<std::expected<void, QString>> releasing = save(context->storage, weekKey, {});
    (void)co_await std::move(releasing);
    if (self && isCurrent(*context, generation)) {
        co_return std::unexpected(*failure);
    }
    co_return {};
}

// Every outcome comes back as a sentence for the user. The suggestion is taken by value because
// the coroutine runs on after the caller's copy may be gone.
QCoro::Task<QString> WeeklyReviewService::approveSuggestion(
    core::WeeklyReviewSuggestion suggestion) {
    const qint64 generation = accountGeneration_;
    const std::optional<AccountContext> context = currentContext();
    if (!context) {
        co_return kNotReady;
    }
    AssistCardItem::SuggestedRule rule;
    rule.miner = reviewText(suggestion.miner);
    rule.scope = reviewText(suggestion.scope);
    rule.pattern = reviewText(suggestion.pattern);
    rule.action = reviewText(suggestion.action);
    rule.actionParams = reviewText(suggestion.action_params);
    rule.evidenceCount = suggestion.evidence_count;
    rule.retroHits30d = suggestion.retro_hits_30d;
    const QPointer self(this);
    // The rule goes to the storage that was open when the approval began, even if another account
    // is opened during the wait.
    QCoro::Task<RuleOutcome> creating = followUps_.createRule(rule, context->storage);
    const RuleOutcome outcome = co_await std::move(creating);
    // Tested before the account check, so a failure is reported as such even after an account
    // change. It touches no member, so it needs no check of self.
    if (outcome.kind == RuleOutcome::Kind::failed) {
        co_return QStringLiteral("Couldn't create the automation: ") + outcome.message;
    }
    // The rule may already exist in the earlier account at this point; the message only says that
    // the result is not shown.
    if (!self || !isCurrent(*context, generation)) {
        co_return kAccountChanged;
    }
    QCoro::Task<std::optional<core::WeeklyReview>> again = queryReview(context->storage, now());
    std::optional<core::WeeklyReview> fresh = co_await std::move(again);
    if (!self || !isCurrent(*context, generation)) {
        co_return kAccountChanged;
    }
    assign(std::move(fresh));
    followUps_.refreshDeck();
    // With failure handled above, every outcome other than created is reported as an automation
    // that already exists.
    co_return outcome.kind == RuleOutcome::Kind::created
        ? QStringLiteral("Automation created \u2014 Corvanta will handle it next time.")
        : QStringLiteral("That automation already exists.");
}

}  // namespace corvanta::desktop

#include "moc_weekly_review_service.cpp"
