// The portal backend against a fake desktop portal on the private session bus the test runs on
// (dbus-run-session), served from a connection of its own as another process would.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "shell/window_manager.hpp"
#include "system/hotkey/global_hotkey_service.hpp"
#include "system/hotkey/portal_hotkey_backend.hpp"

using namespace corvanta::desktop;

namespace {

// The modifier pair that portalTrigger writes as "CTRL+LOGO".
constexpr quint32 kCtrlMeta = Qt::ControlModifier | Qt::MetaModifier;

// One portal session as an object on the bus. The class info names the D-Bus interface under which
// Close() is exported, so the backend reaches it at the session's own path.
class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
  public:
    FakeSession(QString path, QStringList& closed) : path_(std::move(path)), closed_(closed) {}
  public slots:
    // Records the call and leaves the object registered, so a second Close() of the same session
    // would add its path again and show up where a test compares the exact list.
    void Close() { closed_ << path_; }

  private:
    QString path_;
    // Refers to the portal's `closed` list. The portal declares that list before the session
    // objects, so it is destroyed after them.
    QStringList& closed_;
};

// The global shortcuts portal: every request is answered on a later turn with `sessionAnswer`
// or `bindAnswer` (0 success, 1 cancelled by the user).
class FakeShortcutsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

  public:
    explicit FakeShortcutsPortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    uint version() const { return 1; }

    // Both answers are read when a request comes in, so a test sets them before it registers a
    // chord.
    uint sessionAnswer = 0;
    uint bindAnswer = 0;
    // Paths of the sessions that were really created, oldest first; a refused request adds none.
    QStringList sessions;
    QStringList closed;
    // One entry for each BindShortcuts call, added even when the answer is a refusal.
    QList<QList<PortalShortcut>> bound;
    // Kept for the whole run: init() clears the lists but not these objects, because the bus holds
    // only plain pointers to them.
    std::vector<std::unique_ptr<FakeSession>> sessionObjects;

    // Broadcasts the signal to whoever listens, with whatever session and identifier it is given.
    // Telling its own activations from others is left to the backend, which is what the tests
    // check.
    void activate(const QString& session, const QString& id) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QString::fromLatin1(PortalHotkeyBackend::kPath),
            QString::fromLatin1(PortalHotkeyBackend::kInterface), QStringLiteral("Activated"));
        // The C++ types decide the D-Bus signature: object path, string, unsigned 64-bit
        // timestamp, options map. A plain int for the timestamp would give a different signature.
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1)
               << QVariantMap{};
        QVERIFY(bus_.send(signal));
    }

  public slots:
    // Both paths are built from tokens the caller chose. The trailing QDBusMessage is filled in by
    // Qt and is not part of the D-Bus signature; it is needed here for the caller's bus name.
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message) {
        const QString request = path(QStringLiteral("request"), message,
                                     options.value(QStringLiteral("handle_token")).toString());
        const QString session =
            path(QStringLiteral("session"), message,
                 options.value(QStringLiteral("session_handle_token")).toString());
        if (sessionAnswer == 0) {
            sessions << session;
            // Stored before it is registered, since registering does not take ownership.
            sessionObjects.push_back(std::make_unique<FakeSession>(session, closed));
            bus_.registerObject(session, sessionObjects.back().get(),
                                QDBusConnection::ExportAllSlots);
        }
        // The handle is sent with a refusal too, so the backend has to go by the response number
        // and not by the presence of a handle.
        answer(request, sessionAnswer,
               {{QStringLiteral("session_handle"), QVariant::fromValue(QDBusObjectPath(session))}});
        return QDBusObjectPath(request);
    }
    QDBusObjectPath BindShortcuts(const QDBusObjectPath& /*session*/,
                                  // Spelled out: the bus finds the slot by its type's full name.
                                  const QList<corvanta::desktop::PortalShortcut>& shortcuts,
                                  const QString& /*parentWindow*/, const QVariantMap& options,
                                  const QDBusMessage& message) {
        // Recorded before the answer is due, so a test that waits for `bound` to grow may still be
        // ahead of the Response signal.
        bound << shortcuts;
        const QString request = path(QStringLiteral("request"), message,
                                     options.value(QStringLiteral("handle_token")).toString());
        answer(request, bindAnswer, {});
        return QDBusObjectPath(request);
    }

  private:
    // The portal's path convention, which lets a client work out the request path before the call
    // returns. A caller ":1.42" with the token "abc" gives
    // "/org/freedesktop/portal/desktop/request/1_42/abc": the colon is cut off and dots become
    // underscores.
    static QString path(const QString& kind, const QDBusMessage& message, const QString& token) {
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        return QStringLiteral("/org/freedesktop/portal/desktop/") + kind + u'/' + sender + u'/' +
               token;
    }
    void answer(const QString& request, uint response, const QVariantMap& results) {
        // The zero timer lets the calling slot return first, so the method's reply leaves before
        // the Response signal. The values are captured by copy because the slot's locals are gone
        // by then, and `this` as context drops the timer if the portal is destroyed.
        QTimer::singleShot(0, this, [this, request, response, results] {
            QDBusMessage signal = QDBusMessage::createSignal(
                request, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"));
            signal << response << results;
            bus_.send(signal);
        });
    }

    QDBusConnection bus_;
};

}  // namespace

