/*
 * Gives QML a thin layer over the module's shared helpers, so screens and C++ code get the same
 * texts, colours and link handling. Dates arrive as QDateTime and pass through one conversion to
 * Instant before formatting. The object holds no state of its own.
 */
#include "ui/ui_helpers.hpp"

#include <QLocale>
#include <QUrl>

#include "ui/date_formats.hpp"
#include "ui/shortcut_text.hpp"
#include "ui/source_logo.hpp"
#include "ui/url_opener.hpp"

namespace corvanta::desktop {
namespace {

// Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms becomes 1.5 s.
Instant uiInstant(const QDateTime& date) {
    return Instant{static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0};
}

}  // namespace

bool Ui::openLink(const QString& link, const QString& base) const {
    QUrl url(link);
    // A link with a scheme ignores the base. With base path /a/b, the link "c" becomes /a/c;
    // without a base it reaches the opener still relative.
    if (url.isRelative() && !base.isEmpty()) {
        url = QUrl(base).resolved(url);
    }
    return UrlOpener::shared().open(url);
}

QString Ui::productSiteUrl() {
    return QStringLiteral(CORVANTA_PRODUCT_SITE_URL);
}

QString Ui::shortcutText(const QString& shortcut) {
    // The qualified name is needed: unqualified, it would find this member first and recurse
    // without end.
    return corvanta::desktop::shortcutText(shortcut);
}

QString Ui::sourceInitial(const QString& name) {
    return corvanta::desktop::sourceInitial(name);
}

QColor Ui::sourceFallbackColor(const QString& slug) {
    return corvanta::desktop::sourceFallbackColor(slug);
}

QString Ui::relativeTime(const QDateTime& date) {
    return relativeTimeString(uiInstant(date), uiInstant(QDateTime::currentDateTimeUtc()));
}

QString Ui::mediumDate(const QDateTime& date) {
    return formatDate(DateText::mediumDate, uiInstant(date));
}

QString Ui::fullDate(const QDateTime& date) {
    return formatDate(DateText::fullDate, uiInstant(date));
}

QString Ui::shortTime(const QDateTime& date) {
    return formatDate(DateText::shortTime, uiInstant(date));
}

QVariantMap Ui::timeOfDayClock() {
    const QLocale locale = timeOfDayLocale();
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    const bool twelve = usesTwelveHourClock();
    // A missing marker gives -1, which would also count as before the hour, hence the period >= 0
    // test below. "AP h:mm" gives 0 and 3, so the period comes first; "h:mm AP" gives 5 and 0.
    const qsizetype period = format.indexOf(QLatin1Char('a'), 0, Qt::CaseInsensitive);
    const qsizetype hour = format.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    return {
        {QStringLiteral("twelveHour"), twelve},
        {QStringLiteral("am"), locale.amText()},
        {QStringLiteral("pm"), locale.pmText()},
        {QStringLiteral("periodFirst"), twelve && period >= 0 && period < hour},
        {QStringLiteral("paddedHour"), format.contains(QStringLiteral("hh"), Qt::CaseInsensitive)}};
}

QString Ui::hourOfDay(int hour) {
    return hourOfDayText(hour);
}

QString Ui::monthYear(const QDateTime& date) {
    return formatDate(DateText::monthYear, uiInstant(date));
}

}  // namespace corvanta::desktop

#include "moc_ui_helpers.cpp"
