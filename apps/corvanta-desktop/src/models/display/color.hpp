#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace corvanta::desktop {

// An sRGB colour with alpha, 8 bits per channel. The models keep colours as values and leave
// drawing to the views, so they need no GUI module.
struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    friend constexpr bool operator==(Rgba, Rgba) = default;
};

// The application's palette of standard colours.
namespace palette {
inline constexpr Rgba gray{142, 142, 147};
inline constexpr Rgba blue{0, 122, 255};
inline constexpr Rgba green{52, 168, 83};
inline constexpr Rgba orange{255, 149, 0};
inline constexpr Rgba purple{155, 89, 214};
inline constexpr Rgba red{235, 64, 52};
inline constexpr Rgba teal{0, 150, 170};
inline constexpr Rgba mint{0, 199, 178};
inline constexpr Rgba pink{240, 82, 140};
inline constexpr Rgba indigo{88, 86, 214};
inline constexpr Rgba yellow{250, 204, 21};
}  // namespace palette

// White space and line ends trimmed, every "#" removed; exactly six hexadecimal digits give
// that colour, fully opaque; anything else gives gray.
Rgba colorFromHex(QStringView text);

// One of the ten lower-case colour names ("blue", "green", "orange", "purple", "red", "teal",
// "mint", "pink", "indigo", "yellow"); the caller lower-cases first.
std::optional<Rgba> namedColor(QStringView lowerName);

// A text starting with "#" through colorFromHex, any other text lower-cased through the name
// table; unknown gives gray.
Rgba colorFromText(const QString& text);

}  // namespace corvanta::desktop