// One fake portal serves the whole run, while each test gets a fresh backend and service. The
// backend talks over the default session connection and the portal over its own, so every message
// really crosses the bus. Both live on this thread, so the portal can answer only while the event
// loop runs, which is why results are awaited with QTRY_COMPARE.
class PortalHotkeyTest : public QObject {
    Q_OBJECT

    QDBusConnection portalBus_ =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    std::unique_ptr<FakeShortcutsPortal> portal_;
    ChangeCenter center_;
    ChangeCenter::Token token_ = 0;
    int opened_ = 0;
    // Owned by service_; valid only between init() and cleanup().
    PortalHotkeyBackend* backend_ = nullptr;
    std::unique_ptr<GlobalHotkeyService> service_;

    // The preferred trigger of one recorded call, or empty unless that call bound exactly one
    // shortcut with the expected identifier. The index must exist, so callers first wait for
    // `bound` to reach the size they need.
    [[nodiscard]] QString boundTrigger(qsizetype index) const {
        const QList<PortalShortcut>& list = portal_->bound.at(index);
        return list.size() == 1 && list.first().id == QLatin1String("open-command-palette")
                   ? list.first().options.value(QStringLiteral("preferred_trigger")).toString()
                   : QString();
    }

  private slots:
    void initTestCase() {
        // Qt has to know how to marshal the shortcut list before the portal object is called with
        // one.
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        QVERIFY(portalBus_.isConnected());
        portal_ = std::make_unique<FakeShortcutsPortal>(portalBus_);
        QVERIFY(portalBus_.registerObject(
            QString::fromLatin1(PortalHotkeyBackend::kPath), portal_.get(),
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        // The name is claimed after the object is registered, so whoever finds the name also finds
        // the object behind it.
        QVERIFY(portalBus_.registerService(QString::fromLatin1(PortalHotkeyBackend::kService)));
        // A single observer counts palette openings for all tests; init() sets the count back to
        // zero.
        token_ = center_.observe(QString::fromLatin1(kOpenCommandPalette),
                                 [this](const ChangeNotification&) { ++opened_; });
    }
    void init() {
        portal_->sessionAnswer = 0;
        portal_->bindAnswer = 0;
        portal_->bound.clear();
        portal_->closed.clear();
        portal_->sessions.clear();
        opened_ = 0;
        auto backend = std::make_unique<PortalHotkeyBackend>(QDBusConnection::sessionBus());
        // Taken before the move, after which the local pointer is empty.
        backend_ = backend.get();
        service_ = std::make_unique<GlobalHotkeyService>(std::move(backend), center_);
    }
    // Every portal session a test opened is closed once the service is gone.
    void cleanup() {
        service_.reset();
        backend_ = nullptr;
        // Close() calls arrive later, hence the wait. Sets are compared because neither the order
        // nor a repeated close matters here.
        QTRY_COMPARE(QSet<QString>(portal_->closed.begin(), portal_->closed.end()),
                     QSet<QString>(portal_->sessions.begin(), portal_->sessions.end()));
    }

    // The rows pin the order CTRL, ALT, SHIFT, LOGO whatever the order of the flags, and the
    // spelling of keys: letters and "space" in lower case, "Return" and "F5" with their capital.
    void triggers_data() {
        QTest::addColumn<quint32>("key");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("default") << quint32(Qt::Key_M) << kCtrlMeta << "CTRL+LOGO+m";
        QTest::newRow("all four with Space")
            << quint32(Qt::Key_Space)
            << quint32(Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)
            << "CTRL+ALT+SHIFT+LOGO+space";
        QTest::newRow("Return") << quint32(Qt::Key_Return) << quint32(Qt::AltModifier)
                                << "ALT+Return";
        QTest::newRow("digit") << quint32(Qt::Key_7) << quint32(Qt::ShiftModifier) << "SHIFT+7";
        QTest::newRow("F5") << quint32(Qt::Key_F5) << quint32(Qt::ShiftModifier) << "SHIFT+F5";
        QTest::newRow("outside the table") << quint32(Qt::Key_Escape) << kCtrlMeta << "";
    }
    void triggers() {
        QFETCH(quint32, key);
        QFETCH(quint32, modifiers);
        QFETCH(QString, trigger);
        QCOMPARE(portalTrigger({key, modifiers}), trigger);
    }

    void bindsTheChordAndOpensThePalette() {
        QVERIFY(service_->registerChord({Qt::Key_M, kCtrlMeta}));
        // registerChord() succeeds before the portal has answered, so the test waits for the bind
        // request. That one follows the session's answer, so the session handle is known from here
        // on.
        QTRY_COMPARE(portal_->bound.size(), 1);
        QCOMPARE(boundTrigger(0), QStringLiteral("CTRL+LOGO+m"));
        QCOMPARE(portal_->bound.at(0).first().options.value(QStringLiteral("description")),
                 QVariant(QStringLiteral("Open the command palette")));
        const QString session = backend_->sessionHandle();
        QCOMPARE(session, portal_->sessions.last());

        portal_->activate(session, QStringLiteral("open-command-palette"));
        QTRY_COMPARE(opened_, 1);
        // Another session's or another shortcut's activation is not this one's.
        portal_->activate(QStringLiteral("/org/freedesktop/portal/desktop/session/x/other"),
                          QStringLiteral("open-command-palette"));
        portal_->activate(session, QStringLiteral("something-else"));
        // An ignored signal leaves nothing to wait for, so the loop runs for a while to let both
        // arrive before the count is checked.
        QTest::qWait(100);
        QCOMPARE(opened_, 1);
        QCOMPARE(service_->activeChord(), std::optional(HotkeyChord{Qt::Key_M, kCtrlMeta}));
    }

    void reRegisteringClosesThePreviousSession() {
        QVERIFY(service_->registerChord({Qt::Key_M, kCtrlMeta}));
        QTRY_COMPARE(portal_->bound.size(), 1);
        const QString first = backend_->sessionHandle();
        QVERIFY(service_->registerChord({Qt::Key_K, kCtrlMeta}));
        QTRY_COMPARE(portal_->bound.size(), 2);
        QCOMPARE(boundTrigger(1), QStringLiteral("CTRL+LOGO+k"));
        // Compared without waiting: the bus keeps the order of one sender's messages, so a close
        // sent ahead of the second bind has been recorded by the time that bind is seen.
        QCOMPARE(portal_->closed, QStringList{first});
        const QString second = backend_->sessionHandle();
        QVERIFY(second != first);

        // A late activation of the closed session must not open the palette.
        portal_->activate(first, QStringLiteral("open-command-palette"));
        QTest::qWait(100);
        QCOMPARE(opened_, 0);
        portal_->activate(second, QStringLiteral("open-command-palette"));
        QTRY_COMPARE(opened_, 1);

        service_->unregister();
        QTRY_COMPARE(portal_->closed, (QStringList{first, second}));
    }

    // Registered again before the portal answered: the first session, made after it was let go,
    // is closed too (see cleanup), and only the second is bound.
    void registeringAgainBeforeTheAnswer() {
        // The event loop does not run in between, so the fake portal has not yet seen the first
        // request when the second chord is registered.
        QVERIFY(service_->registerChord({Qt::Key_M, kCtrlMeta}));
        QVERIFY(service_->registerChord({Qt::Key_K, kCtrlMeta}));
        QTRY_COMPARE(portal_->sessions.size(), 2);
        QTRY_COMPARE(portal_->bound.size(), 1);
        QCOMPARE(boundTrigger(0), QStringLiteral("CTRL+LOGO+k"));
        QTRY_COMPARE(portal_->closed, QStringList{portal_->sessions.first()});
        QCOMPARE(backend_->sessionHandle(), portal_->sessions.last());
    }

    // Each row fails one stage. A refused session never gets as far as binding, so its bindAnswer
    // plays no part; the cancelled binding needs a session that succeeded.
    void refusalsDropTheChord_data() {
        QTest::addColumn<uint>("sessionAnswer");
        QTest::addColumn<uint>("bindAnswer");
        QTest::addColumn<QString>("text");
        QTest::newRow("session refused")
            << 2U << 0U << "the desktop portal refused the shortcut session (response=2)";
        QTest::newRow("binding cancelled")
            << 0U << 1U << "the desktop portal did not bind the shortcut (response=1)";
    }
    void refusalsDropTheChord() {
        QFETCH(uint, sessionAnswer);
        QFETCH(uint, bindAnswer);
        QFETCH(QString, text);
        portal_->sessionAnswer = sessionAnswer;
        portal_->bindAnswer = bindAnswer;
        // Created before registering, so that it sees the chord being set as well as dropped: the
        // two changes counted below.
        QSignalSpy changed(service_.get(), &GlobalHotkeyService::activeChordChanged);
        // Announced before the message can appear; the test also fails if the message never comes.
        QTest::ignoreMessage(QtInfoMsg,
                             qPrintable(QStringLiteral("[GlobalHotkeyService] ") + text));
        QVERIFY(service_->registerChord({Qt::Key_M, kCtrlMeta}));
        QTRY_COMPARE(service_->activeChord(), std::nullopt);
        QCOMPARE(changed.count(), 2);
        // A refusal carries no system status, so the number stays -1 and the portal's response is
        // found only in the text.
        QCOMPARE(service_->lastError(), -1);
        QCOMPARE(service_->lastErrorText(), text);
        QCOMPARE(backend_->sessionHandle(), QString());
        // Only the cancelled binding leaves a session behind to be closed.
        QTRY_COMPARE(portal_->closed.size(), bindAnswer != 0 ? 1 : 0);
    }

    // A bus without the portal: the chord goes again, with the text that says what to bind.
    void noPortalSaysWhatToBind() {
        // Nobody owns this bus name, so the request comes back as an error. The fixture's own
        // service stays idle in this test.
        GlobalHotkeyService none(
            std::make_unique<PortalHotkeyBackend>(QDBusConnection::sessionBus(),
                                                  QStringLiteral("org.example.NoPortal")),
            center_);
        QVERIFY(none.registerChord({Qt::Key_M, kCtrlMeta}));
        QTRY_COMPARE(none.activeChord(), std::nullopt);
        const QString& text = none.lastErrorText();
        // The reason in the parentheses comes from the bus, so only the text around it is
        // compared.
        QVERIFY2(text.startsWith(QLatin1String("no global shortcuts from the desktop portal (")),
                 qPrintable(text));
        QVERIFY2(text.endsWith(QLatin1String("): bind the command `corvanta-desktop --palette` to "
                                             "a key in the desktop's keyboard settings")),
                 qPrintable(text));
    }

    void keyOutsideTheTableFailsAtOnce() {
        // The number is Qt::Key_Escape in hexadecimal.
        QTest::ignoreMessage(QtInfoMsg, "[GlobalHotkeyService] no portal trigger for 0x1000000");
        const auto result = service_->registerChord({Qt::Key_Escape, kCtrlMeta});
        QVERIFY(!result);
        QCOMPARE(result.error().kind, GlobalHotkeyErrorKind::unsupportedKey);
        // Gives a request sent by mistake the time to reach the portal.
        QTest::qWait(50);
        QVERIFY(portal_->bound.isEmpty());
    }
};

// Runs with a QCoreApplication: the bus needs an event loop but no display.
QTEST_GUILESS_MAIN(PortalHotkeyTest)
#include "portal_hotkey_test.moc"
