#pragma once

// The application's one log function. Every message goes to the logging category "app" at the
// info level; by convention it begins with a bracketed component tag ("[Push] "). A URL is
// never passed whole: `redactedUrlDescription` (url_router.hpp) drops its query and fragment.

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <concepts>
#include <string_view>
#include <type_traits>

namespace corvanta::desktop {

Q_DECLARE_LOGGING_CATEGORY(lcApp)

// Outside text made safe for one log line: line feed, carriage return and tab as \n \r \t,
// every other C0 control and DEL as \xHH, the C1 controls, the line and paragraph separators and
// the bidirectional controls (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) as \uHHHH,
// a lone surrogate as \uHHHH. Nothing else changes, so escaping twice changes nothing more.
// The same rules as the core's log lines.
QString escapedLogText(const QString& text);

// Makes every message of the process's Qt logging pass through `escapedLogText` before the
// handler that was installed until then (Qt's own, by default) writes it. Once, at start-up.
void installLogEscaping();

// Writes one entry with `text`, escaped (`escapedLogText`): a link or a peer's text in it
// cannot break the line or forge another.
void appLogText(const QString& text);

// The user setting "CorvantaVerboseLogging", read once on first use (false when absent) and
// constant for the rest of the process. It enables optional diagnostics elsewhere; it does not
// change `appLog`.
bool verboseLoggingEnabled();

namespace app_log_detail {
template <class T>
QString piece(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_integral_v<T> || std::is_floating_point_v<T>) {
        return QString::number(value);
    } else if constexpr (std::is_same_v<T, QUuid>) {
        return value.toString(QUuid::WithoutBraces).toUpper();
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return QString::fromUtf8(std::string_view(value));
    } else {
        return QString(value);
    }
}
}  // namespace app_log_detail

// Joins the texts of the values with single blanks and writes them as one entry: strings as
// they are, numbers in decimal, booleans as true/false, UUIDs in upper case. No values write
// an empty entry.
template <class... T>
void appLog(const T&... values) {
    const QStringList parts{app_log_detail::piece(values)...};
    appLogText(parts.join(QLatin1Char(' ')));
}

}  // namespace corvanta::desktop
