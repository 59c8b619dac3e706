#pragma once

// The daily digest: whether the one on hand is still good, a generation run (the snapshot read
// once, the prompt built by the core, the model's answer streamed into `streamingSummary`), the
// finished digest kept in the cache, and forgetting it all on sign-out.

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "ai/ai_operations.hpp"
#include "ai/digest/daily_digest.hpp"
#include "ai/digest/daily_digest_context.hpp"

namespace corvanta::desktop {

class AIService;
class DataManager;
class MessageRows;

// What a snapshot is made from: the unread inbox (at most 500), every activity and the exact
// unread count.
struct DailyDigestSourceData {
    QList<Message> messages;
    QList<Activity> activities;
    qint64 unreadCount = 0;
};

// The one way both the digest and the Today card read their snapshot, so that the two agree
// on its signature.
class DailyDigestSnapshotLoader {
  public:
    virtual ~DailyDigestSnapshotLoader() = default;
    // The three reads, started together.
    virtual QCoro::Task<DailyDigestSourceData> read() = 0;
    // The snapshot of `data`, built on the thread pool.
    static QFuture<DailyDigestContext> build(DailyDigestSourceData data, Instant now,
                                             const Calendar& calendar);
    // `read()` then `build()`.
    QCoro::Task<DailyDigestContext> snapshot(Instant now, Calendar calendar);
};

// Over the data manager's queries and the stored messages.
[[nodiscard]] std::shared_ptr<DailyDigestSnapshotLoader> digestSnapshotLoaderOver(
    DataManager& data, std::shared_ptr<MessageRows> messages);

// The on-device model as the digest uses it.
class DailyDigestModel {
  public:
    virtual ~DailyDigestModel() = default;
    [[nodiscard]] virtual bool isModelResident() const = 0;
    virtual QCoro::Task<AIResult<QString>> streamResponse(
        QString prompt, std::shared_ptr<AIStreamCancellation> cancellation,
        std::function<void(QString)> receive) = 0;
};

[[nodiscard]] std::shared_ptr<DailyDigestModel> digestModelOver(AIService& service);

// A changed snapshot makes a new digest at most this often.
inline constexpr double kDigestSignatureRefreshSeconds = 1800;
// A digest older than this is written again whatever the snapshot.
inline constexpr double kDigestMaximumAgeSeconds = 21600;

// The summary written from `context`'s prompt, when every number and name it states is in the
// prompt, each count stands with what it counts ("42 unread", never the inbox's size), it calls
// overdue only what is and it is not the data lines written back; then with the overdue tasks'
// count and oldest one added when it leaves them out. Else `snapshotSummary(context)`.
[[nodiscard]] QString groundedDigest(const QString& summary, const DailyDigestContext& context);

// A few plain sentences of what `context` holds, for when the model's text cannot be shown.
[[nodiscard]] QString snapshotSummary(const DailyDigestContext& context);

class DailyDigestService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString summary READ summary NOTIFY currentChanged)
    Q_PROPERTY(bool hasDigest READ hasDigest NOTIFY currentChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(QString streamingSummary READ streamingSummary NOTIFY streamingSummaryChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

  public:
    struct Environment {
        std::shared_ptr<DailyDigestModel> model;
        std::shared_ptr<DailyDigestSnapshotLoader> loader;
        std::shared_ptr<DailyDigestCache> cache;
        // The signed-in user's lower-case UUID text; empty when nobody is signed in.
        std::function<QString()> currentUserId;
        // Calendar::current() when unset.
        std::function<Calendar()> calendar;
    };

    explicit DailyDigestService(Environment environment, QObject* parent = nullptr);

    // The last finished digest of the signed-in user.
    [[nodiscard]] std::optional<DailyDigest> current() const;
    [[nodiscard]] QString summary() const { return current() ? current()->summary : QString(); }
    [[nodiscard]] bool hasDigest() const { return current().has_value(); }
    [[nodiscard]] bool isGenerating() const { return isGenerating_; }
    [[nodiscard]] const QString& streamingSummary() const { return streamingSummary_; }
    [[nodiscard]] const std::optional<QString>& lastError() const { return lastError_; }
    [[nodiscard]] QString lastErrorText() const { return lastError_.value_or(QString()); }

    // Whether the digest should be written again: none (or another user's), another day, six
    // hours old, or a different snapshot once the digest is half an hour old.
    [[nodiscard]] bool needsRegeneration(const std::optional<QString>& signature, Instant now,
                                         const Calendar& calendar) const;
    // One run. True when the request is done (a digest, superseded, already running, or failed
    // for good); false when it should run again later (no model, or preempted).
    QCoro::Task<bool> generate(Instant now);
    // The refresh button: a run unless one is going or the model is offline.
    void regenerate(Instant now);
    // Forgets everything; a run still going publishes nothing more.
    void reset();

  signals:
    void currentChanged();
    void isGeneratingChanged();
    void streamingSummaryChanged();
    void lastErrorChanged();

  private:
    [[nodiscard]] Calendar calendar() const;
    void setGenerating(bool on);
    void setStreaming(const QString& text);
    void setLastError(const std::optional<QString>& text);
    void applyDigest(const QString& summary, const QString& signature, Instant generatedAt);
    void endGeneration(const QUuid& id);

    Environment env_;
    std::optional<DailyDigest> current_;
    bool isGenerating_ = false;
    QString streamingSummary_;
    std::optional<QString> lastError_;
    std::optional<QUuid> activeGeneration_;
    std::shared_ptr<AIStreamCancellation> streamCancellation_;
};

}  // namespace corvanta::desktop
