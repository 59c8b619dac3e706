/*
 * Decides on each timer tick or wake whether today's briefing is posted, skipped or left for a
 * later try. An evaluation passes cheap checks first (switches, the stored day, the time window)
 * and asks the sources for the cards after that, so the deck is not refreshed all day long. The
 * answer arrives in a callback, which decides again on the real cards and then posts or skips. The
 * day key in the settings is the shared state that ends a day: once it equals today's key, later
 * evaluations stop early, also after a restart.
 */
#include "ai/briefing/morning_briefing.hpp"

#include <QLocale>
#include <QPointer>

#include "models/display/time_of_day.hpp"
#include "notifications/notification_delivery.hpp"
#include "notifications/notification_scheme.hpp"
#include "notifications/quiet_hours.hpp"

namespace corvanta::desktop {

namespace {

const QString kNotificationsEnabled = QStringLiteral("notificationsEnabled");
const QString kBriefingEnabled = QStringLiteral("morningBriefingEnabled");
const QString kBriefingMinutes = QStringLiteral("morningBriefingMinutesFromMidnight");
const QString kLastResolvedDay = QStringLiteral("morningBriefingLastResolvedDay");
// Minutes from midnight: 510 = 8 * 60 + 30, so 08:30.
constexpr int kDefaultBriefingMinutes = 510;

const QString kCategoryPlain = QStringLiteral("CORVANTA_BRIEFING");
const QString kCategoryDone = QStringLiteral("CORVANTA_BRIEFING_DONE");

// A missing key gives nullopt, which compares unequal to every day key, so a first run counts as
// not yet resolved.
std::optional<QString> lastResolvedDay(const QSettings& settings) {
    if (!settings.contains(kLastResolvedDay)) {
        return std::nullopt;
    }
    return settings.value(kLastResolvedDay).toString();
}

// The instant is turned into wall-clock time in the given calendar's zone, not the machine's, so
// the text agrees with the calendar that chose the day.
QString shortTime(Instant at, const Calendar& calendar) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(at.secondsSince1970 * 1000.0), calendar.timeZone);
    return timeOfDayText(local.time());
}

}  // namespace

MorningBriefingService::MorningBriefingService(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    // Filled in here once, because settings() dereferences the pointer without a check.
    if (!env_.settings) {
        env_.settings = std::make_shared<QSettings>();
    }
}

// Asked again at each evaluation instead of being stored, so a calendar that changes while the
// service runs is picked up at the next tick.
Calendar MorningBriefingService::calendar() const {
    return env_.calendar ? env_.calendar() : Calendar::current();
}

Instant MorningBriefingService::now() const {
    if (env_.now) {
        return env_.now();
    }
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

QSettings& MorningBriefingService::settings() const {
    return *env_.settings;
}

// The plain category offers Later, the other one Done and Later. The identifiers must stay the
// ones briefingRequest() puts into a request, since they tie a notification to its buttons.
QList<NotificationCategory> MorningBriefingService::categories() {
    const NotificationAction later{notification_scheme::kBriefingLater, QStringLiteral("Later")};
    const NotificationAction done{notification_scheme::kBriefingDone, QStringLiteral("Done")};
    return {NotificationCategory{kCategoryPlain, {later}},
            NotificationCategory{kCategoryDone, {done, later}}};
}

void MorningBriefingService::start() {
    if (started_) {
        return;
    }
    started_ = true;
    // Categories are registered before the first evaluation below, which may already post a
    // notification that names one of them.
    if (env_.delivery != nullptr) {
        env_.delivery->categories().registerDomain(QStringLiteral("briefing"), categories(),
                                                   env_.delivery->center());
    }
    timer_ = new QTimer(this);
    timer_->setInterval(env_.tick);
    connect(timer_, &QTimer::timeout, this, [this] { evaluate(now()); });
    timer_->start();
    // Evaluates at once, so a start after the chosen time does not wait a full tick.
    evaluate(now());
}

// The evaluation is queued and runs from the event loop, after the caller has returned. The time
// is read when it runs, not when the wake was reported.
void MorningBriefingService::systemDidWake() {
    QPointer<MorningBriefingService> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) {
                self->evaluate(self->now());
            }
        },
        Qt::QueuedConnection);
}

// Either switch turns the briefing off, but a key that was never written counts as on. Nothing is
// resolved while off, so switching on again within the window can still post that day.
bool MorningBriefingService::switchedOff() const {
    for (const QString& key : {kNotificationsEnabled, kBriefingEnabled}) {
        if (settings().contains(key) && !settings().value(key).toBool()) {
            return true;
        }
    }
    return false;
}

void MorningBriefingService::resolve(const QString& dayKey) {
    settings().setValue(kLastResolvedDay, dayKey);
}

