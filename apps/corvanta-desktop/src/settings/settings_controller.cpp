/*
 * Backs the settings window: it turns user choices into stored preferences and into calls on the
 * services it was given. Most services may be null, in which case a preference, a local field or
 * an error text takes their place. Changes to three of the preferences return through
 * Prefs::changed and become this object's own signals. The hot-key part is a small state machine:
 * toggleHotkeyRecording releases the current chord and remembers it, and captureHotkey, a second
 * toggle, the enable switch, a reset or the destructor ends the recording, either restoring that
 * chord or replacing it.
 */
#include "settings/settings_controller.hpp"

#include <QSettings>
#include <cmath>

#include "data/deliver_when_done.hpp"
#include "keys/app_lock.hpp"
#include "settings/prefs.hpp"
#include "system/hotkey/global_hotkey_service.hpp"
#include "ui/text_size.hpp"
#include "ui/theme.hpp"

namespace corvanta::desktop {

namespace {

constexpr double kSmallestTextSize = 0.8;

// Works as a range test because Qt numbers F1 to F35 consecutively.
bool isFunctionKey(quint32 key) {
    return key >= static_cast<quint32>(Qt::Key_F1) && key <= static_cast<quint32>(Qt::Key_F35);
}

}  // namespace

// Any text other than "light" or "dark", "auto" included, follows the system.
void applyAppearanceToTheme(const QString& appearance) {
    Theme& theme = Theme::instance();
    if (appearance == QLatin1String("light")) {
        theme.setColorSchemeOverride(ColorSchemeOverride::light);
    } else if (appearance == QLatin1String("dark")) {
        theme.setColorSchemeOverride(ColorSchemeOverride::dark);
    } else {
        theme.setColorSchemeOverride(ColorSchemeOverride::system);
    }
}

QString settingsTextSizePercent(double multiplier) {
    // Written as a negated "greater than" so that NaN also lands here, along with 0.8 and
    // everything below it; 0.5 shows as "80%".
    if (!(multiplier > kSmallestTextSize)) {
        return QStringLiteral("80%");
    }
    const double percent = normalizedTextSizeMultiplier(multiplier) * 100.0;
    // Rounded, not truncated: 1.15 * 100 comes out just under 115 in binary and would otherwise
    // show as 114%.
    return QString::number(static_cast<int>(std::lround(percent))) + u'%';
}

bool settingsTextSizeResetEnabled(double multiplier) {
    if (!(multiplier > kSmallestTextSize)) {
        return true;
    }
    // The tolerance absorbs floating-point noise, so a size that is 1.0 for all purposes offers no
    // reset.
    return std::abs(normalizedTextSizeMultiplier(multiplier) - 1.0) > 1e-9;
}

// Decides whether a chord may be taken from every application. Ctrl+A passes through the strong
// modifiers and Shift+F5 through the second test; Shift+A and a bare F5 fail both, since Shift
// must be the only modifier and the key a function key.
bool isAcceptableGlobalChord(const HotkeyChord& chord) {
    constexpr quint32 strong = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if ((chord.modifiers & strong) != 0) {
        return true;
    }
    return chord.modifiers == static_cast<quint32>(Qt::ShiftModifier) && isFunctionKey(chord.key);
}

SettingsController::SettingsController(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      prefs_(services_.prefs != nullptr ? services_.prefs : &Prefs::shared()),
      loginItem_(services_.loginItem != nullptr ? services_.loginItem : &defaultLoginItem_) {
    // Also covers writes made elsewhere through the same Prefs. setTextSize and resetTextSize rely
    // on it for textSizeChanged when there is no view.
    connect(prefs_, &Prefs::changed, this, [this](const QString& key) {
        if (key == QLatin1String(pref::kAppearance)) {
            emit appearanceChanged();
        } else if (key == QLatin1String(pref::kTextSizeMultiplier)) {
            emit textSizeChanged();
        } else if (key == QLatin1String(pref::kGlobalHotkeyEnabled)) {
            emit hotkeyChanged();
        }
    });
    // A stored appearance applies from the start; without one the windows follow the desktop.
    if (prefs_->contains(QLatin1String(pref::kAppearance))) {
        applyAppearance(appearance());
    }
    readLaunchAtLogin();
    if (services_.alerts != nullptr) {
        alertsSilenced_ = services_.alerts->alertsSilenced();
    }
}

SettingsController::~SettingsController() {
    // Leaving while recording must not leave the hot key released.
    if (recording_) {
        // Registers the old chord again, so a hot-key service that was passed in must still be
        // alive here.
        stopRecording(true);
    }
}

int SettingsController::section() const {
    return services_.view != nullptr ? services_.view->section() : section_;
}

void SettingsController::setSection(int section) {
    // Sections run from 0 to 4; anything else, and the section already shown, is ignored without a
    // signal.
    if (section < 0 || section > 4 || section == this->section()) {
        return;
    }
    if (services_.view != nullptr) {
        services_.view->setSection(section);
    } else {
        section_ = section;
    }
    emit sectionChanged();
}

QVariant SettingsController::pref(const QString& key) const {
    return prefs_->value(key);
}

void SettingsController::setPref(const QString& key, const QVariant& value) {
    (void)prefs_->setValue(key, value);
}

QString SettingsController::appearance() const {
    return prefs_->textValue(QLatin1String(pref::kAppearance));
}

void SettingsController::setAppearance(const QString& value) {
    // Unknown texts are refused here because the preference itself accepts any text.
    if (value != QLatin1String("light") && value != QLatin1String("dark") &&
        value != QLatin1String("auto")) {
        return;
    }
    (void)prefs_->setValue(QLatin1String(pref::kAppearance), value);
    applyAppearance(value);
}

void SettingsController::applyAppearance(const QString& value) {
    if (services_.effects != nullptr) {
        services_.effects->applyAppearance(value);
    } else {
        applyAppearanceToTheme(value);
    }
}

double SettingsController::textSizeMultiplier() const {
    return services_.view != nullptr ? services_.view->textSize()
                                     : prefs_->realValue(QLatin1String(pref::kTextSizeMultiplier));
}

void SettingsController::setTextSize(double value) {
    const double normalized = normalizedTextSizeMultiplier(value);
    if (services_.view != nullptr) {
        // With a view, the size goes to the view and not to the preference, so no Prefs signal
        // follows and this method emits its own.
        services_.view->setTextSize(normalized);
        emit textSizeChanged();
    } else {
        (void)prefs_->setValue(QLatin1String(pref::kTextSizeMultiplier), normalized);
    }
}

void SettingsController::resetTextSize() {
    if (services_.view != nullptr) {
        services_.view->setTextSize(1.0);
        emit textSizeChanged();
    } else {
        (void)prefs_->setValue(QLatin1String(pref::kTextSizeMultiplier), 1.0);
    }
}

void SettingsController::readLaunchAtLogin() {
    const bool enabled = loginItem_->isEnabled();
    if (enabled != launchAtLogin_) {
        launchAtLogin_ = enabled;
    }
    // Emitted even when nothing changed: after a refused setEnabled, the switch the user has just
    // flipped must be redrawn from the real state.
    emit launchAtLoginChanged();
}

void SettingsController::setLaunchAtLogin(bool on) {
    // The result is logged by the service; the switch shows what the login item really is.
    (void)loginItem_->setEnabled(on);
    readLaunchAtLogin();
}

void SettingsController::setAutoSuggestIntegrations(bool on) {
    (void)prefs_->setValue(QLatin1String(pref::kAutoSuggestIntegrations), on);
    if (services_.effects != nullptr) {
        services_.effects->setMatchScanEnabled(on);
    }
}

void SettingsController::setDesktopSearchIndexing(bool on) {
    (void)prefs_->setValue(QLatin1String(pref::kDesktopSearchIndexing), on);
    if (services_.effects != nullptr) {
        services_.effects->setDesktopIndexEnabled(on);
    }
}

void SettingsController::setWeekStart(int raw) {
    if (!weekStartFromRaw(raw)) {
        return;
    }
    // The calendars' own setting first: it announces only a value that differs from the stored.
    if (services_.effects != nullptr) {
        services_.effects->setWeekStart(raw);
    }
    (void)prefs_->setValue(QLatin1String(pref::kWeekStart), raw);
}

void SettingsController::openNotificationSettings() {
    if (canOpenNotificationSettings()) {
        services_.alerts->openNotificationSettings();
    }
}

void SettingsController::shown() {
    readLaunchAtLogin();
    // Refreshes the service first, so that refreshAlertsSilenced reads whatever it has already
    // updated.
    if (services_.alerts != nullptr) {
        services_.alerts->refreshAlerts();
    }
    refreshAlertsSilenced();
    askAppLockAvailable();
}

void SettingsController::askAppLockAvailable() {
    if (services_.appLock == nullptr) {
        return;
    }
    // Numbers each question so that only the latest answer counts. If the window is shown twice,
    // the answer to question 1 finds the counter at 2 and is dropped, however late it arrives.
    const int question = ++appLockQuestion_;
    const auto answered = [this, question](bool available) {
        if (question == appLockQuestion_) {
            setAppLockAvailable(available);
        }
    };
    // An answer that never comes (its authenticator went away) counts as unavailable.
    thenOn(this, services_.appLock->isAvailable(), answered).onCanceled(this, [answered] {
        answered(false);
    });
}

void SettingsController::setAppLockAvailable(bool available) {
    if (appLockAvailable_ != available) {
        appLockAvailable_ = available;
        emit appLockAvailableChanged();
    }
}

// Without an alerts service, alerts count as not silenced.
void SettingsController::refreshAlertsSilenced() {
    const bool silenced = services_.alerts != nullptr && services_.alerts->alertsSilenced();
    if (silenced != alertsSilenced_) {
        alertsSilenced_ = silenced;
        emit alertsSilencedChanged();
    }
}

bool SettingsController::globalHotkeyEnabled() const {
    return prefs_->boolValue(QLatin1String(pref::kGlobalHotkeyEnabled));
}

QString SettingsController::hotkeyDisplay() const {
    // While recording, the service has no chord registered, so the remembered one is shown.
    if (recording_ && beforeRecording_) {
        return hotkeyDisplayString(*beforeRecording_);
    }
    if (services_.hotkeys == nullptr) {
        return hotkeyDisplayString(defaultHotkeyChord());
    }
    return services_.hotkeys->displayString();
}

QString SettingsController::registrationFailure(const HotkeyChord& chord) const {
    return QStringLiteral("Couldn't register ") + hotkeyDisplayString(chord) +
           QStringLiteral(" — another app may already have this shortcut. ") +
           QStringLiteral("Disable it there or pick a different chord later.");
}

void SettingsController::bumpHotkey() {
    ++hotkeyRevision_;
    emit hotkeyChanged();
}

// Forgets the remembered chord in any case, so it cannot be restored twice.
void SettingsController::restoreChordBeforeRecording() {
    if (beforeRecording_ && services_.hotkeys != nullptr) {
        (void)services_.hotkeys->registerChord(*beforeRecording_);
    }
    beforeRecording_.reset();
}

// Ends a recording without a capture. Pass true to bring the old chord back, false when the caller
// settles the registration itself. It does not call bumpHotkey, which is left to the callers, and
// it does nothing when no recording is running.
void SettingsController::stopRecording(bool restore) {
    if (!recording_) {
        return;
    }
    recording_ = false;
    if (restore) {
        restoreChordBeforeRecording();
    } else {
        beforeRecording_.reset();
    }
    if (services_.hotkeys != nullptr) {
        services_.hotkeys->setDispatchSuspended(false);
    }
}

void SettingsController::setGlobalHotkeyEnabled(bool on) {
    (void)prefs_->setValue(QLatin1String(pref::kGlobalHotkeyEnabled), on);
    // No restore, because the switch decides: on registers the stored chord and off unregisters.
    stopRecording(false);
    QString message;
    if (on) {
        const HotkeyChord chord = GlobalHotkeyService::storedChord();
        if (services_.hotkeys == nullptr || !services_.hotkeys->registerChord(chord)) {
            message = registrationFailure(chord);
        }
    } else if (services_.hotkeys != nullptr) {
        services_.hotkeys->unregister();
    }
    // Stays empty on success, which clears an earlier error. The preference remains on even when
    // the registration failed.
    hotkeyError_ = message;
    bumpHotkey();
}

void SettingsController::toggleHotkeyRecording() {
    if (recording_) {
        stopRecording(true);
        bumpHotkey();
        return;
    }
    recording_ = true;
    hotkeyError_.clear();
    if (services_.hotkeys != nullptr) {
        // Must be read before unregister() below, since this is the chord that a cancelled or
        // rejected recording returns to.
        beforeRecording_ = services_.hotkeys->activeChord();
        // Released, so that pressing the current chord reaches the recorder; suspended, so
        // that a press already on its way opens no palette.
        services_.hotkeys->setDispatchSuspended(true);
        services_.hotkeys->unregister();
    }
    bumpHotkey();
}

// Ends the recording with the pressed chord. A chord that is refused or cannot be registered sets
// an error and brings the previous one back; one that registers replaces it. Calls outside a
// recording are ignored.
void SettingsController::captureHotkey(int key, int modifiers) {
    if (!recording_) {
        return;
    }
    const HotkeyChord chord{static_cast<quint32>(key),
                            hotkeyModifiers(Qt::KeyboardModifiers::fromInt(modifiers))};
    // Copied because the member is cleared before the checks, while restore() still needs the
    // chord.
    const std::optional<HotkeyChord> before = beforeRecording_;
    recording_ = false;
    beforeRecording_.reset();
    if (services_.hotkeys != nullptr) {
        services_.hotkeys->setDispatchSuspended(false);
    }
    const auto restore = [&] {
        if (before && services_.hotkeys != nullptr) {
            (void)services_.hotkeys->registerChord(*before);
        }
    };
    // Checked apart from the next case only for its message; isAcceptableGlobalChord would refuse
    // a chord without modifiers too.
    if (chord.modifiers == 0) {
        hotkeyError_ =
            QStringLiteral("Add a modifier (Ctrl, Alt or Super) — a shortcut needs at least one.");
        restore();
    } else if (!isAcceptableGlobalChord(chord)) {
        hotkeyError_ = hotkeyDisplayString(chord) +
                       QStringLiteral(
                           " would take that key from typing everywhere — add Ctrl, "
                           "Alt or Super (Shift alone works only with F1–F35).");
        restore();
    } else if (services_.hotkeys == nullptr) {
        hotkeyError_ = hotkeyDisplayString(chord) +
                       QStringLiteral(" can't be registered: global hot keys are unavailable.");
    } else if (const auto registered = services_.hotkeys->registerChord(chord); registered) {
        QSettings settings;
        // Stored only after the registration succeeded, so a rejected chord never replaces the
        // stored one.
        storeHotkeyChord(settings, chord);
        hotkeyError_.clear();
    } else {
        if (registered.error().kind == GlobalHotkeyErrorKind::taken) {
            hotkeyError_ = hotkeyDisplayString(chord) +
                           QStringLiteral(" is already in use — pick another shortcut.");
        } else {
            hotkeyError_ = hotkeyDisplayString(chord) + QStringLiteral(" can't be used here: ") +
                           registered.error().text();
        }
        restore();
    }
    bumpHotkey();
}

void SettingsController::resetHotkeyToDefault() {
    // No restore: the default chord registered below takes the place of the remembered one.
    stopRecording(false);
    {
        QSettings settings;
        // Comes before the registration and does not depend on it, so the stored chord is gone
        // even if the default cannot be registered now.
        removeStoredHotkeyChord(settings);
    }
    const HotkeyChord chord = defaultHotkeyChord();
    if (services_.hotkeys == nullptr || !services_.hotkeys->registerChord(chord)) {
        hotkeyError_ = registrationFailure(chord);
    } else {
        hotkeyError_.clear();
    }
    bumpHotkey();
}

}  // namespace corvanta::desktop

#include "moc_settings_controller.cpp"
