/*
 * Runs AppDataModel against a scheduler moved by hand, a channel list and a change center that
 * belong to the test object. Each test builds a fresh model from env(), acts on it through its
 * public calls or through posted notifications, and compares the state it exposes. Time passes for
 * the model's timers only when a test calls advanceTo(), so the limits are checked to the
 * millisecond. The scheduler and its clock are shared by the tests, so they measure from now() and
 * not from zero. Some tests also write to QSettings, and what they store stays there for later
 * tests unless it is removed.
 */
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <limits>

#include "appmodel/app_data_model.hpp"
#include "appmodel/startup_services_testutil.hpp"
#include "data/change_names.hpp"
#include "shell/software_updates.hpp"

using namespace corvanta::desktop;
using namespace std::chrono_literals;

namespace {

// Text that is not a UUID would give a null id here and not an error, so the literals have to be
// well formed.
Channel modelTestChannel(const char* uuid, const QString& capability, bool enabled) {
    Channel c;
    c.id = QUuid::fromString(QLatin1String(uuid));
    c.capability = capability;
    c.enabled = enabled;
    return c;
}

// Counts the queueing of pending enrichment.
class EnrichmentCount final : public corvanta::desktop::testing::NoStartupServices {
  public:
    // Keeps a reference, so the counter has to be declared before this object and outlive it.
    explicit EnrichmentCount(int& enqueued) : enqueued_(enqueued) {}
    void enqueuePendingEnrichment() override { ++enqueued_; }

  private:
    // Belongs to the test, which reads it directly while the model holds only the service
    // interface.
    int& enqueued_;
};

// The AI changes' subscriber and the model handed to the runner, kept.
class RecordingBackground final : public AppModelBackground {
  public:
    // Stays callable after the model that subscribed is destroyed, which lets a test deliver a
    // late change.
    std::function<void()> changed;
    // Becomes null by itself when the model is destroyed, and keeps nothing alive.
    QPointer<QObject> registered;
    void subscribeAiChanges(std::function<void()> f) override { changed = std::move(f); }
    void registerWithBackgroundActionRunner(QPointer<QObject> model) override {
        registered = model;
    }
};

}  // namespace

// Qt Test runs the private slots as tests, calls init() before each of them and before each data
// row, and takes a slot ending in _data as the table of the test with the same name.
class AppDataModelTest : public QObject {
    Q_OBJECT

    ManualScheduler scheduler_;
    // Handed to the model through a lambda that copies the list at the time of the call, so a
    // change made after the model was built is seen at its next call.
    QList<Channel> channels_;
    ChangeCenter center_;

    // The result points at members of this object and can be copied freely. Tests that need a
    // background, startup services or a version set them on their own copy before building the
    // model.
    AppModelEnvironment env() {
        AppModelEnvironment e;
        e.scheduler = &scheduler_;
        e.channels = [this] { return channels_; };
        e.changeCenter = &center_;
        e.runPipeline = false;
        return e;
    }

  private slots:
    void init() {
        // Without this the "absent" row of textSize would find the 1.5 that an earlier run of that
        // test stored.
        QSettings().remove(QStringLiteral("textSizeMultiplier"));
        // Tests refer to these by index: 0 is email but disabled, 1 is enabled but not email, and
        // 2 and 3 are both enabled and email, with 2 first.
        channels_ = {
            modelTestChannel("{00000000-0000-0000-0000-000000000001}", "email", false),
            modelTestChannel("{00000000-0000-0000-0000-000000000002}", "calendar", true),
            modelTestChannel("{00000000-0000-0000-0000-000000000003}", "email", true),
            modelTestChannel("{00000000-0000-0000-0000-000000000004}", "email", true),
        };
    }

