#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include "ui/appearance.hpp"
#include "ui/text_size.hpp"

namespace corvanta::desktop {

// The design tokens every screen draws with: the named colours in their light and dark values,
// the font family and sizes (scaled by the user's text size), and the four animation curves'
// durations (zero while motion is reduced). One instance in the process; QML sees it as the
// singleton `Theme` of "Corvanta.Ui".
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY appearanceChanged)
    Q_PROPERTY(int colorSchemeOverride READ colorSchemeOverrideValue WRITE
                   setColorSchemeOverrideValue NOTIFY appearanceChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY motionChanged)
    Q_PROPERTY(bool reduceMotionSetting READ reduceMotionSetting WRITE setReduceMotionSetting NOTIFY
                   motionChanged)

    // Appearance-dependent colours.
    Q_PROPERTY(QColor appBackground READ appBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor screenBackground READ screenBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor secondaryBackground READ secondaryBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor labelPrimary READ labelPrimary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor labelDisabled READ labelDisabled NOTIFY appearanceChanged)
    Q_PROPERTY(QColor labelSecondary READ labelSecondary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor labelTertiary READ labelTertiary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor border READ border NOTIFY appearanceChanged)
    Q_PROPERTY(QColor subtleFill READ subtleFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor strongFill READ strongFill NOTIFY appearanceChanged)
    Q_PROPERTY(QColor fieldBackground READ fieldBackground NOTIFY appearanceChanged)
    Q_PROPERTY(QColor fieldBorder READ fieldBorder NOTIFY appearanceChanged)
    // The desktop's own semantic colours where a screen asks for "the primary colour" and the
    // like rather than one of ours.
    Q_PROPERTY(QColor systemPrimary READ systemPrimary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor systemSecondary READ systemSecondary NOTIFY appearanceChanged)
    Q_PROPERTY(QColor success READ success NOTIFY appearanceChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY appearanceChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY appearanceChanged)
    // Fixed colours.
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentDeep READ accentDeep CONSTANT)

    // Fonts: one family; pixel sizes of the text styles follow the text size, the display
    // sizes do not.
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(double textSizeMultiplier READ textSizeMultiplier WRITE setTextSizeMultiplier NOTIFY
                   textSizeChanged)
    Q_PROPERTY(double fontScale READ fontScale NOTIFY textSizeChanged)
    Q_PROPERTY(int caption2 READ caption2 NOTIFY textSizeChanged)
    Q_PROPERTY(int caption READ caption NOTIFY textSizeChanged)
    Q_PROPERTY(int footnote READ footnote NOTIFY textSizeChanged)
    Q_PROPERTY(int subheadline READ subheadline NOTIFY textSizeChanged)
    Q_PROPERTY(int callout READ callout NOTIFY textSizeChanged)
    Q_PROPERTY(int body READ body NOTIFY textSizeChanged)
    Q_PROPERTY(int title3 READ title3 NOTIFY textSizeChanged)
    Q_PROPERTY(int title2 READ title2 NOTIFY textSizeChanged)
    Q_PROPERTY(int title READ title NOTIFY textSizeChanged)
    Q_PROPERTY(int largeTitle READ largeTitle NOTIFY textSizeChanged)
    Q_PROPERTY(int display40 READ display40 CONSTANT)
    Q_PROPERTY(int display48 READ display48 CONSTANT)
    Q_PROPERTY(int display64 READ display64 CONSTANT)

    // Animation durations in milliseconds; 0 while motion is reduced. Rows, which ignore
    // reduce motion, read the `...Always` forms.
    Q_PROPERTY(int quickMs READ quickMs NOTIFY motionChanged)
    Q_PROPERTY(int springMs READ springMs NOTIFY motionChanged)
    Q_PROPERTY(int standardMs READ standardMs NOTIFY motionChanged)
    Q_PROPERTY(int gentleMs READ gentleMs NOTIFY motionChanged)
    Q_PROPERTY(int quickMsAlways READ quickMsAlways CONSTANT)

  public:
    // The family the tokens name; `installUi` maps it to the installed Inter.
    static constexpr const char* kFontFamily = "InterVariable";
    static constexpr const char* kColorSchemeKey = "appearance/colorScheme";
    static constexpr const char* kReduceMotionKey = "appearance/reduceMotion";

    static Theme& instance();
    // The QML singleton: the one instance, owned by C++.
    static Theme* create(QQmlEngine*, QJSEngine*);

    [[nodiscard]] bool dark() const { return dark_; }
    [[nodiscard]] ColorSchemeOverride colorSchemeOverride() const { return override_; }
    void setColorSchemeOverride(ColorSchemeOverride value);
    [[nodiscard]] int colorSchemeOverrideValue() const { return static_cast<int>(override_); }
    void setColorSchemeOverrideValue(int value);
    [[nodiscard]] bool reduceMotion() const { return reduceMotion_; }
    [[nodiscard]] bool reduceMotionSetting() const { return reduceMotionSetting_; }
    void setReduceMotionSetting(bool value);

    // Reads the desktop portal from now on (the application does, tests need not).
    void followDesktop();

    [[nodiscard]] QColor appBackground() const;
    [[nodiscard]] QColor screenBackground() const { return appBackground(); }
    [[nodiscard]] QColor secondaryBackground() const;
    [[nodiscard]] QColor cardBackground() const;
    [[nodiscard]] QColor textPrimary() const;
    [[nodiscard]] QColor textSecondary() const;
    [[nodiscard]] QColor textTertiary() const;
    [[nodiscard]] QColor labelPrimary() const { return textPrimary(); }
    [[nodiscard]] QColor labelDisabled() const;
    [[nodiscard]] QColor labelSecondary() const;
    [[nodiscard]] QColor labelTertiary() const;
    [[nodiscard]] QColor border() const;
    [[nodiscard]] QColor subtleFill() const;
    [[nodiscard]] QColor strongFill() const;
    [[nodiscard]] QColor fieldBackground() const { return cardBackground(); }
    [[nodiscard]] QColor fieldBorder() const { return border(); }
    [[nodiscard]] QColor systemPrimary() const;
    [[nodiscard]] QColor systemSecondary() const;
    [[nodiscard]] QColor success() const;
    [[nodiscard]] QColor warning() const;
    [[nodiscard]] QColor danger() const;
    [[nodiscard]] static QColor accent();
    [[nodiscard]] static QColor accentDeep();

    [[nodiscard]] static QString fontFamily() { return QString::fromLatin1(kFontFamily); }
    [[nodiscard]] double textSizeMultiplier() const { return multiplier_; }
    void setTextSizeMultiplier(double value);
    [[nodiscard]] double fontScale() const;
    [[nodiscard]] int caption2() const { return scaled(12); }
    [[nodiscard]] int caption() const { return scaled(13); }
    [[nodiscard]] int footnote() const { return scaled(14); }
    [[nodiscard]] int subheadline() const { return scaled(16); }
    [[nodiscard]] int callout() const { return scaled(17); }
    [[nodiscard]] int body() const { return scaled(18); }
    [[nodiscard]] int title3() const { return scaled(21); }
    [[nodiscard]] int title2() const { return scaled(23); }
    [[nodiscard]] int title() const { return scaled(29); }
    [[nodiscard]] int largeTitle() const { return scaled(34); }
    [[nodiscard]] static int display40() { return 40; }
    [[nodiscard]] static int display48() { return 48; }
    [[nodiscard]] static int display64() { return 64; }

    [[nodiscard]] int quickMs() const { return reduceMotion_ ? 0 : 120; }
    [[nodiscard]] int springMs() const { return reduceMotion_ ? 0 : 320; }
    [[nodiscard]] int standardMs() const { return reduceMotion_ ? 0 : 200; }
    [[nodiscard]] int gentleMs() const { return reduceMotion_ ? 0 : 350; }
    [[nodiscard]] static int quickMsAlways() { return 120; }

    // A stored colour text: "#RRGGBB" (white space and every "#" ignored) or one of the named
    // colours in any case; anything else is grey.
    Q_INVOKABLE static QColor colorFromText(const QString& text);

  signals:
    void appearanceChanged();
    void motionChanged();
    void textSizeChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Theme();
    void resolve();
    [[nodiscard]] QColor pick(const QColor& light, const QColor& darkColor) const {
        return dark_ ? darkColor : light;
    }
    [[nodiscard]] int scaled(int points) const;

    ColorSchemeOverride override_ = ColorSchemeOverride::system;
    bool reduceMotionSetting_ = false;
    bool dark_ = false;
    bool reduceMotion_ = false;
    double multiplier_ = 1.0;
    DesktopAppearance* desktop_ = nullptr;
};

// Prepares an engine for the screens: the "Corvanta.Ui" module's types and import path, the
// Basic style and the font substitution. Call once per engine, before loading QML.
void installUi(QQmlEngine& engine);

}  // namespace corvanta::desktop
