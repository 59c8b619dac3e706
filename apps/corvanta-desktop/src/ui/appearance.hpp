#pragma once

#include <QColor>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <optional>

namespace corvanta::desktop {

// The user's choice of colour scheme in the application, kept under "appearance/colorScheme"
// ("system", "light" or "dark").
enum class ColorSchemeOverride { system, light, dark };

// Dark or light: the application's override first, then the desktop portal's "color-scheme"
// (1 prefers dark, 2 prefers light, 0 or anything else has no preference), then the lightness
// of the palette's window colour.
bool resolveDarkScheme(ColorSchemeOverride override, std::optional<quint32> portalColorScheme,
                       const QColor& paletteWindow);

// Reduce motion when the user asked for it in the application, or when the desktop turned
// animations off ("enable-animations" false; unknown counts as on).
bool resolveReduceMotion(bool setting, std::optional<bool> desktopAnimations);

// Reads the desktop's appearance settings from the XDG settings portal on the session bus,
// asynchronously, and follows its SettingChanged signal. Without a bus or a portal the values
// stay unknown.
class DesktopAppearance : public QObject {
    Q_OBJECT

  public:
    explicit DesktopAppearance(QObject* parent = nullptr);

    // Asks the portal for both values; `changed` follows each answer that arrives.
    void start();

    [[nodiscard]] std::optional<quint32> colorScheme() const { return colorScheme_; }
    [[nodiscard]] std::optional<bool> animationsEnabled() const { return animations_; }

  signals:
    void changed();

  private slots:
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

  private:
    void read(const QString& ns, const QString& key);
    void apply(const QString& ns, const QString& key, const QVariant& value);

    std::optional<quint32> colorScheme_;
    std::optional<bool> animations_;
};

}  // namespace corvanta::desktop
