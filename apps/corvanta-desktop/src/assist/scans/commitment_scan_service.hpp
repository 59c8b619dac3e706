#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "assist/scans/scan_environment.hpp"
#include "corvanta/assist_records.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// Where the commitment scan stands in the user's sent mail: the last processed message.
struct CommitmentScanCursor {
    double timestamp = 0;
    QString messageId;

    // Ordered by time, then by id as text.
    [[nodiscard]] bool isBefore(double otherTimestamp, const QString& otherId) const;
    // UTF-8 JSON {"timestamp": number, "messageId": string}.
    [[nodiscard]] QString toJson() const;
    // Both members required, in any order; anything else is no cursor.
    static std::optional<CommitmentScanCursor> fromJson(const QString& text);

    friend bool operator==(const CommitmentScanCursor&, const CommitmentScanCursor&) = default;
};

// The account a piece of the scan's work started for.
struct CommitmentScanLease {
    QUuid accountId;
    qint64 generation = 0;
    std::shared_ptr<corvanta_core::StorageHandle> storage;

    [[nodiscard]] bool matches(const std::optional<QUuid>& userId, qint64 currentGeneration,
                               const std::shared_ptr<corvanta_core::StorageHandle>& live) const;
    friend bool operator==(const CommitmentScanLease&, const CommitmentScanLease&) = default;
};

// Reads the user's sent mail in idle time, has the on-device model find the promises in it and
// stores each new one as an open "commitment" suggestion, the cursor moving with each message's
// result in one transaction. GUI thread only; every database step runs on the database queue
// and checks the lease there before it writes, so an account change between the GUI-thread
// check and the write still writes nothing.
class CommitmentScanService : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kCursorKey = "assist.commitmentScan.cursor.v2";
    static constexpr const char* kSweepKey = "assist.commitmentScan.dedupSweep.v2";
    static constexpr double kIdleSeconds = 180;
    static constexpr int kPassLimit = 10;

    using Extraction = std::expected<QStringList, QString>;

    struct Environment {
        ScanAccount account;
        DatabaseBlockRunner database;
        // Seconds since the user's last input; 0 when the desktop cannot tell.
        std::function<double()> secondsSinceLastInput;
        AssistScheduler schedule;  // QTimer single shots when unset
        std::function<Instant()> now;
        std::function<void(const QString&)> log;  // the application log when unset
    };

    // `catalogue` (the own addresses) and `model` outlive the service.
    CommitmentScanService(ScanCatalogue& catalogue, ScanModel& model, Environment environment,
                          QObject* parent = nullptr);
    ~CommitmentScanService() override;

    // The sweep and a pass after 120 s, then a pass every six hours; once per reset.
    void start();
    // Stops scanning; work in flight writes nothing more.
    void reset();

    // One pass; the future ends when the pass has. Public for the timers and the tests.
    QCoro::Task<> runScan();
    QCoro::Task<> runDuplicateSweepIfNeeded();

    [[nodiscard]] bool started() const { return started_; }
    [[nodiscard]] bool passRunning() const { return activeScanId_.has_value(); }
    [[nodiscard]] bool retryPending() const { return static_cast<bool>(cancelRetry_); }

  private:
    struct Found {
        std::vector<corvanta_core::AssistSuggestion> suggestions;
        int skipped = 0;
    };

    [[nodiscard]] std::optional<CommitmentScanLease> takeLease() const;
    [[nodiscard]] bool isCurrent(const CommitmentScanLease& lease) const;
    // The lease check of a database block, against the generation as it is now.
    [[nodiscard]] std::function<bool()> blockFence(const CommitmentScanLease& lease) const;
    void scheduleRetry();
    void armTimer();
    void finishScan(const QUuid& id);
    QCoro::Task<> processCandidates(CommitmentScanLease lease, QStringList selfAddresses);
    QCoro::Task<std::optional<CommitmentScanCursor>> loadCursor(CommitmentScanLease lease);
    QCoro::Task<std::optional<Found>> extractSuggestions(const corvanta_core::Message& message,
                                                         CommitmentScanLease lease,
                                                         QStringList& knownTitles);
    void log(const QString& line) const;
    [[nodiscard]] Instant now() const;
    std::function<void()> after(std::chrono::milliseconds delay, std::function<void()> work);

    ScanCatalogue& catalogue_;
    ScanModel& model_;
    Environment env_;
    bool started_ = false;
    std::function<void()> cancelTimer_;
    std::function<void()> cancelInitial_;
    std::function<void()> cancelRetry_;
    std::optional<QUuid> activeScanId_;
    // Read by the database blocks.
    std::shared_ptr<std::atomic<qint64>> storageGeneration_ =
        std::make_shared<std::atomic<qint64>>(0);
};

}  // namespace corvanta::desktop
