/*
 * Decides when messages and the morning briefing may notify, and keeps the settings behind that.
 * The quiet window, the held count and the Focus filter live in QSettings and nothing is cached in
 * the objects, so each call works from what the settings hold then. The methods that write the
 * count or the filter post their change notification after the write, so that a listener reading
 * back finds the new value. The briefing functions keep no state: decideBriefing() takes the
 * clock, the last resolved day and the quiet flag as inputs and builds on calendarDayKey() and
 * briefingTarget().
 */
#include "notifications/quiet_hours.hpp"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "live/change_center.hpp"

namespace corvanta::desktop {

namespace {

const QString kQuietEnabled = QStringLiteral("notificationQuietHoursEnabled");
const QString kQuietStart = QStringLiteral("notificationQuietHoursStartMinutes");
const QString kQuietEnd = QStringLiteral("notificationQuietHoursEndMinutes");
const QString kQuietHeld = QStringLiteral("notificationQuietHoursHeldArrivalCount");
const QString kFocusFilter = QStringLiteral("focusMessageFilter");

// A null change center is allowed: the settings are still written, only the notification is left
// out.
void quietPost(ChangeCenter* changes, const QString& name) {
    if (changes != nullptr) {
        changes->post({.name = name, .userInfo = {}, .object = {}});
    }
}

}  // namespace

NotificationQuietHours::NotificationQuietHours(QSettings& settings, ChangeCenter* changes)
    : settings_(settings), changes_(changes) {}

bool NotificationQuietHours::isActive(Instant at, const Calendar& calendar) const {
    if (!settings_.value(kQuietEnabled, false).toBool()) {
        return false;
    }
    // Without stored values the window runs from 1320 (22:00) to 420 (07:00).
    const int start = std::clamp(settings_.value(kQuietStart, 1320).toInt(), 0, 1439);
    const int end = std::clamp(settings_.value(kQuietEnd, 420).toInt(), 0, 1439);
    if (start == end) {
        return false;
    }
    const auto day = calendar.date(at);
    int m = 0;
    if (day) {
        const QDateTime local =
            QDateTime::fromMSecsSinceEpoch(qint64(at.secondsSince1970 * 1000.0), calendar.timeZone);
        m = local.time().hour() * 60 + local.time().minute();
    }
    // A window within one day needs both bounds to hold; one across midnight needs either. With
    // 1320 and 420, 23:30 is 1410 and inside by the first test, 06:59 is 419 and inside by the
    // second, and 07:00 is 420 and outside.
    return start < end ? (start <= m && m < end) : (m >= start || m < end);
}

qint64 NotificationQuietHours::heldArrivals() const {
    return settings_.value(kQuietHeld, 0).toLongLong();
}

void NotificationQuietHours::recordHeldArrivals(qint64 count) {
    // A zero or negative count neither lowers the stored total nor posts a notification.
    if (count <= 0) {
        return;
    }
    settings_.setValue(kQuietHeld, heldArrivals() + count);
    quietPost(changes_, kQuietHoursHeldArrivalsChanged);
}

void NotificationQuietHours::resetHeldArrivals() {
    settings_.remove(kQuietHeld);
    quietPost(changes_, kQuietHoursHeldArrivalsChanged);
}

bool FocusMessageFilter::isEmpty() const {
    return !mutesAllMessages && (!allowedSourceSlugs || allowedSourceSlugs->isEmpty());
}

bool FocusMessageFilter::allows(const std::optional<QString>& sourceSlug) const {
    if (mutesAllMessages) {
        return false;
    }
    if (!allowedSourceSlugs) {
        return true;
    }
    if (!sourceSlug) {
        return false;
    }
    // Only the message's slug is lower-cased, so the set's entries must already be lower case to
    // match.
    const QString slug = sourceSlug->toLower();
    return !slug.isEmpty() && allowedSourceSlugs->contains(slug);
}

FocusFilterStore::FocusFilterStore(QSettings& settings, ChangeCenter* changes)
    : settings_(settings), changes_(changes) {}

void FocusFilterStore::save(const FocusMessageFilter& filter) {
    // An empty filter removes the key, so load() then answers none just as if nothing had been
    // saved.
    if (filter.isEmpty()) {
        settings_.remove(kFocusFilter);
    } else {
        QJsonObject o{{QStringLiteral("mutesAllMessages"), filter.mutesAllMessages}};
        if (filter.allowedSourceSlugs) {
            QStringList slugs(filter.allowedSourceSlugs->begin(), filter.allowedSourceSlugs->end());
            // A QSet has no fixed order; sorting gives equal filters the same stored text.
            slugs.sort();
            o.insert(QStringLiteral("allowedSourceSlugs"), QJsonArray::fromStringList(slugs));
        }
        settings_.setValue(kFocusFilter, QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    quietPost(changes_, kFocusMessageFilterChanged);
}

std::optional<FocusMessageFilter> FocusFilterStore::load() const {
    const QVariant stored = settings_.value(kFocusFilter);
    if (!stored.isValid()) {
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toByteArray());
    const QJsonValue mutes = doc.object().value(QStringLiteral("mutesAllMessages"));
    // The mute flag is required: a document without a boolean here counts as undecodable, even if
    // its slug list is good.
    if (!doc.isObject() || !mutes.isBool()) {
        return std::nullopt;
    }
    FocusMessageFilter f{.mutesAllMessages = mutes.toBool(), .allowedSourceSlugs = std::nullopt};
    const QJsonValue slugs = doc.object().value(QStringLiteral("allowedSourceSlugs"));
    if (slugs.isArray()) {
        QSet<QString> set;
        for (const auto& v : slugs.toArray()) {
            // One entry that is not text rejects the whole filter instead of loading a shorter
            // list.
            if (!v.isString()) {
                return std::nullopt;
            }
            set.insert(v.toString());
        }
        f.allowedSourceSlugs = set;
    } else if (!slugs.isUndefined() && !slugs.isNull()) {
        return std::nullopt;
    }
    if (f.isEmpty()) {
        return std::nullopt;
    }
    return f;
}

BriefingDecision decideBriefing(const BriefingInputs& in, const Calendar& calendar) {
    // The day is resolved once its key is stored, so the caller must keep it in the form
    // calendarDayKey() gives.
    if (in.lastResolvedDay && *in.lastResolvedDay == calendarDayKey(in.now, calendar)) {
        return BriefingDecision::wait;
    }
    const auto target = briefingTarget(in.now, in.minutesFromMidnight, calendar);
    if (!target) {
        return BriefingDecision::wait;
    }
    const double at = target->secondsSince1970;
    // The end is exclusive and comes before the quiet test below. For a target of 08:00, quiet
    // hours at 11:59 still wait, while at 12:00 the briefing is skipped as missed, quiet or not.
    const double windowEnd = at + 4 * 3600.0;
    if (in.now.secondsSince1970 < at) {
        return BriefingDecision::wait;
    }
    if (in.now.secondsSince1970 >= windowEnd) {
        return BriefingDecision::missedWindowSkip;
    }
    if (in.isQuiet) {
        return BriefingDecision::wait;
    }
    return in.deckCount > 0 || in.hasAdvisory ? BriefingDecision::post
                                              : BriefingDecision::allClearSkip;
}

std::optional<Instant> briefingTarget(Instant now, int minutesFromMidnight,
                                      const Calendar& calendar) {
    const auto day = calendar.date(now);
    if (!day) {
        return std::nullopt;
    }
    // The time as the clock shows it that day, also on a day the clocks change.
    const int minutes = std::clamp(minutesFromMidnight, 0, 1439);
    // For example, 450 minutes become 07:30.
    return calendar.instant(*day, QTime(minutes / 60, minutes % 60));
}

std::optional<Instant> briefingLaterUntil(Instant now, const Calendar& calendar) {
    const auto day = calendar.date(now);
    if (!day) {
        return std::nullopt;
    }
    // A calendar day is added instead of 24 hours, so the result stays at 08:00 on the clock when
    // the clocks change overnight.
    return calendar.instant(day->addDays(1), QTime(8, 0));
}

QString calendarDayKey(Instant at, const Calendar& calendar) {
    const auto d = calendar.date(at);
    if (!d) {
        return QStringLiteral("0000-00-00");
    }
    return QString::asprintf("%04d-%02d-%02d", d->year(), d->month(), d->day());
}

}  // namespace corvanta::desktop
