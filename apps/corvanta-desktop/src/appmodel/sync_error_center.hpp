#pragma once

// Failed synchronisation as the user interface sees it: reporters hand in a source and a
// sentence from any thread; the centre publishes each report on its own thread as the latest
// error and keeps the 20 newest. Nothing is stored or logged here.

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace corvanta::desktop {

struct SyncErrorEvent {
    QUuid id;
    QDateTime timestamp;
    QString source;
    QString message;

    // Events are the same report exactly when their ids are.
    friend bool operator==(const SyncErrorEvent& a, const SyncErrorEvent& b) {
        return a.id == b.id;
    }
};

class SyncErrorCenter : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxHistory = 20;

    // `clock` stamps the reports (the system clock when empty).
    explicit SyncErrorCenter(std::function<QDateTime()> clock = {}, QObject* parent = nullptr);

    // The process-wide centre, created on first use on the GUI thread.
    static SyncErrorCenter& shared();

    // Any thread. Stamped now, applied later on the centre's thread; returns the event's id.
    QUuid report(const QString& source, const QString& message);

    [[nodiscard]] const std::optional<SyncErrorEvent>& latestError() const { return latestError_; }
    // Observers may clear or replace the latest error.
    void setLatestError(std::optional<SyncErrorEvent> event);
    // Newest first.
    [[nodiscard]] const QList<SyncErrorEvent>& recentErrors() const { return recentErrors_; }

  signals:
    void latestErrorChanged();
    void recentErrorsChanged();

  private:
    void apply(const SyncErrorEvent& event);

    std::function<QDateTime()> clock_;
    std::optional<SyncErrorEvent> latestError_;
    QList<SyncErrorEvent> recentErrors_;
};

}  // namespace corvanta::desktop
