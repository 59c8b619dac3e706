#pragma once

#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "assist/scans/connect_suggestion_wire.hpp"
#include "assist/scans/scan_environment.hpp"
#include "live/change_center.hpp"
#include "models/catalogue.hpp"

namespace corvanta::desktop {

// The cloud's side of the connection suggestions; each call gives the failure's description.
class ConnectSuggestionCloud {
  public:
    virtual ~ConnectSuggestionCloud() = default;
    virtual QCoro::Task<std::expected<void, QString>> postMatches(ConnectMatchBatch batch) = 0;
    virtual QCoro::Task<std::expected<QList<SuggestedIntegrationResponse>, QString>>
    fetchSuggestions() = 0;
    virtual QCoro::Task<std::expected<void, QString>> dismiss(QString slug,
                                                              SuggestionDismissRequest request) = 0;
    virtual QCoro::Task<std::expected<void, QString>> undoDismiss(QString slug) = 0;
};

// Matches the cloud's detection patterns of the integrations the user could still connect
// against the stored messages, posts the evidence (never message content), caches the cloud's
// suggestions once a calendar day, and carries the user's dismissals to the cloud and the
// cache. GUI thread only; database work runs on the database queue; every step of a pass after
// an await checks the generation and the setting first.
class MatchScanService : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kEnabledKey = "connect.autoSuggest.enabled";
    static constexpr int kBatchSize = 400;
    static constexpr std::uint32_t kScanLimit = 500;

    struct Environment {
        std::function<std::shared_ptr<corvanta_core::StorageHandle>()> core;
        DatabaseBlockRunner database;
        std::shared_ptr<ConnectSuggestionCloud> cloud;
        std::shared_ptr<QSettings> settings;  // QSettings() when unset
        ChangeCenter* changes = nullptr;      // observes and posts nothing when unset
        AssistScheduler schedule;             // QTimer single shots when unset
        std::function<Instant()> now;
        // Whether two instants fall on the same day of the user's calendar; local time when
        // unset.
        std::function<bool(Instant, Instant)> sameDay;
        std::function<void(const QString&)> log;
    };

    // `catalogue` (the sources and connections) outlives the service.
    MatchScanService(ScanCatalogue& catalogue, Environment environment, QObject* parent = nullptr);
    ~MatchScanService() override;

    [[nodiscard]] bool isEnabled() const;
    void start();
    void stop();
    void setEnabled(bool enabled);
    void requestPass();
    QCoro::Task<std::expected<void, QString>> dismiss(QString sourceSlug,
                                                      std::optional<Instant> until);
    QCoro::Task<std::expected<void, QString>> undoDismiss(QString sourceSlug);
    QCoro::Task<std::expected<void, QString>> noteConnectStarted(QString sourceSlug);

    // One pass at once, as the debounced request runs it.
    QCoro::Task<> runPass();

    [[nodiscard]] bool started() const { return started_; }
    [[nodiscard]] bool passRunning() const { return passRunning_; }
    [[nodiscard]] bool passScheduled() const { return static_cast<bool>(cancelScheduled_); }

    // The integrations that may be suggested: with sign-in, not hidden, not connected.
    [[nodiscard]] static QList<Source> offerableSources(const QList<Source>& sources,
                                                        const QList<Connection>& connections);

  private:
    using Storage = std::shared_ptr<corvanta_core::StorageHandle>;
    using Step = std::expected<void, QString>;

    [[nodiscard]] bool fenceHolds(quint64 generation) const;
    QCoro::Task<Step> passBody(Storage storage, quint64 generation, QList<Source> offerable,
                               std::vector<corvanta_core::DetectionRuleInput> rules);
    QCoro::Task<Step> refreshSuggestions(Storage storage, quint64 generation,
                                         QList<Source> offerable);
    // Runs `write` on the database queue; its failure's description, or nothing.
    QCoro::Task<Step> onDatabase(std::function<std::optional<QString>()> write);
    QCoro::Task<> clearCache();
    QCoro::Task<Step> setState(QString slug, QString status, std::optional<double> snoozeUntil);
    // The cache and the notifications after the cloud took a dismissal or its undo.
    QCoro::Task<Step> afterCloud(QCoro::Task<Step> sending, QString slug, QString status,
                                 std::optional<double> snoozeUntil);
    void post(const QString& name);
    void armTimer();
    void cancelScheduled();
    void log(const QString& line) const;
    [[nodiscard]] QSettings& settings() const;

    ScanCatalogue& catalogue_;
    Environment env_;
    bool started_ = false;
    quint64 generation_ = 0;
    QList<ChangeCenter::Token> observers_;
    std::function<void()> cancelTimer_;
    std::function<void()> cancelFirst_;
    std::function<void()> cancelScheduled_;
    bool passRunning_ = false;
    bool passRequested_ = false;
};

}  // namespace corvanta::desktop
