#pragma once

// The state behind every settings page: the preference values (read from `Prefs`, written when
// the user changes a control), the login item, the text size, the appearance, the global
// hot-key row, the silenced-alerts banner and the section the sidebar shows. The services it
// drives come as small interfaces so the pages can be shown and tested without the application's
// objects. GUI thread.

#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

#include "system/hotkey/hotkey_chord.hpp"
#include "system/search/launch_at_login.hpp"

namespace corvanta::desktop {

class BiometricAuthenticating;
class GlobalHotkeyService;
class Prefs;

// What the settings window's switches change in the running application besides their stored
// key.
class SettingsEffects {
  public:
    virtual ~SettingsEffects() = default;
    // Turns the integration match scan and the desktop search index on or off.
    virtual void setMatchScanEnabled(bool on) = 0;
    virtual void setDesktopIndexEnabled(bool on) = 0;
    // Stores the week start and tells the open calendars (the raw value 0, 1, 2 or 7).
    virtual void setWeekStart(int raw) = 0;
    // Applies "light", "dark" or "auto" to the windows.
    virtual void applyAppearance(const QString& appearance) = 0;
};

// The application model's text-size multiplier and the settings sidebar's section.
class SettingsViewState {
  public:
    virtual ~SettingsViewState() = default;
    [[nodiscard]] virtual double textSize() = 0;
    virtual void setTextSize(double multiplier) = 0;
    [[nodiscard]] virtual int section() = 0;
    virtual void setSection(int section) = 0;
};

// The notification service as the settings window shows it.
class AlertSettings {
  public:
    virtual ~AlertSettings() = default;
    [[nodiscard]] virtual bool alertsSilenced() = 0;
    // Reads the desktop's notification capabilities again.
    virtual void refreshAlerts() = 0;
    // Whether the desktop's notification settings can be opened, and opening them.
    [[nodiscard]] virtual bool canOpenNotificationSettings() = 0;
    virtual void openNotificationSettings() = 0;
};

// The text-size row: the percent shown, and whether "Reset" can do anything.
QString settingsTextSizePercent(double multiplier);
bool settingsTextSizeResetEnabled(double multiplier);

// "light", "dark" or "auto" (anything else) as the theme's colour-scheme override.
void applyAppearanceToTheme(const QString& appearance);

// A chord the global hot key may take: one with Ctrl, Alt or Meta, or Shift with F1 to F35.
// Shift with any other key, or no modifier, would take that key from typing everywhere.
bool isAcceptableGlobalChord(const HotkeyChord& chord);

class SettingsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvanta::desktop::Prefs* prefs READ prefs CONSTANT)
    Q_PROPERTY(int section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(double textSizeMultiplier READ textSizeMultiplier NOTIFY textSizeChanged)
    Q_PROPERTY(QString textSizePercent READ textSizePercent NOTIFY textSizeChanged)
    Q_PROPERTY(bool textSizeResetEnabled READ textSizeResetEnabled NOTIFY textSizeChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(
        bool launchAtLoginNeedsApproval READ launchAtLoginNeedsApproval NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool alertsSilenced READ alertsSilenced NOTIFY alertsSilencedChanged)
    Q_PROPERTY(bool canOpenNotificationSettings READ canOpenNotificationSettings CONSTANT)
    Q_PROPERTY(bool globalHotkeyEnabled READ globalHotkeyEnabled NOTIFY hotkeyChanged)
    Q_PROPERTY(QString globalHotkeyError READ globalHotkeyError NOTIFY hotkeyChanged)
    Q_PROPERTY(bool isRecordingHotkey READ isRecordingHotkey NOTIFY hotkeyChanged)
    Q_PROPERTY(int hotkeyChordRevision READ hotkeyChordRevision NOTIFY hotkeyChanged)
    Q_PROPERTY(QString hotkeyDisplay READ hotkeyDisplay NOTIFY hotkeyChanged)
    Q_PROPERTY(bool appLockAvailable READ appLockAvailable NOTIFY appLockAvailableChanged)
  public:
    struct Services {
        // The preferences; `Prefs::shared()` when null.
        Prefs* prefs = nullptr;
        // The palette's hot key; without it every registration fails.
        GlobalHotkeyService* hotkeys = nullptr;
        // The login item; the XDG autostart entry when null.
        LoginItem* loginItem = nullptr;
        // What the switches drive; when null they only store their key and the appearance
        // goes to the theme's override.
        SettingsEffects* effects = nullptr;
        // The text size and the sidebar's section; kept in the preferences and here when null.
        SettingsViewState* view = nullptr;
        // The notification service; without it alerts are never silenced and the banner
        // offers no button.
        AlertSettings* alerts = nullptr;
        // Whether the app lock can be used now; without it the privacy card has no app-lock
        // row.
        BiometricAuthenticating* appLock = nullptr;
    };

    explicit SettingsController(Services services, QObject* parent = nullptr);
    ~SettingsController() override;

    [[nodiscard]] Prefs* prefs() const { return prefs_; }

    [[nodiscard]] int section() const;
    void setSection(int section);

    // A preference by key (the table's default when absent), and its write from a control.
    Q_INVOKABLE QVariant pref(const QString& key) const;
    Q_INVOKABLE void setPref(const QString& key, const QVariant& value);

    [[nodiscard]] QString appearance() const;
    // Stores "light", "dark" or "auto" (anything else is refused) and applies it.
    void setAppearance(const QString& value);

    [[nodiscard]] double textSizeMultiplier() const;
    [[nodiscard]] QString textSizePercent() const {
        return settingsTextSizePercent(textSizeMultiplier());
    }
    [[nodiscard]] bool textSizeResetEnabled() const {
        return settingsTextSizeResetEnabled(textSizeMultiplier());
    }
    // The slider: the normalised value. "Reset": exactly 1.0.
    Q_INVOKABLE void setTextSize(double value);
    Q_INVOKABLE void resetTextSize();

    [[nodiscard]] bool launchAtLogin() const { return launchAtLogin_; }
    [[nodiscard]] bool launchAtLoginNeedsApproval() const { return false; }
    // Registers or removes the login item, then shows the item's real state.
    Q_INVOKABLE void setLaunchAtLogin(bool on);

    // The privacy switches that drive a service besides storing their key.
    Q_INVOKABLE void setAutoSuggestIntegrations(bool on);
    Q_INVOKABLE void setDesktopSearchIndexing(bool on);
    Q_INVOKABLE void setWeekStart(int raw);

    [[nodiscard]] bool alertsSilenced() const { return alertsSilenced_; }
    [[nodiscard]] bool canOpenNotificationSettings() const {
        return services_.alerts != nullptr && services_.alerts->canOpenNotificationSettings();
    }
    Q_INVOKABLE void openNotificationSettings();

    // The pages were shown: the login item, the notification state and whether the app lock
    // can be used are read again.
    Q_INVOKABLE void shown();
    // Reads the silenced state again (the notification service answered or failed).
    void refreshAlertsSilenced();

    [[nodiscard]] bool globalHotkeyEnabled() const;
    [[nodiscard]] const QString& globalHotkeyError() const { return hotkeyError_; }
    [[nodiscard]] bool isRecordingHotkey() const { return recording_; }
    [[nodiscard]] int hotkeyChordRevision() const { return hotkeyRevision_; }
    // The chord in force: the active one, the one active before recording began, or the
    // default when none is registered.
    [[nodiscard]] QString hotkeyDisplay() const;

    Q_INVOKABLE void setGlobalHotkeyEnabled(bool on);
    // Starts recording (the chord in force is released and presses are not dispatched, so
    // the user can press it again) or cancels it (that chord is registered again).
    Q_INVOKABLE void toggleHotkeyRecording();
    // The recorder's key press (`modifiers` as Qt::KeyboardModifiers). A refused chord leaves
    // the chord of before registered and stored.
    Q_INVOKABLE void captureHotkey(int key, int modifiers);
    Q_INVOKABLE void resetHotkeyToDefault();

    // The last answer of `Services::appLock`'s availability; false until one came.
    [[nodiscard]] bool appLockAvailable() const { return appLockAvailable_; }

  signals:
    void sectionChanged();
    void appearanceChanged();
    void textSizeChanged();
    void launchAtLoginChanged();
    void alertsSilencedChanged();
    void hotkeyChanged();
    void appLockAvailableChanged();

  private:
    void readLaunchAtLogin();
    void applyAppearance(const QString& value);
    void stopRecording(bool restore);
    void restoreChordBeforeRecording();
    [[nodiscard]] QString registrationFailure(const HotkeyChord& chord) const;
    void bumpHotkey();
    void askAppLockAvailable();
    void setAppLockAvailable(bool available);

    Services services_;
    Prefs* prefs_;
    LaunchAtLoginService defaultLoginItem_;
    LoginItem* loginItem_;
    int section_ = 0;
    bool launchAtLogin_ = false;
    bool alertsSilenced_ = false;
    QString hotkeyError_;
    bool recording_ = false;
    int hotkeyRevision_ = 0;
    std::optional<HotkeyChord> beforeRecording_;
    bool appLockAvailable_ = false;
    int appLockQuestion_ = 0;  // only the answer to the latest question counts
};

}  // namespace corvanta::desktop