// Each path that ends here calls finish(); once the deck is asked for, done moves into the
// callback and is called there instead. With a source that answers later, evaluate() returns
// before done has run.
void MorningBriefingService::evaluate(Instant at, std::function<void()> done) {
    const auto finish = [&done] {
        if (done) {
            done();
        }
    };
    if (switchedOff()) {
        finish();
        return;
    }
    const int minutes = settings().contains(kBriefingMinutes)
                            ? settings().value(kBriefingMinutes).toInt()
                            : kDefaultBriefingMinutes;
    const Calendar cal = calendar();
    // The key is taken from the evaluated instant in the calendar's zone, so a new day starts at
    // local midnight.
    const QString today = calendarDayKey(at, cal);
    if (lastResolvedDay(settings()) == today) {
        finish();
        return;
    }
    const bool quiet = env_.sources && env_.sources->isWithinQuietHours(now());
    // Before the deck is read: whether the window is open at all (one card stands for "maybe").
    BriefingInputs early{at, minutes, std::nullopt, 1, false, quiet};
    // A missed window resolves the day without reading the deck. Other outcomes than post, such as
    // too early or quiet hours, store nothing, and the next tick tries again.
    switch (decideBriefing(early, cal)) {
        case BriefingDecision::missedWindowSkip:
            resolve(today);
            finish();
            return;
        case BriefingDecision::post:
            break;
        default:
            finish();
            return;
    }
    if (!env_.sources) {
        finish();
        return;
    }
    QPointer<MorningBriefingService> self(this);
    // The callback may outlive the service, hence the guarded pointer, and it carries its own
    // copies of the time, minutes and day key. Window and date stay those of the original instant,
    // while quiet hours are checked for the moment the cards arrive.
    env_.sources->refreshDeck(
        [self, at, minutes, today, cal, done = std::move(done)](const QList<BriefingCard>& cards) {
            const auto end = [&done] {
                if (done) {
                    done();
                }
            };
            if (!self) {
                end();
                return;
            }
            const auto advisory = self->env_.sources->advisory();
            // Read again: another evaluation may have resolved the day while the deck refreshed.
            BriefingInputs in{at,
                              minutes,
                              lastResolvedDay(self->settings()),
                              static_cast<int>(cards.size()),
                              advisory.has_value(),
                              self->env_.sources->isWithinQuietHours(self->now())};
            // Both skips end the day just as a post does; wait leaves it open for a later tick.
            switch (decideBriefing(in, cal)) {
                case BriefingDecision::post:
                    if (self->env_.delivery != nullptr) {
                        self->env_.delivery->post(briefingRequest(cards, advisory, at, cal),
                                                  QStringLiteral("MorningBriefing"));
                    }
                    // Stored in the same callback as the post, so another evaluation still waiting
                    // for its deck finds the day resolved when its turn comes.
                    self->resolve(today);
                    break;
                case BriefingDecision::allClearSkip:
                case BriefingDecision::missedWindowSkip:
                    self->resolve(today);
                    break;
                case BriefingDecision::wait:
                    break;
            }
            end();
        });
}

// Works from its arguments alone. No cards at all is valid input when there is advice: top is then
// null, the title counts 0 and the body holds the leave-by line.
NotificationRequest MorningBriefingService::briefingRequest(
    const QList<BriefingCard>& cards, const std::optional<BriefingAdvisory>& advisory, Instant now,
    const Calendar& calendar) {
    NotificationRequest request;
    request.identifier = QStringLiteral("corvanta.briefing.") + calendarDayKey(now, calendar);
    const BriefingCard* top = cards.isEmpty() ? nullptr : &cards.first();
    request.title = cards.size() == 1
                        ? top->title
                        : QStringLiteral("Good morning — %1 need your attention").arg(cards.size());
    QStringList lines;
    // A single card already has its title as the notification's title, so the body names the top
    // card from two cards up. Two cards with advice give "Top · Leave by … for Dentist".
    if (cards.size() >= 2) {
        lines.append(top->title);
    }
    if (advisory) {
        lines.append(QStringLiteral("Leave by ") + shortTime(advisory->leaveBy, calendar) +
                     QStringLiteral(" for ") + advisory->eventTitle);
    }
    request.body = lines.join(QStringLiteral(" · "));
    request.defaultSound = true;
    // The top card alone decides whether Done is offered; the kinds of the cards below it play no
    // part.
    const bool closable =
        top != nullptr && (top->kind == u"overdue_checkin" || top->kind == u"lingering_task");
    request.categoryIdentifier = closable ? kCategoryDone : kCategoryPlain;
    request.userInfo = {
        {QStringLiteral("type"), notification_scheme::kTypeMorningBriefing},
        {QStringLiteral("topCardKey"), top != nullptr ? top->key : QString()},
        {QStringLiteral("topCardKind"), top != nullptr ? top->kind : QString()},
    };
    return request;
}

}  // namespace corvanta::desktop

#include "moc_morning_briefing.cpp"
