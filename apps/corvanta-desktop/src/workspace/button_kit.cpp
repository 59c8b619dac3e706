/*
 * Works out button colours and sizes from a style or size, the loading and disabled flags and the
 * light or dark appearance. The `ButtonKit` methods take plain integers from QML, turn them into
 * enum values with a fallback, call the pure resolvers and pack the result into a map. Nothing is
 * kept between calls, so a changed flag shows once QML calls again.
 */
#include "workspace/button_kit.hpp"

namespace corvanta::desktop {
namespace {

// Works on its own copy of the colour, so the palette entry passed in stays opaque for the next
// use.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QColor whiteAt(double alpha) {
    return withAlpha(QColor(Qt::white), alpha);
}

QColor clear() {
    return {0, 0, 0, 0};
}

// The fill shared by both kinds of button: blocking halves the opacity of the solid styles, but
// removes the faint accent tint of the secondary one altogether.
QColor fillOf(AppButtonStyle style, bool blocked, const ButtonPalette& p) {
    switch (style) {
        case AppButtonStyle::primary:
            return blocked ? withAlpha(p.primary, 0.5) : p.primary;
        case AppButtonStyle::secondary:
            return blocked ? clear() : withAlpha(p.accent, 0.1);
        case AppButtonStyle::tertiary:
            return clear();
        case AppButtonStyle::destructive:
            return blocked ? withAlpha(p.destructive, 0.5) : p.destructive;
    }
    // Reached only by a value outside the four enumerators.
    return clear();
}

AppButtonStyle styleOf(int value) {
    // The range is checked before the cast because QML can pass any integer: 3 is destructive,
    // while 4 and -1 become primary. A new style must raise the upper bound too.
    return value >= 0 && value <= 3 ? static_cast<AppButtonStyle>(value) : AppButtonStyle::primary;
}

QVariantMap colorMap(const ButtonColors& c) {
    // QML looks these keys up by name, so a renamed key gives undefined there instead of a build
    // error.
    return {{QStringLiteral("text"), c.text},
            {QStringLiteral("fill"), c.fill},
            {QStringLiteral("border"), c.border},
            {QStringLiteral("borderWidth"), c.borderWidth}};
}

}  // namespace

ButtonPalette ButtonPalette::forAppearance(bool dark) {
    ButtonPalette p;
    p.primary = QColor(33, 89, 139);
    p.accent = QColor(56, 186, 192);
    p.destructive = dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
    p.muted = dark ? QColor(128, 128, 128) : QColor::fromRgbF(0.5F, 0.5F, 0.55F);
    return p;
}

ButtonColors resolveButtonColors(AppButtonStyle style, bool isLoading, bool isDisabled,
                                 const ButtonPalette& palette) {
    const bool blocked = isLoading || isDisabled;
    ButtonColors c;
    c.fill = fillOf(style, blocked, palette);
    c.border = clear();
    switch (style) {
        case AppButtonStyle::primary:
        case AppButtonStyle::destructive:
            c.text = blocked ? whiteAt(0.6) : QColor(Qt::white);
            break;
        case AppButtonStyle::secondary:
            c.text = blocked ? palette.muted : palette.accent;
            // While loading but not disabled, the text is muted and the border stays accent; once
            // disabled, both are muted.
            c.border = isDisabled ? palette.muted : palette.accent;
            c.borderWidth = 1.5;
            break;
        case AppButtonStyle::tertiary:
            c.text = blocked ? palette.muted : palette.accent;
            break;
    }
    return c;
}

ButtonColors resolveIconButtonColors(AppButtonStyle style, bool isLoading, bool isDisabled,
                                     const ButtonPalette& palette) {
    const bool blocked = isLoading || isDisabled;
    ButtonColors c;
    c.fill = fillOf(style, blocked, palette);
    const bool onFill = style == AppButtonStyle::primary || style == AppButtonStyle::destructive;
    // Blocked is tested first, so the style matters only for a button that can be pressed.
    c.text = blocked ? whiteAt(0.6) : onFill ? QColor(Qt::white) : palette.accent;
    c.border = style == AppButtonStyle::secondary ? palette.accent : clear();
    // The width is the same for every style; what hides the ring outside secondary is the clear
    // border colour, not a width of 0.
    c.borderWidth = 1.5;
    return c;
}

ButtonMetrics buttonMetrics(AppButtonSize size) {
    switch (size) {
        case AppButtonSize::small:
            return {12, 6, 12, 12};
        case AppButtonSize::medium:
            return {16, 10, 14, 14};
        case AppButtonSize::large:
            return {24, 14, 16, 16};
    }
    return {16, 10, 14, 14};
}

QVariantMap ButtonKit::colors(int style, bool isLoading, bool isDisabled, bool dark) {
    return colorMap(resolveButtonColors(styleOf(style), isLoading, isDisabled,
                                        ButtonPalette::forAppearance(dark)));
}

QVariantMap ButtonKit::iconColors(int style, bool isLoading, bool isDisabled, bool dark) {
    return colorMap(resolveIconButtonColors(styleOf(style), isLoading, isDisabled,
                                            ButtonPalette::forAppearance(dark)));
}

QVariantMap ButtonKit::metrics(int size) {
    // Sizes outside 0 to 2 become medium, so 3 gives the paddings 16 and 10.
    const AppButtonSize s =
        size >= 0 && size <= 2 ? static_cast<AppButtonSize>(size) : AppButtonSize::medium;
    const ButtonMetrics m = buttonMetrics(s);
    return {{QStringLiteral("horizontalPadding"), m.horizontalPadding},
            {QStringLiteral("verticalPadding"), m.verticalPadding},
            {QStringLiteral("fontPixelSize"), m.fontPixelSize},
            {QStringLiteral("iconSize"), m.iconSize}};
}

}  // namespace corvanta::desktop

#include "moc_button_kit.cpp"
