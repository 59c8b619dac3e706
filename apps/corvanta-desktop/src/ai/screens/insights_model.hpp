#pragma once

// The insights screen's figures: five workspace counts and the focus-timer history, each
// recomputed from its live query's latest result. Writes nothing.

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>

#include "live/live_query.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/focus_session.hpp"

namespace corvanta::desktop {

class DataManager;
class ContactRows;
class MessageRows;

// "1h 1m", "59m", "<1m", "0m".
[[nodiscard]] QString insightsDurationText(qint64 seconds);
// The stored duration; else end minus start in whole seconds; else 0.
[[nodiscard]] qint64 insightsSessionSeconds(const FocusSession& session);

struct InsightsDay {
    Instant day;
    QList<FocusSession> sessions;
};

// The completed sessions, newest first, grouped by the day they started (newest day first).
[[nodiscard]] QList<InsightsDay> insightsSessionsByDay(const QList<FocusSession>& sessions,
                                                       const Calendar& calendar);

[[nodiscard]] qint64 insightsEventCount(const QList<Activity>& activities);
[[nodiscard]] qint64 insightsTodoCount(const QList<Activity>& activities);

class InsightsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's insights area makes it")
    // [{ key, title, symbol, figure, loaded }] in screen order.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(bool focusLoaded READ focusLoaded NOTIFY changed)
    Q_PROPERTY(int completedSessionCount READ completedSessionCount NOTIFY changed)
    Q_PROPERTY(QString todayText READ todayText NOTIFY changed)
    Q_PROPERTY(QString weekText READ weekText NOTIFY changed)
    // [{ label, sessions, duration }] newest day first.
    Q_PROPERTY(QVariantList days READ days NOTIFY changed)

  public:
    struct Sources {
        LiveQuery<qint64>::Loader messageCount;
        LiveQuery<QList<Activity>>::Loader activities;
        LiveQuery<QStringList>::Loader contactStatuses;
        LiveQuery<QList<std::optional<QString>>>::Loader connectionStatuses;
        LiveQuery<QList<FocusSession>>::Loader focusSessions;
        std::function<void()> openConnections;
        std::function<Instant()> now;
        LiveQueryBase::Options queryOptions;
    };

    // `calendar` is fixed for the life of the screen.
    InsightsModel(Sources sources, Calendar calendar, QObject* parent = nullptr);

    // Over the data manager's queries, the stored messages' count, the stored contacts and the
    // change notifications.
    [[nodiscard]] static Sources dataManagerSources(DataManager& data,
                                                    std::shared_ptr<MessageRows> messages,
                                                    std::shared_ptr<ContactRows> contactRows,
                                                    std::function<void()> openConnections);

    [[nodiscard]] QVariantList tiles() const;
    [[nodiscard]] bool focusLoaded() const { return focus_->hasLoaded(); }
    [[nodiscard]] int completedSessionCount() const;
    [[nodiscard]] QString todayText() const;
    [[nodiscard]] QString weekText() const;
    [[nodiscard]] QVariantList days() const;

    Q_INVOKABLE void openConnections();

  signals:
    void changed();

  private:
    [[nodiscard]] Instant now() const;
    void watch(LiveQueryBase* query);

    Sources sources_;
    Calendar calendar_;
    LiveQuery<qint64>* messages_;
    LiveQuery<QList<Activity>>* activities_;
    LiveQuery<QStringList>* contacts_;
    LiveQuery<QList<std::optional<QString>>>* connections_;
    LiveQuery<QList<FocusSession>>* focus_;
};

}  // namespace corvanta::desktop