    // Only a finite value above zero is taken over. Nothing stored, zero, a negative or a
    // non-finite value gives the default of 1.0.
    void textSize_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("expected");
        QTest::newRow("absent") << QVariant() << 1.0;
        QTest::newRow("1.25") << QVariant(1.25) << 1.25;
        QTest::newRow("0") << QVariant(0.0) << 1.0;
        QTest::newRow("negative") << QVariant(-2.0) << 1.0;
        // Infinity is greater than zero, so a test of the sign alone would let it through.
        QTest::newRow("not finite") << QVariant(std::numeric_limits<double>::infinity()) << 1.0;
        // Every ordered comparison with NaN is false, so a check written as "value <= 0 is bad"
        // would accept it.
        QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 1.0;
    }
    void textSize() {
        QFETCH(QVariant, stored);
        QFETCH(double, expected);
        // An invalid QVariant stands for a key that is not there, which differs from storing an
        // empty value.
        if (stored.isValid()) {
            QSettings().setValue(QStringLiteral("textSizeMultiplier"), stored);
        }
        // Built after the setting is written, so the value is the one the model finds at its
        // start.
        AppDataModel model(env());
        QCOMPARE(model.textSizeMultiplier(), expected);
        // The setter has to reach the settings at once, as they are read back while the model is
        // still alive.
        model.setTextSizeMultiplier(1.5);
        QCOMPARE(QSettings().value(QStringLiteral("textSizeMultiplier")).toDouble(), 1.5);
    }

    // A newer toast keeps its own 3 s; the same text twice lets the first timer clear it.
    void toastTimers() {
        scheduler_.advanceTo(0ms);
        AppDataModel model(env());
        const auto base = scheduler_.now();
        model.showToast(QStringLiteral("one"));
        scheduler_.advanceTo(base + 1000ms);
        model.showToast(QStringLiteral("two"));
        // The timer of "one" is due now, at 0 + 3000 ms, and has to leave "two" alone because the
        // text on show is no longer its own.
        scheduler_.advanceTo(base + 3000ms);
        QCOMPARE(model.toastMessage(), std::optional(QStringLiteral("two")));
        scheduler_.advanceTo(base + 3999ms);
        QCOMPARE(model.toastMessage(), std::optional(QStringLiteral("two")));
        // "two" was shown at 1000 ms and lasts 3000 ms, so it is still there at 3999 and gone at
        // 4000.
        scheduler_.advanceTo(base + 4000ms);
        QVERIFY(!model.toastMessage());

        const auto again = scheduler_.now();
        model.showToast(QStringLiteral("same"));
        scheduler_.advanceTo(again + 2000ms);
        model.showToast(QStringLiteral("same"));
        // The second "same" is only 1000 ms old, but the first timer is due at 0 + 3000 ms and
        // finds the text it was set for, so it clears the toast.
        scheduler_.advanceTo(again + 3000ms);
        QVERIFY(!model.toastMessage());
    }

    void toastTimerAfterModelIsGone() {
        auto model = std::make_unique<AppDataModel>(env());
        model->showToast(QStringLiteral("bye"));
        model.reset();
        // The toast's 3 s timer is still pending in the scheduler when the model goes. There is
        // nothing left to compare, so the test passes if firing that timer does not touch the
        // destroyed model.
        scheduler_.advanceTo(scheduler_.now() + 10s);
    }

    void composeEntryPoints() {
        AppDataModel model(env());
        // Of the four channels, 0 is disabled and 1 is a calendar, which leaves 2 and 3 in list
        // order.
        QCOMPARE(model.enabledEmailChannels().size(), 2);
        QCOMPARE(model.enabledEmailChannels().front().id, channels_[2].id);

        // Recipients are trimmed and those left empty are dropped, so these three entries come
        // down to one. The sender is the first enabled email channel.
        model.composeMessage(
            {QStringLiteral("  a@example.com \n"), QString(), QStringLiteral("   ")},
            QStringLiteral("Hi"));
        QCOMPARE(model.composeContext()->prefilledRecipients,
                 QStringList({QStringLiteral("a@example.com")}));
        QCOMPARE(model.composeContext()->channel->id, channels_[2].id);
        QCOMPARE(model.composeContext()->prefilledSubject, QStringLiteral("Hi"));

        // Leaves the disabled email channel and the calendar. Composing still opens a context, but
        // one without a channel to send from.
        channels_.resize(2);
        model.composeMessage({QStringLiteral("b@example.com")}, {});
        QVERIFY(!model.composeContext()->channel);
    }

    void composeReply() {
        AppDataModel model(env());
        // Collects the payloads of replies that the model hands on by notification instead of
        // opening a compose context.
        QList<QVariantMap> posted;
        center_.observe(changes::inlineReplyRequested,
                        [&](const ChangeNotification& n) { posted << n.userInfo; });
        Message m;
        m.id = QUuid::createUuid();
        // The random id matches none of the four channels, so the reply is dropped altogether,
        // with neither a context nor a notification.
        m.channelId = QUuid::createUuid();  // a removed channel
        model.composeReply(m, false);
        QVERIFY(!model.composeContext());
        QVERIFY(posted.isEmpty());

        m.channelId = channels_[1].id;  // any channel of the list, enabled or not
        model.composeReply(m, true);
        QCOMPARE(model.composeContext()->mode, ComposeMode::replyAll);
        QCOMPARE(model.composeContext()->replyTo->id, m.id);

        // A copy taken before the thread is selected, to show that the next reply leaves the open
        // context as it was.
        const auto before = model.composeContext();
        MessageThread t;
        t.id = QStringLiteral("T");
        // With a thread selected, a reply no longer opens a compose context but is requested
        // inline through the change center.
        model.selectThread(t);
        model.composeReply(m, false);
        QCOMPARE(model.composeContext(), before);
        // One notification in all, so the two earlier calls, made without a selected thread,
        // posted none.
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.front().value(QStringLiteral("mode")).toString(), QStringLiteral("reply"));
    }

    void startupStateKeepsTheKeyAway() {
        AppDataModel model(env());
        QCOMPARE(model.startupKind(), AppDataModel::StartupKind::starting);
        QCOMPARE(model.loaderTextValue(), QStringLiteral("Starting up"));
        // The recovery code has to be readable for the user who sets up encryption, while the
        // debug output of the same state must show neither it nor the key.
        model.setStartupState(StartupState::encryptionFirstTimeSetup(
            SecretBytes::fromByteArray(QByteArray(32, '\x5a')), QStringLiteral("ABCD-EFGH")));
        QCOMPARE(model.property("recoveryCode").toString(), QStringLiteral("ABCD-EFGH"));
        QVERIFY(model.loaderTextValue().isEmpty());
        QString debug;
        // The temporary QDebug ends with this statement, so the string is complete when the next
        // line reads it.
        QDebug(&debug) << model.startupState();
        QVERIFY(!debug.contains(QStringLiteral("ABCD")));
        QVERIFY(debug.contains(QStringLiteral("<redacted>")));
        // Moving on to another state must drop both the recovery code and the master key that the
        // setup state carried.
        model.setStartupState(StartupState::Kind::connectingSyncService);
        QCOMPARE(model.loaderTextValue(), QStringLiteral("Connecting…"));
        QVERIFY(model.recoveryCode().isEmpty());
        QVERIFY(model.startupState().masterKey().empty());
    }

    void updateNotices() {
        AppDataModel model(env());
        // Pins the number of notifications the model observes, so an observer added or lost shows
        // up here.
        QCOMPARE(model.notificationObserverCount(), std::size_t(8));
        const QString downloading = QString::fromLatin1(SoftwareUpdates::kUpdateDownloading);
        const QString finished = QString::fromLatin1(SoftwareUpdates::kUpdateCycleFinished);
        center_.post({downloading, {{"version", "2.0"}}, {}});
        // A cycle that finishes without an update becoming ready ends the download: the status
        // goes back to idle and version 2.0 is forgotten.
        center_.post({finished, {}, {}});
        QTRY_COMPARE(model.updateStatus(), AppDataModel::UpdateStatus::idle);
        QVERIFY(!model.updateVersion());

        int installs = 0;
        center_.post({downloading, {{"version", "2.1"}}, {}});
        center_.post({QString::fromLatin1(SoftwareUpdates::kUpdateReady),
                      {{"version", "2.1"},
                       {"notesHTML", ""},
                       {"handler", QVariant::fromValue(UpdateInstallAction{[&] { ++installs; }})}},
                      {}});
        // The same notice after an update became ready must not take the status back to idle.
        center_.post({finished, {}, {}});
        QTRY_COMPARE(model.updateStatus(), AppDataModel::UpdateStatus::ready);
        // Gives a late effect of the finished notice a turn of the event loop to arrive before the
        // status is compared again.
        QCoreApplication::processEvents();
        QCOMPARE(model.updateStatus(), AppDataModel::UpdateStatus::ready);
        QCOMPARE(model.updateVersion(), std::optional(QStringLiteral("2.1")));
        // The first call returns the install action and the second pair of brackets runs it.
        // Running it also stores the version, for the notes shown after the relaunch.
        model.relaunchAndInstallUpdate()();
        QCOMPARE(installs, 1);
        QCOMPARE(QSettings().value("whatsNew.pendingVersion").toString(), QStringLiteral("2.1"));
        // The notes came as an empty string, so no key is stored for them.
        QVERIFY(!QSettings().contains("whatsNew.pendingHTML"));
    }

    // The running version is 3.0 in every row. Notes are due when a last shown version is stored
    // and differs from it, and they come from the stored text if that belongs to 3.0, else from a
    // URL.
    void whatsNewOncePerVersion_data() {
        QTest::addColumn<QVariant>("lastShown");
        QTest::addColumn<QVariant>("pendingVersion");
        QTest::addColumn<QVariant>("pendingHtml");
        QTest::addColumn<QString>("html");  // empty: no payload
        QTest::addColumn<QString>("url");
        // With no last shown version this is a new installation and not an update, so there is
        // nothing to announce.
        QTest::newRow("first launch") << QVariant() << QVariant() << QVariant() << ""
                                      << "";
        QTest::newRow("same version") << QVariant("3.0") << QVariant() << QVariant() << ""
                                      << "";
        QTest::newRow("stored notes")
            << QVariant("2.0") << QVariant("3.0") << QVariant("<p>new</p>") << "<p>new</p>"
            << "";
        // The stored text is for 2.5, not 3.0, so it is passed over and the URL is used.
        QTest::newRow("notes of another release")
            << QVariant("2.0") << QVariant("2.5") << QVariant("<p>old</p>") << ""
            << "https://example.com/release-notes/3.0.html";
        // Going from 4.0 back to 3.0 is a change of version too: the test is for a difference, not
        // for a higher number.
        QTest::newRow("older version counts") << QVariant("4.0") << QVariant() << QVariant() << ""
                                              << "https://example.com/release-notes/3.0.html";
    }
    void whatsNewOncePerVersion() {
        QFETCH(QVariant, lastShown);
        QFETCH(QVariant, pendingVersion);
        QFETCH(QVariant, pendingHtml);
        QFETCH(QString, html);
        QFETCH(QString, url);
        QSettings settings;
        // init() leaves these keys alone, and both the previous row and updateNotices() store
        // values under them.
        for (const char* key :
             {"whatsNew.lastShownVersion", "whatsNew.pendingVersion", "whatsNew.pendingHTML"}) {
            settings.remove(key);
        }
        const std::pair<const char*, QVariant> stored[] = {
            {"whatsNew.lastShownVersion", lastShown},
            {"whatsNew.pendingVersion", pendingVersion},
            {"whatsNew.pendingHTML", pendingHtml}};
        for (const auto& [key, value] : stored) {
            if (value.isValid()) {
                settings.setValue(key, value);
            }
        }
        AppModelEnvironment e = env();
        e.appVersion = QStringLiteral("3.0");
        // The expected URL is this base, which ends in a slash, followed by the version and
        // ".html".
        e.releaseNotesBaseUrl = QStringLiteral("https://example.com/release-notes/");
        AppDataModel model(e);
        model.checkPostUpdateWhatsNew();
        QCOMPARE(model.whatsNew().has_value(), !html.isEmpty() || !url.isEmpty());
        if (model.whatsNew()) {
            // An absent part is compared as an empty string, which is how the rows write it.
            QCOMPARE(model.whatsNew()->html.value_or(QString()), html);
            QCOMPARE(model.whatsNew()->url.value_or(QString()), url);
            QCOMPARE(model.whatsNew()->version, QStringLiteral("3.0"));
        }
        // Recorded in the rows that show nothing as well, so after a first launch the next version
        // counts as an update.
        QCOMPARE(settings.value("whatsNew.lastShownVersion").toString(), QStringLiteral("3.0"));
        model.setWhatsNew(std::nullopt);
        // Makes the stored version differ from 3.0 again, so only the limit of once per run can
        // keep the notes away.
        settings.setValue("whatsNew.lastShownVersion", "1.0");
        model.checkPostUpdateWhatsNew();  // once per run
        QVERIFY(!model.whatsNew());
    }

    // A burst of AI changes queues pending enrichment once, 400 ms after its last change.
    void aiChangesAreDebounced() {
        RecordingBackground background;
        // Empty until a model is built with this background. The reference then reaches the
        // function the model subscribed.
        std::function<void()>& changed = background.changed;
        int enqueued = 0;
        AppModelEnvironment e = env();
        e.background = &background;
        EnrichmentCount services(enqueued);
        e.startup = &services;
        const auto start = scheduler_.now();
        {
            AppDataModel model(e);
            changed();
            scheduler_.advanceTo(start + 300ms);
            changed();
            // The second change at 300 ms starts the 400 ms anew, so the queueing is due at 700.
            // The first change alone would have been due at 400.
            scheduler_.advanceTo(start + 699ms);
            QCOMPARE(enqueued, 0);
            scheduler_.advanceTo(start + 700ms);
            QCOMPARE(enqueued, 1);
            // Leaves a wait pending, due at 1100 ms, when the model is destroyed at the end of
            // this block.
            changed();
        }
        changed();  // the model is gone
        // Well past 1100 ms, so neither the pending wait nor the change sent after the model's end
        // has queued anything.
        scheduler_.advanceTo(start + 2000ms);
        QCOMPARE(enqueued, 1);
    }

    void registersWithTheBackgroundRunner() {
        RecordingBackground background;
        const QPointer<QObject>& registered = background.registered;
        AppModelEnvironment e = env();
        e.background = &background;
        {
            AppDataModel model(e);
            QCOMPARE(registered.data(), &model);
        }
        // The runner was given a QPointer and does not own the model, so the entry is null once
        // the model is gone.
        QVERIFY(registered.isNull());
    }
};

// Supplies a main() with a QCoreApplication, whose event loop the QTRY checks need, but no GUI.
QTEST_GUILESS_MAIN(AppDataModelTest)
#include "app_data_model_test.moc"
