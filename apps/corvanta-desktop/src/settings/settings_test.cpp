// The preference table over a scratch settings file, the text-size row, the login item, the
// switches that drive a service, and the hot-key row against a fake grab that refuses the
// chords another application "holds".

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "keys/app_lock.hpp"
#include "keys/app_lock_testutil.hpp"
#include "live/change_center.hpp"
#include "settings/biometric_lock_preference.hpp"
#include "settings/prefs.hpp"
#include "settings/settings_controller.hpp"
#include "settings/settings_testutil.hpp"
#include "system/hotkey/global_hotkey_service.hpp"
#include "system/search/launch_at_login.hpp"

using namespace corvanta::desktop;

namespace {

// Held as quint32 to match HotkeyChord's modifiers; the preference table row casts the same value
// to int, the type the key is stored as.
constexpr quint32 kCtrlMeta = Qt::ControlModifier | Qt::MetaModifier;
const HotkeyChord kDefault{Qt::Key_M, kCtrlMeta};
// Free until a test puts it in a backend's `taken` list, so the name alone refuses nothing.
const HotkeyChord kTakenChord{Qt::Key_T, Qt::ControlModifier | Qt::AltModifier};

// Grabs whatever is not in `taken`; counts what it is asked.
class FakeBackend final : public HotkeyBackend {
  public:
    // Read afresh on each grab, so a test can make a chord unavailable, or free it again, after
    // the service has registered something.
    QList<HotkeyChord> taken;
    // Empty means that no chord is grabbed. A refused grab leaves it alone, so finding the old
    // chord here after a recording proves it was grabbed again, since starting to record releases
    // it.
    std::optional<HotkeyChord> held;

    // A successful grab replaces the held chord without needing ungrab() first. The refusal
    // returns before `held` is assigned, so a failed change keeps whatever was grabbed until then.
    std::expected<void, GlobalHotkeyError> grab(const HotkeyChord& chord) override {
        if (taken.contains(chord)) {
            return std::unexpected(globalHotkeyError(GlobalHotkeyErrorKind::taken,
                                                     QStringLiteral("held elsewhere"), 10));
        }
        held = chord;
        return {};
    }
    void ungrab() override { held.reset(); }
    // Emits whether or not a chord is held, so the service, not this fake, has to decide if a
    // press counts.
    void press() { emit pressed(); }
};

// Empties the store that a default-constructed QSettings opens, which is also the one the tests
// use to look behind Prefs. The sync() writes the removal out now instead of leaving it for later.
void clearSettings() {
    QSettings settings;
    settings.clear();
    settings.sync();
}

// Member order matters, because members are destroyed in reverse. The controller goes first, while
// the service, preferences and fakes it points to still exist; it needs the service even then, to
// end a running recording. The service in turn goes before `changes`, which it was given at
// construction.
struct HotkeyFixture {
    ChangeCenter changes;
    // Not owned: the service owns the backend, so this pointer is valid only as long as `service`
    // lives.
    FakeBackend* backend = nullptr;
    std::unique_ptr<GlobalHotkeyService> service;
    Prefs prefs;
    FakeLoginItem loginItem;
    FakeSettingsEffects effects;
    std::unique_ptr<SettingsController> controller;

    HotkeyFixture() {
        auto fake = std::make_unique<FakeBackend>();
        // The address has to be taken before the move, which leaves `fake` null.
        backend = fake.get();
        service = std::make_unique<GlobalHotkeyService>(std::move(fake), changes);
        SettingsController::Services services;
        services.prefs = &prefs;
        services.hotkeys = service.get();
        services.loginItem = &loginItem;
        services.effects = &effects;
        controller = std::make_unique<SettingsController>(std::move(services));
        // As at launch: the stored chord is registered.
        (void)service->registerChord(GlobalHotkeyService::storedChord());
    }
};

// Tells "nothing stored" apart from "the default is stored", which the chord alone could not show.
// Only the key code's presence is checked; with it absent the result is nullopt, even if a
// modifiers entry exists.
std::optional<HotkeyChord> storedChordKeys() {
    QSettings settings;
    if (!settings.contains(QLatin1String(kGlobalHotkeyKeyCodeKey))) {
        return std::nullopt;
    }
    return storedHotkeyChord(settings);
}

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus `_data`, if there is one. Tests share the settings store, so each has to start from an
// empty one.
class SettingsTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before every test function and again before every data row, so a value stored by one
    // row cannot become the starting state of the next.
    void init() { clearSettings(); }

