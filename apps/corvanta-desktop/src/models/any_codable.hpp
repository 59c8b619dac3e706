#pragma once

#include <QJsonValue>
#include <QMap>
#include <QString>

namespace corvanta::desktop {

// One JSON value of any kind: the value type of the models' free-form maps. A number is an
// integer when it is whole and fits 64 bits, else a floating-point number.
class AnyCodable {
  public:
    AnyCodable() = default;
    // Normalises the value: whole numbers become integers, members likewise.
    explicit AnyCodable(const QJsonValue& value);

    [[nodiscard]] const QJsonValue& value() const { return value_; }
    [[nodiscard]] QJsonValue toJson() const { return value_; }

    // Text form used for equality: integers in digits, floating-point numbers in their
    // shortest exact form with a fractional part or an exponent, texts bare at the top and
    // quoted inside arrays and objects, null as "null", arrays as "[a, b]", objects as
    // "[\"k\": v]" with "[:]" when empty.
    [[nodiscard]] QString rendered() const;

    friend bool operator==(const AnyCodable& a, const AnyCodable& b) {
        return a.rendered() == b.rendered();
    }

  private:
    QJsonValue value_{QJsonValue::Null};
};

using AnyMap = QMap<QString, AnyCodable>;

}  // namespace corvanta::desktop
