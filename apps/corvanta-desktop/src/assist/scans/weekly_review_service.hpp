#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "assist/assist_card_item.hpp"
#include "assist/scans/scan_environment.hpp"
#include "corvanta/weekly_review.hpp"
#include "models/instant.hpp"
#include "records/action.hpp"

namespace corvanta::desktop {

// The id of an account's lede job for one week: the first 16 bytes of the SHA-256 of
// "corvanta.background.weekly-review:" + the upper-case user id + ":" + the week key, with the
// version and variant bits of a name-based version-5 UUID.
[[nodiscard]] QUuid weeklyReviewBackgroundActionId(const QUuid& userId, const QString& weekKey);

class WeeklyReviewFollowUps;

// The signed-in account's weekly review and its schedule window, the week's lede written once by
// the on-device model in the background, and the approval of the review's suggested rule. GUI
// thread only; every core call runs on the database queue, and every step that started for one
// account drops its result once the generation, the user or the database has changed.
class WeeklyReviewService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented WRITE setPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
  public:
    struct RuleOutcome {
        enum class Kind { created, alreadyExists, failed };
        Kind kind = Kind::failed;
        QString message;
    };
    using Storage = std::shared_ptr<corvanta_core::StorageHandle>;

    struct Environment {
        ScanAccount account;
        DatabaseBlockRunner database;
        std::function<Instant()> now;
        // The local zone's offset from UTC at an instant, in seconds; the system zone when unset.
        std::function<qint32(Instant)> utcOffset;
    };

    // `model` (the lede) and `followUps` outlive the service.
    WeeklyReviewService(ScanModel& model, WeeklyReviewFollowUps& followUps, Environment environment,
                        QObject* parent = nullptr);

    [[nodiscard]] const std::optional<corvanta_core::WeeklyReview>& review() const {
        return review_;
    }
    [[nodiscard]] const std::optional<corvanta_core::WeeklyReviewWindow>& window() const {
        return window_;
    }
    [[nodiscard]] bool isPresented() const { return isPresented_; }
    void setPresented(bool presented);
    [[nodiscard]] bool isLoading() const { return isLoading_; }
    // The lede when there is one; else "This week: " + the first row's title in lower case.
    [[nodiscard]] std::optional<QString> headline() const {
        return review_ ? headlineOf(*review_) : std::nullopt;
    }
    [[nodiscard]] static std::optional<QString> headlineOf(const corvanta_core::WeeklyReview& r);
    [[nodiscard]] bool isReviewOpen() const { return window_ && window_->is_open; }

    QCoro::Task<> refresh();
    void reset();
    // One lede job; fails only with the model's or the save's error while its account is
    // current.
    QCoro::Task<std::expected<void, QString>> handleBackgroundJob(QString payload);
    // The text to show the user.
    QCoro::Task<QString> approveSuggestion(corvanta_core::WeeklyReviewSuggestion suggestion);

  signals:
    void reviewChanged();
    void isPresentedChanged();
    void isLoadingChanged();

  private:
    struct AccountContext {
        Storage storage;
        QUuid userId;
    };
    [[nodiscard]] std::optional<AccountContext> currentContext() const;
    [[nodiscard]] bool isCurrent(const AccountContext& context, qint64 generation) const;
    QCoro::Task<std::optional<corvanta_core::WeeklyReview>> queryReview(Storage storage,
                                                                        Instant now);
    QCoro::Task<std::optional<corvanta_core::WeeklyReviewWindow>> queryWindow(Storage storage,
                                                                              Instant now);
    QCoro::Task<bool> claim(Storage storage, QString weekKey);
    QCoro::Task<std::expected<void, QString>> save(Storage storage, QString weekKey, QString lede);
    void setLoading(bool loading);
    void assign(std::optional<corvanta_core::WeeklyReview> review);
    [[nodiscard]] Instant now() const;

    ScanModel& model_;
    WeeklyReviewFollowUps& followUps_;
    Environment env_;
    std::optional<corvanta_core::WeeklyReview> review_;
    std::optional<corvanta_core::WeeklyReviewWindow> window_;
    bool isPresented_ = false;
    bool isLoading_ = false;
    qint64 accountGeneration_ = 0;
};

// What the review starts outside itself: the lede's background job, the suggested rule and the
// deck's refresh after it.
class WeeklyReviewFollowUps {
  public:
    virtual ~WeeklyReviewFollowUps() = default;
    // Queues a background action; the future ends when it is stored.
    virtual QFuture<void> enqueue(Action action) = 0;
    // Creates the automation rule of a suggestion in the given database.
    virtual QCoro::Task<WeeklyReviewService::RuleOutcome> createRule(
        AssistCardItem::SuggestedRule rule, WeeklyReviewService::Storage storage) = 0;
    virtual void refreshDeck() = 0;
};

}  // namespace corvanta::desktop