    // Every key, its type and default; a fresh store holds none of them.
    void preferenceTable_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        // The key doubles as the row's name, so a failure names the preference. The type of the
        // literal matters as much as its value: 1.0 expects a double, 1 an int.
        const auto row = [](const char* key, const QVariant& value) {
            QTest::newRow(key) << QString::fromLatin1(key) << value;
        };
        row("notificationsEnabled", true);
        row("morningBriefingEnabled", true);
        // Minutes are counted from 0:00, so 510 is 8 * 60 + 30, or 08:30.
        row("morningBriefingMinutesFromMidnight", 510);
        row("weeklyReviewWeekday", 1);
        row("weeklyReviewMinutesFromMidnight", 480);
        row("notificationQuietHoursEnabled", false);
        // 1320 is 22:00 and the end below, 420, is 07:00. The start is larger than the end by
        // default, so code that uses the pair has to handle a span that passes midnight.
        row("notificationQuietHoursStartMinutes", 1320);
        row("notificationQuietHoursEndMinutes", 420);
        row("soundEnabled", true);
        row("richNotificationAttachmentsEnabled", true);
        row("alwaysLoadRemoteImages", false);
        row("connect.autoSuggest.enabled", true);
        row("spotlight.indexing.enabled", false);
        row("meetingRemindersEnabled", true);
        row("meetingReminderLeadMinutes", 15);
        row("joinReminderEnabled", true);
        row("allDayReminderEnabled", true);
        row("allDayReminderHourOfDay", 9);
        row("appearance", QStringLiteral("auto"));
        row("calendar.weekStart", 0);
        row("globalHotkeyEnabled", true);
        row("biometricAppLockEnabled", false);
        row("textSizeMultiplier", 1.0);
        row("globalHotkeyKeyCode", static_cast<int>(Qt::Key_M));
        row("globalHotkeyModifiers", static_cast<int>(kCtrlMeta));
    }
    void preferenceTable() {
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        Prefs prefs;
        QVERIFY(!prefs.contains(key));
        const QVariant value = prefs.value(key);
        // The type is compared separately because QVariant treats numbers of different types as
        // equal when their values match: an int 1 would pass for the text size's 1.0.
        QCOMPARE(value.typeId(), expected.typeId());
        QCOMPARE(value, expected);
        // A default written on reading would look like a stored choice, and contains() could no
        // longer tell the two apart.
        QVERIFY2(!prefs.contains(key), "reading wrote the default");
    }

    // Both counts are needed. A set drops repeats, so 25 entries with one key twice give 24 in the
    // first check, while 26 entries with one repeat pass it and fail the second. A new preference
    // changes both numbers and needs its own row in preferenceTable_data().
    void tableHoldsTwentyFiveDistinctKeys() {
        QSet<QString> keys;
        for (const PrefSpec& spec : Prefs::table()) {
            keys.insert(QString::fromLatin1(spec.key));
        }
        QCOMPARE(keys.size(), 25);
        QCOMPARE(Prefs::table().size(), 25);
    }

    // What the settings file hands back as text reads as the key's type; what does not read
    // falls back to the default instead of a zero or false.
    void storedValuesParse_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("bool text") << "soundEnabled" << QVariant("false") << QVariant(false);
        QTest::newRow("bool junk") << "soundEnabled" << QVariant("maybe") << QVariant(true);
        QTest::newRow("int text") << "meetingReminderLeadMinutes" << QVariant("20") << QVariant(20);
        // Reading checks the type and not the range, so a negative lead time comes back as it was
        // stored.
        QTest::newRow("int negative kept")
            << "meetingReminderLeadMinutes" << QVariant(-5) << QVariant(-5);
        // A plain toInt() on "soon" would give 0; the key's default, 15, is expected instead.
        QTest::newRow("int junk") << "meetingReminderLeadMinutes" << QVariant("soon")
                                  << QVariant(15);
        // QVariant itself would convert true to 1. A bool is not accepted as a number here, so the
        // hour falls back to 9.
        QTest::newRow("int from bool")
            << "allDayReminderHourOfDay" << QVariant(true) << QVariant(9);
        QTest::newRow("real text") << "textSizeMultiplier" << QVariant("1.2") << QVariant(1.2);
        // Zero parses as a real number but counts as no value for this key, so the multiplier
        // becomes 1.0.
        QTest::newRow("real zero is absent")
            << "textSizeMultiplier" << QVariant(0.0) << QVariant(1.0);
        QTest::newRow("text") << "appearance" << QVariant("dark") << QVariant("dark");
    }
    void storedValuesParse() {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);
        {
            // Written straight to the store, because Prefs::setValue() refuses a value that does
            // not fit the key's type. The block destroys the writer, which flushes it, before
            // Prefs reads.
            QSettings settings;
            settings.setValue(key, stored);
        }
        Prefs prefs;
        QCOMPARE(prefs.value(key), expected);
    }

    void writesAnnounceTheKeyAndRefuseWhatIsNoPreference() {
        Prefs prefs;
        QSignalSpy changed(&prefs, &Prefs::changed);
        QVERIFY(prefs.setValue(QStringLiteral("meetingReminderLeadMinutes"), 30));
        QCOMPARE(changed.size(), 1);
        // The signal's first argument is the key, which lets a listener ignore preferences it does
        // not use.
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("meetingReminderLeadMinutes"));
        QVERIFY(prefs.contains(QStringLiteral("meetingReminderLeadMinutes")));
        // Another reader of the same key sees it on its next read.
        QCOMPARE(QSettings().value(QStringLiteral("meetingReminderLeadMinutes")).toInt(), 30);

        // An unknown key and a value of the wrong type both return false, store nothing and emit
        // nothing, so the signal count stays at the 1 from the accepted write.
        QVERIFY(!prefs.setValue(QStringLiteral("noSuchKey"), 1));
        QVERIFY(!prefs.setValue(QStringLiteral("soundEnabled"), QStringLiteral("loud")));
        QVERIFY(!prefs.contains(QStringLiteral("soundEnabled")));
        QCOMPARE(changed.size(), 1);
        // An unknown key has no default to fall back to, so the read gives an invalid QVariant.
        QVERIFY(!prefs.value(QStringLiteral("noSuchKey")).isValid());
    }

    // The percent shown and whether "Reset" does anything.
    void textSizeRow_data() {
        QTest::addColumn<double>("multiplier");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<bool>("resetEnabled");
        // The rows fit a rounding to the nearest tenth within 0.8 to 1.3: 0.5 rises to 80%, 2.0
        // drops to 130%, and 1.04 and 0.96 both become 100%. Reset follows the rounded value, so
        // it is off at 1.04 even though the raw multiplier is not exactly 1.
        QTest::newRow("0.5") << 0.5 << "80%" << true;
        QTest::newRow("0.8") << 0.8 << "80%" << true;
        QTest::newRow("1.0") << 1.0 << "100%" << false;
        QTest::newRow("1.04") << 1.04 << "100%" << false;
        QTest::newRow("0.96") << 0.96 << "100%" << false;
        QTest::newRow("1.2") << 1.2 << "120%" << true;
        QTest::newRow("2.0") << 2.0 << "130%" << true;
    }
    void textSizeRow() {
        QFETCH(double, multiplier);
        QFETCH(QString, percent);
        QFETCH(bool, resetEnabled);
        QCOMPARE(settingsTextSizePercent(multiplier), percent);
        QCOMPARE(settingsTextSizeResetEnabled(multiplier), resetEnabled);
    }

    void textSizeSliderStoresNormalisedAndResetStoresOne() {
        FakeSettingsView view;
        view.multiplier = 1.2;
        FakeSettingsEffects effects;
        FakeLoginItem loginItem;
        SettingsController::Services services;
        // No preferences are passed: the text size is read from and written to the view, so
        // `view.multiplier` shows exactly what the controller stored.
        services.view = &view;
        services.effects = &effects;
        services.loginItem = &loginItem;
        SettingsController controller(std::move(services));
        // 0.6 lies below the smallest size, so 0.8 is what reaches the view; the raw slider
        // position is not stored.
        controller.setTextSize(0.6);
        QCOMPARE(view.multiplier, 0.8);
        // Just above the midpoint between 1.1 and 1.2, so it rounds up. A literal 1.15 has no
        // exact binary form and could land on either side.
        controller.setTextSize(1.1500001);
        QCOMPARE(controller.textSizePercent(), QStringLiteral("120%"));
        controller.resetTextSize();
        QCOMPARE(view.multiplier, 1.0);
        QVERIFY(!controller.textSizeResetEnabled());
    }

    // The switch shows the login item's real state, also when turning it did not take.
    void launchAtLoginShowsTheItem() {
        const QString folder = QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("auto"));
        // Deletes the `auto` folder under HOME with everything in it, so an entry left by an
        // earlier run cannot make the first launchAtLogin() check true.
        QDir(folder).removeRecursively();
        LaunchAtLoginService item(folder, QStringLiteral("/usr/bin/corvanta-desktop"));
        FakeSettingsEffects effects;
        SettingsController::Services services;
        services.loginItem = &item;
        services.effects = &effects;
        SettingsController controller(std::move(services));
        QVERIFY(!controller.launchAtLogin());
        controller.setLaunchAtLogin(true);
        QVERIFY(controller.launchAtLogin());
        // The entry file is checked on disk besides the getter, so a controller that merely
        // remembered the last request would fail.
        QVERIFY(QFile::exists(item.entryPath()));
        controller.setLaunchAtLogin(false);
        QVERIFY(!controller.launchAtLogin());
        QVERIFY(!QFile::exists(item.entryPath()));

        FakeLoginItem refusingItem;
        refusingItem.refuse = true;
        SettingsController::Services refusing;
        refusing.loginItem = &refusingItem;
        refusing.effects = &effects;
        SettingsController stuck(std::move(refusing));
        QSignalSpy changed(&stuck, &SettingsController::launchAtLoginChanged);
        stuck.setLaunchAtLogin(true);
        // The request did reach the item and was refused there; the controller did not drop it
        // beforehand.
        QCOMPARE(refusingItem.requests, QList<bool>{true});
        QVERIFY(!stuck.launchAtLogin());
        // The signal has to come even though the state stayed false. A switch flips itself when
        // clicked, and without a notification it would not read the property again and would go on
        // showing "on".
        QVERIFY(!changed.isEmpty());
    }

    // The privacy switches store their key and drive their service on every change, never on
    // creation; week start and appearance store only the values they offer.
    void switchesDriveTheirServices() {
        FakeSettingsEffects effects;
        // References, not copies, so each check below sees the calls made up to that point.
        const QList<bool>& scans = effects.scans;
        const QList<bool>& index = effects.index;
        const QList<int>& weekStarts = effects.weekStarts;
        const QStringList& applied = effects.applied;
        FakeLoginItem loginItem;
        Prefs prefs;
        SettingsController::Services services;
        services.prefs = &prefs;
        services.effects = &effects;
        services.loginItem = &loginItem;
        SettingsController controller(std::move(services));
        // Checked before any setter runs: building the controller must start no scan and touch no
        // index. The stored appearance is different, as the second controller below shows, and is
        // applied on creation.
        QVERIFY(scans.isEmpty() && index.isEmpty());

        // Goes off and then back to the default value. Both calls must reach the service, so
        // equality with the default is no reason to skip one.
        controller.setAutoSuggestIntegrations(false);
        controller.setAutoSuggestIntegrations(true);
        QCOMPARE(scans, (QList<bool>{false, true}));
        QVERIFY(prefs.boolValue(QStringLiteral("connect.autoSuggest.enabled")));

        controller.setDesktopSearchIndexing(true);
        QCOMPARE(index, QList<bool>{true});
        QVERIFY(prefs.boolValue(QStringLiteral("spotlight.indexing.enabled")));

        // 0 equals the default but is still stored and passed on as an explicit choice. 3 is not
        // offered, so it changes neither the store nor the list of calls.
        controller.setWeekStart(0);
        controller.setWeekStart(3);
        QCOMPARE(weekStarts, QList<int>{0});
        QVERIFY(prefs.contains(QStringLiteral("calendar.weekStart")));
        QCOMPARE(prefs.intValue(QStringLiteral("calendar.weekStart")), 0);

        controller.setAppearance(QStringLiteral("dark"));
        // Refused without a trace: nothing is applied, and the appearance stays "dark" instead of
        // falling back to "auto".
        controller.setAppearance(QStringLiteral("purple"));
        QCOMPARE(applied, QStringList{QStringLiteral("dark")});
        QCOMPARE(controller.appearance(), QStringLiteral("dark"));

        // The next start applies the stored choice at once.
        FakeSettingsEffects reapplied;
        // Shares the preferences with the first controller but gets its own effects, so whatever
        // is recorded there comes from construction alone.
        SettingsController::Services again;
        again.prefs = &prefs;
        again.effects = &reapplied;
        again.loginItem = &loginItem;
        SettingsController next(std::move(again));
        QCOMPARE(reapplied.applied, QStringList{QStringLiteral("dark")});
    }

    // The app-lock switch through the preferences: turning it on asks first and stores true
    // only on success; a cancel, a failure or an unavailable lock store nothing and announce
    // nothing; turning it off stores false at once. The app lock reads what was stored.
    void appLockSwitch_data() {
        QTest::addColumn<bool>("wasOn");
        QTest::addColumn<int>("outcome");  // -1: turned off, nothing asked
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("confirmError");
        QTest::addColumn<QStringList>("announced");
        using Kind = BiometricAuthOutcome::Kind;
        // The keys expected from Prefs::changed, in order. An empty list in a row means that
        // nothing was written.
        const QStringList key{QStringLiteral("biometricAppLockEnabled")};
        const QString refused = QStringLiteral("Authentication failed. Try again.");
        QTest::newRow("success") << false << int(Kind::success) << QString() << true << QString()
                                 << key;
        QTest::newRow("cancel") << false << int(Kind::cancelled) << QString() << false << QString()
                                << QStringList{};
        // A failure's own message is shown unchanged as the error. The cancel row expects no error
        // at all, and the unavailable row passes no message and expects a fixed text.
        QTest::newRow("failure") << false << int(Kind::failed) << refused << false << refused
                                 << QStringList{};
        QTest::newRow("unavailable")
            << false << int(Kind::unavailable) << QString() << false
            << QStringLiteral("Biometric unlock isn't available on this computer right now.")
            << QStringList{};
        QTest::newRow("off") << true << -1 << QString() << false << QString() << key;
    }
    void appLockSwitch() {
        QFETCH(bool, wasOn);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        QFETCH(bool, enabled);
        QFETCH(QString, confirmError);
        QFETCH(QStringList, announced);
        const QString key = QStringLiteral("biometricAppLockEnabled");
        Prefs prefs;
        if (wasOn) {
            QVERIFY(prefs.setValue(key, true));
        }
        auto auth = std::make_shared<AppLockFakeAuthenticator>();
        // The two functions work on `prefs` itself, which is why the spy below sees their writes
        // and why `prefs` has to outlive the setting.
        const BiometricLockPreference preference = biometricLockPreference(prefs);
        BiometricLockSetting setting(auth, preference.load, preference.store);
        // Created after the row's initial write, so that write is not counted among the
        // announcements.
        QSignalSpy changes(&prefs, &Prefs::changed);

        const bool turnOn = outcome >= 0;
        setting.setEnabled(turnOn);
        if (turnOn) {
            // Nothing is stored while the confirmation runs.
            QVERIFY(setting.isConfirming());
            QVERIFY(!setting.enabled());
            // The outcome comes back through the event loop, so the state is polled afterwards
            // instead of being checked at once.
            auth->finish(BiometricAuthOutcome::of(static_cast<BiometricAuthOutcome::Kind>(outcome),
                                                  message));
            QTRY_VERIFY(!setting.isConfirming());
            QCOMPARE(
                auth->reasons,
                QStringList{QStringLiteral("Confirm you can unlock Corvanta with fingerprint")});
        }
        // Turning the lock off must not ask for a fingerprint, so the "off" row expects no
        // attempt.
        QCOMPARE(auth->attempts, turnOn ? 1 : 0);
        QCOMPARE(setting.enabled(), enabled);
        QCOMPARE(setting.confirmError(), confirmError);
        QStringList keys;
        for (const QList<QVariant>& signal : changes) {
            keys << signal.at(0).toString();
        }
        QCOMPARE(keys, announced);
        // Turning off stores an explicit false and keeps the key, so the "off" row still contains
        // it. After a cancel, failure or unavailable lock the key was never written and stays
        // absent.
        QCOMPARE(prefs.contains(key), wasOn || enabled);
        // A static call without `prefs`, so it shows that the written value reached the shared
        // store and is read back from the same key.
        QCOMPARE(AppLockController::isLockEnabledSetting(), enabled);
    }

    // Whether the privacy card has its app-lock row: asked each time the pages are shown, the
    // latest answer counts, and a question that is never answered counts as unavailable.
    void appLockAvailability() {
        AppLockFakeAuthenticator auth;
        // Keeps the questions open until the test answers them, which lets it choose the order of
        // the answers. Each shown() adds one entry, and answer() picks it by index.
        auth.holdAvailability = true;
        const auto& questions = auth.availabilityQuestions;
        const auto answer = [&auth](int i, bool available) {
            auth.answerAvailability(i, available);
        };
        Prefs prefs;
        FakeLoginItem loginItem;
        FakeSettingsEffects effects;
        SettingsController::Services services;
        services.prefs = &prefs;
        services.loginItem = &loginItem;
        services.effects = &effects;
        services.appLock = &auth;
        SettingsController controller(std::move(services));
        QSignalSpy changed(&controller, &SettingsController::appLockAvailableChanged);
        // Before the first showing the row is hidden and no question has been asked.
        QVERIFY(!controller.appLockAvailable());
        QVERIFY(questions.isEmpty());

        controller.shown();
        answer(0, true);
        QTRY_VERIFY(controller.appLockAvailable());

        // The reader went away between two showings; the older answer comes last.
        controller.shown();
        controller.shown();
        // Index 2 is the newest question, and its "no" arrives before the answer to question 1.
        answer(2, false);
        QTRY_VERIFY(!controller.appLockAvailable());
        answer(1, true);
        // Gives the late answer its chance to arrive. Without this the check below would pass
        // simply because nothing had been delivered yet.
        QCoreApplication::processEvents();
        QVERIFY(!controller.appLockAvailable());

        controller.shown();
        answer(3, true);
        QTRY_VERIFY(controller.appLockAvailable());
        controller.shown();
        // Destroying an unfinished QPromise cancels its future, so no answer can follow; the row
        // must disappear instead of keeping the earlier "yes".
        auth.availabilityQuestions[4].reset();  // dropped unanswered
        QTRY_VERIFY(!controller.appLockAvailable());
        // One signal per real change: true, false, true, false. The outdated answer to question 1
        // adds none, and neither does asking again.
        QCOMPARE(changed.count(), 4);
    }

    void sectionStaysInRange() {
        FakeLoginItem loginItem;
        FakeSettingsEffects effects;
        SettingsController::Services services;
        services.loginItem = &loginItem;
        services.effects = &effects;
        SettingsController controller(std::move(services));
        QCOMPARE(controller.section(), 0);
        // 4 is the last valid section. 5 and -1 are ignored, not clamped: a clamp would turn -1
        // into 0, and the final check would then fail.
        controller.setSection(4);
        controller.setSection(5);
        controller.setSection(-1);
        QCOMPARE(controller.section(), 4);
    }

    // The recorded press: what is refused, what is taken, what registers; a refusal leaves the
    // chord of before registered and the stored keys as they were.
    void recordedChord_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        QTest::newRow("K alone") << int(Qt::Key_K) << 0 << false
                                 << "Add a modifier (Ctrl, Alt or Super) — a shortcut needs at "
                                    "least one.";
        // Escape gets no special treatment at this level: it is a key without a modifier, and is
        // refused like K alone.
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << false
                                << "Add a modifier (Ctrl, Alt or Super) — a shortcut needs at "
                                   "least one.";
        QTest::newRow("Shift+A") << int(Qt::Key_A) << int(Qt::ShiftModifier) << false
                                 << "Shift+A would take that key from typing everywhere — add "
                                    "Ctrl, Alt or Super (Shift alone works only with F1–F35).";
        // The keypad flag tells where the key sits and does not count as a held modifier, so this
        // press is judged as a bare 5.
        QTest::newRow("keypad only") << int(Qt::Key_5) << int(Qt::KeypadModifier) << false
                                     << "Add a modifier (Ctrl, Alt or Super) — a shortcut needs "
                                        "at least one.";
        // Shift alone is enough for a function key, which types no character, while Shift+A above
        // is refused.
        QTest::newRow("Shift+F5") << int(Qt::Key_F5) << int(Qt::ShiftModifier) << true << "";
        QTest::newRow("Ctrl+Alt+K")
            << int(Qt::Key_K) << int(Qt::ControlModifier | Qt::AltModifier) << true << "";
        QTest::newRow("Meta+Space") << int(Qt::Key_Space) << int(Qt::MetaModifier) << true << "";
        // Passes the modifier rules and fails only at the grab, so this row covers the path where
        // the old chord has to be registered again.
        QTest::newRow("taken") << int(kTakenChord.key) << int(kTakenChord.modifiers) << false
                               << "Ctrl+Alt+T is already in use — pick another shortcut.";
    }
    void recordedChord() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        HotkeyFixture f;
        f.backend->taken << kTakenChord;
        QCOMPARE(f.controller->hotkeyDisplay(), QStringLiteral("Meta+Ctrl+M"));

        f.controller->toggleHotkeyRecording();
        QVERIFY(f.controller->isRecordingHotkey());
        // Released, so the current chord can be pressed again; presses do nothing meanwhile.
        QVERIFY(!f.backend->held.has_value());
        QVERIFY(f.service->isDispatchSuspended());
        QCOMPARE(f.controller->hotkeyDisplay(), QStringLiteral("Meta+Ctrl+M"));

        const int revision = f.controller->hotkeyChordRevision();
        f.controller->captureHotkey(key, modifiers);
        QVERIFY(!f.controller->isRecordingHotkey());
        QVERIFY(!f.service->isDispatchSuspended());
        QCOMPARE(f.controller->globalHotkeyError(), message);
        // The counter rises for a refused press too, although the displayed chord is then the same
        // text as before and would reveal no change.
        QVERIFY(f.controller->hotkeyChordRevision() > revision);
        const HotkeyChord chord{static_cast<quint32>(key),
                                hotkeyModifiers(Qt::KeyboardModifiers::fromInt(modifiers))};
        if (accepted) {
            QCOMPARE(f.service->activeChord(), std::optional<HotkeyChord>(chord));
            QCOMPARE(storedChordKeys(), std::optional<HotkeyChord>(chord));
        } else {
            QCOMPARE(f.service->activeChord(), std::optional<HotkeyChord>(kDefault));
            // Recording had released the grab, so the default being held here means it was
            // registered again after the refusal.
            QCOMPARE(f.backend->held, std::optional<HotkeyChord>(kDefault));
            // Restoring the old chord must not write it: the store was empty before the recording
            // and still is.
            QCOMPARE(storedChordKeys(), std::nullopt);
            QCOMPARE(f.controller->hotkeyDisplay(), QStringLiteral("Meta+Ctrl+M"));
        }
    }

    // A press that was on its way when recording began opens no palette.
    void recordingSuspendsDispatch() {
        HotkeyFixture f;
        int opened = 0;
        const auto token = f.changes.observe(QStringLiteral("CorvantaOpenCommandPalette"),
                                             [&](const ChangeNotification&) { ++opened; });
        // Sent before recording starts but delivered only by processEvents(), so the suspension
        // has to be checked on delivery, not when the key is pressed.
        f.backend->press();
        f.controller->toggleHotkeyRecording();
        QCoreApplication::processEvents();
        QCOMPARE(opened, 0);
        // Cancelled: the chord is back and presses open the palette again.
        f.controller->toggleHotkeyRecording();
        QCOMPARE(f.backend->held, std::optional<HotkeyChord>(kDefault));
        QVERIFY(f.controller->globalHotkeyError().isEmpty());
        f.backend->press();
        QCoreApplication::processEvents();
        QCOMPARE(opened, 1);
        // The observer writes to `opened`, which is destroyed before the fixture's change center,
        // so it must not stay registered.
        f.changes.remove(token);
    }

    void capturesOnlyWhileRecording() {
        HotkeyFixture f;
        // Ctrl+Alt+K is a chord recordedChord() accepts, so only the missing recording can be the
        // reason it is ignored.
        f.controller->captureHotkey(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(f.service->activeChord(), std::optional<HotkeyChord>(kDefault));
        QCOMPARE(storedChordKeys(), std::nullopt);
    }

    void leavingWhileRecordingRestoresTheChord() {
        HotkeyFixture f;
        f.controller->toggleHotkeyRecording();
        // Destroys the controller in the middle of a recording while the service and backend live
        // on. Its destructor has to end the recording, or the shortcut would stay released and
        // suspended.
        f.controller.reset();
        QCOMPARE(f.backend->held, std::optional<HotkeyChord>(kDefault));
        QVERIFY(!f.service->isDispatchSuspended());
    }

    void switchOffWhileRecordingThenOnWithAStoredChord() {
        const HotkeyChord custom{Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier};
        {
            // Stored before the fixture is built, because its constructor registers whatever chord
            // the store holds.
            QSettings settings;
            storeHotkeyChord(settings, custom);
        }
        HotkeyFixture f;
        QCOMPARE(f.service->activeChord(), std::optional<HotkeyChord>(custom));
        f.controller->toggleHotkeyRecording();
        // Ends the recording but does not grab the chord again, unlike a cancel, because the
        // shortcut is now switched off.
        f.controller->setGlobalHotkeyEnabled(false);
        QVERIFY(!f.controller->isRecordingHotkey());
        QVERIFY(!f.service->isDispatchSuspended());
        QVERIFY(!f.backend->held.has_value());
        QVERIFY(f.controller->globalHotkeyError().isEmpty());
        QVERIFY(!f.controller->globalHotkeyEnabled());
        QVERIFY(f.prefs.contains(QStringLiteral("globalHotkeyEnabled")));
        // While switched off the row shows the default chord, although Ctrl+Shift+J is still
        // stored and returns when the switch goes on.
        QCOMPARE(f.controller->hotkeyDisplay(), QStringLiteral("Meta+Ctrl+M"));

        f.controller->setGlobalHotkeyEnabled(true);
        QCOMPARE(f.backend->held, std::optional<HotkeyChord>(custom));
        QCOMPARE(f.controller->hotkeyDisplay(), QStringLiteral("Ctrl+Shift+J"));
        QCOMPARE(storedChordKeys(), std::optional<HotkeyChord>(custom));
    }

    void resetWhileTheDefaultIsTaken() {
        const HotkeyChord custom{Qt::Key_J, Qt::ControlModifier | Qt::AltModifier};
        {
            QSettings settings;
            storeHotkeyChord(settings, custom);
        }
        HotkeyFixture f;
        // Blocked only after the fixture has grabbed the custom chord, so the reset starts from a
        // working shortcut.
        f.backend->taken << kDefault;
        f.controller->resetHotkeyToDefault();
        QCOMPARE(f.controller->globalHotkeyError(),
                 QStringLiteral("Couldn't register Meta+Ctrl+M — another app may already have "
                                "this shortcut. Disable it there or pick a different chord "
                                "later."));
        // The grab keeps the chord that worked; the next launch tries the default.
        QCOMPARE(f.backend->held, std::optional<HotkeyChord>(custom));
        QCOMPARE(f.controller->hotkeyDisplay(), QStringLiteral("Ctrl+Alt+J"));
        // The stored keys are removed even though the grab failed, so grab and store differ for
        // now: Ctrl+Alt+J works, and an empty store stands for the default.
        QCOMPARE(storedChordKeys(), std::nullopt);

        f.backend->taken.clear();
        // A second reset tries the grab again although the store is already empty, and clears the
        // earlier error once it succeeds.
        f.controller->resetHotkeyToDefault();
        QVERIFY(f.controller->globalHotkeyError().isEmpty());
        QCOMPARE(f.backend->held, std::optional<HotkeyChord>(kDefault));
    }
};

// A QCoreApplication is enough, as no window is opened, and it supplies the event loop that the
// queued presses and the QTRY checks depend on.
QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
