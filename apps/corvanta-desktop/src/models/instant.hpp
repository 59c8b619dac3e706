#pragma once

#include <QMetaType>
#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

namespace corvanta::desktop {

// A point in time as double seconds since 1970-01-01T00:00:00Z. Records compare instants
// exactly, which a millisecond date type cannot do, so every model keeps this value.
struct Instant {
    double secondsSince1970 = 0.0;

    // Seconds between 1970-01-01 and 2001-01-01, the reference of the stored state documents.
    static constexpr double kSeconds1970To2001 = 978'307'200.0;

    static constexpr Instant fromSecondsSince2001(double s) { return {s + kSeconds1970To2001}; }
    [[nodiscard]] constexpr double secondsSince2001() const {
        return secondsSince1970 - kSeconds1970To2001;
    }

    friend constexpr bool operator==(Instant, Instant) = default;
    friend constexpr auto operator<=>(Instant, Instant) = default;
};

// An RFC 3339 date-time with a zone designator ("Z" or "+hh:mm") and no fractional seconds,
// such as "2024-03-10T09:30:00+01:00"; anything else gives nothing.
std::optional<Instant> parseRfc3339(QStringView text);

// A date as the cloud sends it: RFC 3339 with or without fractional seconds, or a "yyyy-MM-dd"
// date read as midnight in the device's time zone; anything else gives nothing.
std::optional<Instant> parseCloudDate(const QString& text);
// RFC 3339 in UTC with "Z" and whole seconds (the fraction is dropped).
QString formatCloudDate(Instant t);

// How a coder writes and reads instants in JSON. Numbers since 1970 are the default; the
// 2001 reference is used only where a stored document keeps that form; text (parseCloudDate,
// formatCloudDate) is the form of the cloud's records.
enum class DateForm { secondsSince1970, secondsSince2001, cloudText };

// How a reader matches a record's keys: exactly as declared, or also in their snake_case form
// ("base_url" for "baseUrl", see snakeCaseToCamel). Keys of free-form maps are never converted.
enum class KeyForm { exact, fromSnakeCase };

struct JsonCoder {
    DateForm dates = DateForm::secondsSince1970;
    KeyForm keys = KeyForm::exact;
};

// How records travel to and from the cloud: snake_case keys, dates as RFC 3339 text.
inline constexpr JsonCoder kCloudCoder{DateForm::cloudText, KeyForm::fromSnakeCase};

}  // namespace corvanta::desktop

Q_DECLARE_METATYPE(corvanta::desktop::Instant)
