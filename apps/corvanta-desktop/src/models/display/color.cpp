#include "models/display/color.hpp"

#include <array>
#include <utility>

namespace corvanta::desktop {
namespace {

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

}  // namespace

Rgba colorFromHex(QStringView text) {
    QString digits = text.trimmed().toString();
    digits.remove(u'#');
    if (digits.size() != 6) {
        return palette::gray;
    }
    std::array<std::uint8_t, 3> bytes{};
    for (qsizetype i = 0; i < 3; ++i) {
        const int hi = hexDigit(digits[2 * i].unicode());
        const int lo = hexDigit(digits[2 * i + 1].unicode());
        if (hi < 0 || lo < 0) {
            return palette::gray;
        }
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Rgba{bytes[0], bytes[1], bytes[2], 255};
}

std::optional<Rgba> namedColor(QStringView lowerName) {
    // A constant table: nothing to initialise at run time, so any thread may read it.
    static constexpr std::array<std::pair<std::u16string_view, Rgba>, 10> kTable{{
        {u"blue", palette::blue},
        {u"green", palette::green},
        {u"orange", palette::orange},
        {u"purple", palette::purple},
        {u"red", palette::red},
        {u"teal", palette::teal},
        {u"mint", palette::mint},
        {u"pink", palette::pink},
        {u"indigo", palette::indigo},
        {u"yellow", palette::yellow},
    }};
    for (const auto& [name, color] : kTable) {
        if (lowerName == QStringView(name.data(), static_cast<qsizetype>(name.size()))) {
            return color;
        }
    }
    return std::nullopt;
}

Rgba colorFromText(const QString& text) {
    if (text.startsWith(u'#')) {
        return colorFromHex(text);
    }
    return namedColor(text.toLower()).value_or(palette::gray);
}

}  // namespace corvanta::desktop
