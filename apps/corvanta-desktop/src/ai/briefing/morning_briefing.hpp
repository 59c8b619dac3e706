#pragma once

// Once a day, at the user's chosen time, one notification of how many assist cards need the
// user, naming the top one and the pending leave-by advice; silent when all is clear, skipped
// when its four-hour window passes without a chance to post.

#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"
#include "notifications/notification_request.hpp"

namespace corvanta::desktop {

class NotificationDelivery;

// One card of the assist deck as the briefing names it; `kind` is the card kind's raw text.
struct BriefingCard {
    QString key;
    QString title;
    QString kind;
};

// The pending travel advice.
struct BriefingAdvisory {
    Instant leaveBy;
    QString eventTitle;
};

class MorningBriefingSources {
  public:
    virtual ~MorningBriefingSources() = default;
    // Refreshes the deck; `done` gets its cards, top first, on the GUI thread.
    virtual void refreshDeck(std::function<void(QList<BriefingCard>)> done) = 0;
    [[nodiscard]] virtual std::optional<BriefingAdvisory> advisory() const = 0;
    [[nodiscard]] virtual bool isWithinQuietHours(Instant at) const = 0;
};

class MorningBriefingService : public QObject {
    Q_OBJECT
  public:
    struct Environment {
        std::shared_ptr<MorningBriefingSources> sources;
        NotificationDelivery* delivery = nullptr;
        // The user defaults; QSettings() when unset.
        std::shared_ptr<QSettings> settings;
        std::function<Instant()> now;
        std::function<Calendar()> calendar;
        std::chrono::milliseconds tick{60000};
    };

    explicit MorningBriefingService(Environment environment, QObject* parent = nullptr);

    // Registers the categories, follows wakes and the minute timer, evaluates once. A second
    // call does nothing.
    void start();
    // The machine resumed from sleep: evaluate now.
    void systemDidWake();
    // One evaluation at `now`; `done` runs when it has ended.
    void evaluate(Instant now, std::function<void()> done = {});

    // The notification for the refreshed cards.
    [[nodiscard]] static NotificationRequest briefingRequest(
        const QList<BriefingCard>& cards, const std::optional<BriefingAdvisory>& advisory,
        Instant now, const Calendar& calendar);
    [[nodiscard]] static QList<NotificationCategory> categories();

  private:
    [[nodiscard]] Calendar calendar() const;
    [[nodiscard]] Instant now() const;
    [[nodiscard]] QSettings& settings() const;
    [[nodiscard]] bool switchedOff() const;
    void resolve(const QString& dayKey);

    Environment env_;
    QTimer* timer_ = nullptr;
    bool started_ = false;
};

}  // namespace corvanta::desktop
