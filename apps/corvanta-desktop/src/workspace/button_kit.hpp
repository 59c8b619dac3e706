#pragma once

// The colours and metrics of the application's own buttons (`AppButton`, `AppIconButton` in
// qml/workspace/), worked out by pure functions so that every screen's buttons agree, and the
// QML singleton `ButtonKit` that hands them to QML.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QVariantMap>

namespace corvanta::desktop {

enum class AppButtonStyle { primary, secondary, tertiary, destructive };
enum class AppButtonSize { small, medium, large };

// The four colours the kit draws with, as the appearance gives them.
struct ButtonPalette {
    QColor primary;
    QColor accent;
    QColor destructive;
    QColor muted;

    [[nodiscard]] static ButtonPalette forAppearance(bool dark);
};

struct ButtonColors {
    // Title, symbol, template SVG icon and spinner.
    QColor text;
    QColor fill;
    // Clear with width 0 for the styles without a border.
    QColor border;
    double borderWidth = 0.0;

    friend bool operator==(const ButtonColors&, const ButtonColors&) = default;
};

struct ButtonMetrics {
    int horizontalPadding = 0;
    int verticalPadding = 0;
    int fontPixelSize = 0;
    int iconSize = 0;

    friend bool operator==(const ButtonMetrics&, const ButtonMetrics&) = default;
};

// A button is blocked while loading or disabled. The secondary border follows `isDisabled`
// alone: a loading secondary button keeps its accent border.
[[nodiscard]] ButtonColors resolveButtonColors(AppButtonStyle style, bool isLoading,
                                               bool isDisabled, const ButtonPalette& palette);
// The round button: the same fill; the symbol white at 0.6 for every style while blocked,
// else white (primary, destructive) or the accent; a ring only for secondary (also blocked).
[[nodiscard]] ButtonColors resolveIconButtonColors(AppButtonStyle style, bool isLoading,
                                                   bool isDisabled, const ButtonPalette& palette);
[[nodiscard]] ButtonMetrics buttonMetrics(AppButtonSize size);

// "Corvanta.Workspace" ButtonKit: the functions above for QML, as maps with the keys "text",
// "fill", "border", "borderWidth" and "horizontalPadding", "verticalPadding", "fontPixelSize",
// "iconSize". Styles and sizes are the enum values in declaration order.
class ButtonKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    // As `AppButtonStyle` and `AppButtonSize`, capitalised as QML wants enum values.
    enum class Style { Primary, Secondary, Tertiary, Destructive };
    Q_ENUM(Style)
    enum class Size { Small, Medium, Large };
    Q_ENUM(Size)

    explicit ButtonKit(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static QVariantMap colors(int style, bool isLoading, bool isDisabled, bool dark);
    Q_INVOKABLE static QVariantMap iconColors(int style, bool isLoading, bool isDisabled,
                                              bool dark);
    Q_INVOKABLE static QVariantMap metrics(int size);
};

}  // namespace corvanta::desktop
