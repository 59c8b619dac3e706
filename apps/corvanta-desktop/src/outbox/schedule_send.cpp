/*
 * Offers preset and custom send times and turns the chosen one into sendRequested. Preset times,
 * the minimum and the validity check read the clock at the moment they are asked for. The custom
 * time goes from pickDateAndTime() through the setter to schedule(), while sendAt() passes a
 * preset's date straight on.
 */
#include "outbox/schedule_send.hpp"

#include <QVariantMap>

#include "keys/platform_words.hpp"
#include "notifications/snooze.hpp"

namespace corvanta::desktop {
namespace {

QDateTime toDateTime(Instant t) {
    // The cast cuts off fractions of a millisecond: 12.3456 s becomes 12345 ms.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t.secondsSince1970 * 1000.0));
}

Instant toInstant(const QDateTime& t) {
    return Instant{static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0};
}

}  // namespace

QList<ScheduleSendPreset> scheduleSendPresets(Instant now, const Calendar& calendar) {
    const std::pair<const char*, SnoozePreset> table[] = {
        {"Later today", SnoozePreset::laterToday},
        {"Tomorrow", SnoozePreset::tomorrow},
        {"This weekend", SnoozePreset::thisWeekend},
        {"Next week", SnoozePreset::nextWeek},
    };
    QList<ScheduleSendPreset> out;
    for (const auto& [label, preset] : table) {
        if (const std::optional<Instant> date = snoozeWakeDate(preset, now, calendar)) {
            out.append({QString::fromLatin1(label), *date});
        }
    }
    return out;
}

SchedulePicker::SchedulePicker(std::function<Instant()> now, Calendar calendar, QObject* parent)
    : SchedulePanelModel(parent), now_(std::move(now)), calendar_(std::move(calendar)) {
    date_ = toDateTime(Instant{this->now().secondsSince1970 + 3600.0});
}

Instant SchedulePicker::now() const {
    if (now_) {
        return now_();
    }
    return toInstant(QDateTime::currentDateTimeUtc());
}

void SchedulePicker::setCustomScheduleDate(const QDateTime& date) {
    // An equal date emits nothing, which keeps a two-way binding from looping.
    if (date == date_) {
        return;
    }
    date_ = date;
    emit dateChanged();
}

QDateTime SchedulePicker::minimumDate() const {
    return toDateTime(now());
}

bool SchedulePicker::canSchedule() const {
    // Strictly later: a time equal to now is refused.
    return date_.isValid() && toInstant(date_) > now();
}

QVariantList SchedulePicker::presets() const {
    QVariantList out;
    for (const ScheduleSendPreset& p : scheduleSendPresets(now(), calendar_)) {
        out.append(QVariantMap{{QStringLiteral("label"), p.label},
                               {QStringLiteral("date"), toDateTime(p.date)}});
    }
    return out;
}

QString SchedulePicker::awakeNote() const {
    return platformWords(QStringLiteral("Scheduled messages send when your Mac is awake."));
}

void SchedulePicker::pickDateAndTime() {
    setCustomScheduleDate(toDateTime(Instant{now().secondsSince1970 + 3600.0}));
    // The setter is silent when the date is unchanged, yet presets and canSchedule also depend on
    // the clock and are re-read only on this signal.
    emit dateChanged();  // the minimum moved too
    show_ = true;
    emit showChanged();
}

void SchedulePicker::cancel() {
    show_ = false;
    emit showChanged();
}

void SchedulePicker::schedule() {
    // A bound button can lag behind the clock: a time of 10:00 may still look enabled at 10:01, so
    // the check is made again here.
    if (!canSchedule()) {
        return;
    }
    // Closed before the request goes out, so that handlers of sendRequested find the panel already
    // shut.
    show_ = false;
    emit showChanged();
    emit sendRequested(date_);
}

void SchedulePicker::sendAt(const QDateTime& date) {
    emit sendRequested(date);
}

}  // namespace corvanta::desktop

#include "moc_schedule_send.cpp"
