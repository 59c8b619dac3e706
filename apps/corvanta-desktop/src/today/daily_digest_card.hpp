#pragma once

// The daily digest card at the top of the Today column: the date and greeting, the digest as
// the digest service publishes it (streaming, finished, its last error), and below them the
// travel advice, the weekly-review prompt and the glance row of the day. The card keeps its own
// snapshot of the day, read through the digest's own snapshot loader (so both compute the same
// signature) whenever it comes on screen and whenever messages or activities change; a stale
// digest puts one background entry per local day on the action queue, and until it is written
// again the card shows of it only what still holds for its own snapshot. GUI thread only.

#include <QFuture>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "ai/digest/daily_digest_service.hpp"
#include "data/assist_queries.hpp"
#include "live/change_center.hpp"
#include "notifications/reminders/travel_advisory.hpp"
#include "records/action.hpp"
#include "today/digest_card_rows.hpp"

namespace corvanta::desktop {

// The background entry that writes the day's digest.
[[nodiscard]] Action todayViewAction(Instant now, const Calendar& calendar);

// What the card reads beside the digest service.
class DigestCardReads {
  public:
    virtual ~DigestCardReads() = default;
    // The on-device model is loaded.
    [[nodiscard]] virtual bool isModelReady() const = 0;
    [[nodiscard]] virtual std::optional<QString> firstName() const = 0;
    [[nodiscard]] virtual QFuture<std::optional<PeakProductivityWindow>> peakWindow() = 0;
    [[nodiscard]] virtual std::optional<TravelAdvisory> travelAdvisory() const = 0;
};

// The weekly review's prompt on the card.
class DigestWeeklyReview {
  public:
    virtual ~DigestWeeklyReview() = default;
    // The week's review is loaded and its window open.
    [[nodiscard]] virtual bool ready() const = 0;
    // Shows the weekly review sheet and refreshes the review.
    virtual void present() = 0;
};

class DailyDigestCardModel : public QObject {
    Q_OBJECT
    // clang-format off
    Q_PROPERTY(QString dateLine READ dateLine NOTIFY changed)
    Q_PROPERTY(QString greeting READ greeting NOTIFY changed)
    // "offline", "streaming", "progress", "digest" or "empty".
    Q_PROPERTY(QString digestState READ digestState NOTIFY changed)
    Q_PROPERTY(QString digestText READ digestText NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    Q_PROPERTY(bool canRefresh READ canRefresh NOTIFY changed)
    // { text, tooltip } or empty.
    Q_PROPERTY(QVariantMap travel READ travelValue NOTIFY changed)
    Q_PROPERTY(bool showsWeeklyReview READ showsWeeklyReview NOTIFY changed)
    // [{ key, symbol, tint, value, label, tooltip }] in row order.
    Q_PROPERTY(QVariantList glance READ glanceValue NOTIFY changed)
    // clang-format on
  public:
    struct Environment {
        DailyDigestService* service = nullptr;
        std::shared_ptr<DailyDigestSnapshotLoader> loader;
        // None: the model counts as not loaded, and the card shows no name, productive hours
        // or travel advice.
        std::shared_ptr<DigestCardReads> reads;
        std::function<void(const Action&)> enqueueBackground;
        // None: the card offers no weekly review.
        std::shared_ptr<DigestWeeklyReview> weeklyReview;
        ChangeCenter* center = nullptr;      // ChangeCenter::shared() when null
        std::function<Instant()> now;        // the system clock when unset
        std::function<Calendar()> calendar;  // Calendar::current() when unset
    };

    explicit DailyDigestCardModel(Environment environment, QObject* parent = nullptr);
    ~DailyDigestCardModel() override;

    [[nodiscard]] QString dateLine() const;
    [[nodiscard]] QString greeting() const;
    [[nodiscard]] QString digestState() const;
    [[nodiscard]] QString digestText() const;
    [[nodiscard]] QString lastError() const;
    [[nodiscard]] bool canRefresh() const;
    [[nodiscard]] QVariantMap travelValue() const;
    [[nodiscard]] bool showsWeeklyReview() const;
    [[nodiscard]] QList<GlanceItem> glance() const;
    [[nodiscard]] QVariantList glanceValue() const;
    [[nodiscard]] const DailyDigestContext& snapshot() const { return digest_; }
    [[nodiscard]] bool loading() const { return loading_; }

    // The card came on screen: a snapshot load and the productive hours.
    Q_INVOKABLE void appear();
    // The card left: a load still running publishes nothing.
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openWeeklyReview();
    // Starts a snapshot load; a load started before it publishes nothing.
    void refreshDigestContext();
    // The model's readiness may have changed: becoming ready asks for a digest if it is stale.
    void modelReadinessChanged();

  signals:
    void changed();

  private:
    [[nodiscard]] Instant now() const;
    [[nodiscard]] Calendar calendar() const;
    [[nodiscard]] bool isModelReady() const;
    [[nodiscard]] QString shownSummary(const DailyDigest& digest) const;
    void scheduleBackgroundDigestIfNeeded();

    Environment env_;
    DailyDigestContext digest_;
    // The signature of `digest_`; none until the first load has published.
    std::optional<QString> snapshotSignature_;
    // The summary as last shown over a moved snapshot, by the summary and the snapshot's
    // signature it was checked against.
    mutable QString checkedSummary_;
    mutable QString checkedSignature_;
    mutable QString checkedShown_;
    std::optional<PeakProductivityWindow> peak_;
    qint64 generation_ = 0;
    qint64 peakGeneration_ = 0;
    bool loading_ = false;
    bool wasModelReady_ = false;
    QList<ChangeCenter::Token> observers_;
};

}  // namespace corvanta::desktop
