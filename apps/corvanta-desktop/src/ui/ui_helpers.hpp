#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>

namespace corvanta::desktop {

// What the screens' QML asks of C++ beside the tokens: opening links through the one URL
// opener, shortcut texts, the source logo's fallback, the shared date texts and plurals.
class Ui : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The product web site's root, a build setting ("https://corvanta.app" unless changed).
    Q_PROPERTY(QString productSiteUrl READ productSiteUrl CONSTANT)

  public:
    explicit Ui(QObject* parent = nullptr) : QObject(parent) {}

    // A link from content (release notes, a message): http, https and mailto reach the
    // desktop; relative links resolve against `base` first; anything else is dropped.
    Q_INVOKABLE bool openLink(const QString& link, const QString& base = {}) const;
    static QString productSiteUrl();
    Q_INVOKABLE static QString shortcutText(const QString& shortcut);
    Q_INVOKABLE static QString sourceInitial(const QString& name);
    Q_INVOKABLE static QColor sourceFallbackColor(const QString& slug);

    Q_INVOKABLE static QString relativeTime(const QDateTime& date);
    Q_INVOKABLE static QString mediumDate(const QDateTime& date);
    Q_INVOKABLE static QString fullDate(const QDateTime& date);
    // A time of day, the application's one reading of it (timeOfDayText): "6:05 PM", "18:05".
    Q_INVOKABLE static QString shortTime(const QDateTime& date);
    // The clock a time picker shows to match that reading: "twelveHour" (bool), the day periods
    // "am" and "pm" as the locale writes them, "periodFirst" (the period before the hour, as in
    // ko_KR) and "paddedHour" (a leading zero on the hour, "07").
    Q_INVOKABLE static QVariantMap timeOfDayClock();
    // An hour on the hour for a time axis, on the application's one clock ("7 AM", "07:00").
    Q_INVOKABLE static QString hourOfDay(int hour);
    Q_INVOKABLE static QString monthYear(const QDateTime& date);
};

}  // namespace corvanta::desktop
