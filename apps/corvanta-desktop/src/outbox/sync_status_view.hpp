#pragma once

// The controllers of the sync status views: the tray's read-only line and the sidebar's status
// row with its detail popover (failed actions with Retry All / Discard / discard one, the
// on-device AI's line, the running background activities). Each owns its own sync status model
// and recomputes its summary on every model change and on the shared 30-second tick.

#include <QFuture>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>

#include "corvanta/action_queue_records.hpp"
#include "mainview/sync_status_model.hpp"
#include "outbox/outbox_controller.hpp"
#include "outbox/sync_status_summary.hpp"

namespace corvanta::desktop {

// The one 30-second tick of the sync status views, started on first use.
class SyncStatusTick : public QObject {
    Q_OBJECT
  public:
    static SyncStatusTick& shared();
  signals:
    void ticked();

  private:
    SyncStatusTick();
};

// The on-device AI's line of the detail popover.
class OnDeviceAiLine {
  public:
    virtual ~OnDeviceAiLine() = default;
    // Icon, text and tone ("normal", "accent", "warning").
    [[nodiscard]] virtual std::tuple<QString, QString, QString> aiStatus() = 0;
};

struct SyncStatusViewServices {
    // The view's own model.
    std::function<std::unique_ptr<SyncStatusModel>()> makeModel;
    OutboxQueue& queue;
    OnDeviceAiLine& ai;
    std::function<Instant()> now;
    // Whether to follow the shared 30-second tick (tests advance it with `setTick`).
    bool followSharedTick = true;
};

class SyncStatusView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString icon READ icon NOTIFY summaryChanged)
    Q_PROPERTY(QString text READ text NOTIFY summaryChanged)
    Q_PROPERTY(QString tone READ tone NOTIFY summaryChanged)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY summaryChanged)
    Q_PROPERTY(double progress READ progress NOTIFY summaryChanged)
    Q_PROPERTY(QString percentText READ percentText NOTIFY summaryChanged)
    Q_PROPERTY(bool spinning READ spinning NOTIFY summaryChanged)
    Q_PROPERTY(QVariantList activities READ activities NOTIFY summaryChanged)
    Q_PROPERTY(bool showDetails READ showDetails NOTIFY detailsChanged)
    Q_PROPERTY(QVariantList visibleFailed READ visibleFailed NOTIFY detailsChanged)
    Q_PROPERTY(bool hasFailedSection READ hasFailedSection NOTIFY detailsChanged)
    Q_PROPERTY(int failedAreaHeight READ failedAreaHeight NOTIFY detailsChanged)
    Q_PROPERTY(QString aiIcon READ aiIcon NOTIFY detailsChanged)
    Q_PROPERTY(QString aiText READ aiText NOTIFY detailsChanged)
    Q_PROPERTY(QString aiTone READ aiTone NOTIFY detailsChanged)

  public:
    explicit SyncStatusView(SyncStatusViewServices services, QObject* parent = nullptr);
    ~SyncStatusView() override;

    [[nodiscard]] const SyncStatusSummary& summary() const { return summary_; }
    [[nodiscard]] QString icon() const { return summary_.icon; }
    [[nodiscard]] QString text() const { return summary_.text; }
    [[nodiscard]] QString tone() const { return toText(summary_.tone); }
    [[nodiscard]] bool hasProgress() const { return summary_.progress.has_value(); }
    [[nodiscard]] double progress() const { return summary_.progress.value_or(0.0); }
    // "43%" for 0.426; empty without progress.
    [[nodiscard]] QString percentText() const;
    // The accent tone without a measurable progress.
    [[nodiscard]] bool spinning() const;
    // [{id, label, hasPercent, percentText}] of the model's background activities.
    [[nodiscard]] QVariantList activities() const;

    [[nodiscard]] bool showDetails() const { return showDetails_; }
    // [{id, label, reason}].
    [[nodiscard]] QVariantList visibleFailed() const;
    [[nodiscard]] bool hasFailedSection() const { return !failedActions_.isEmpty(); }
    // 32 points per failed action loaded at opening, 1 to 6 rows.
    [[nodiscard]] int failedAreaHeight() const;
    [[nodiscard]] QString aiIcon() const { return std::get<0>(ai_); }
    [[nodiscard]] QString aiText() const { return std::get<1>(ai_); }
    [[nodiscard]] QString aiTone() const { return std::get<2>(ai_); }

    // The reference time of the summary.
    void setTick(Instant tick);

    // A click on the row: closes an open popover, else loads the failed actions and opens it.
    Q_INVOKABLE void toggleDetails();
    Q_INVOKABLE void closeDetails();
    Q_INVOKABLE void retryAll();
    Q_INVOKABLE void discardAll();
    Q_INVOKABLE void discardOne(const QString& id);

  signals:
    void summaryChanged();
    void detailsChanged();

  private:
    struct FailedActionDisplay {
        QString id;
        QString label;
        QString reason;
    };
    void recompute();
    [[nodiscard]] Instant now() const;

    SyncStatusViewServices services_;
    std::unique_ptr<SyncStatusModel> model_;
    Instant tick_;
    SyncStatusSummary summary_;
    bool showDetails_ = false;
    bool loading_ = false;
    QList<FailedActionDisplay> failedActions_;
    QList<FailedActionDisplay> visibleFailed_;
    std::tuple<QString, QString, QString> ai_;
};

}  // namespace corvanta::desktop
