// Journey 14, signing in with a provider: on a new device the sign-in screen offers the
// catalogue's providers below the form; Demo Mail's button opens the cloud's consent page in the
// browser. A declined consent and a code the cloud refuses each show their message and leave the
// buttons usable; a callback delivered twice is taken once. Then the consent is allowed, the
// browser comes back through the corvanta:// callback and the user is signed in, with the first
// run's screens following as after a password.

#include <QTest>
#include <QUrlQuery>

#include "journey_steps.hpp"
#include "journey_support.hpp"
#include "ui/theme.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

const QString kDemoMailButton = QStringLiteral("auth.provider.demo-mail");

// The error line of the sign-in screen.
QString signInError() {
    return textOf(findItem(QStringLiteral("auth.error"))).trimmed();
}

// Whether the whole of `item` lies inside the scrolling view that holds it (a person sees it
// without scrolling).
bool isInView(QQuickItem* item) {
    if (item == nullptr || !item->isVisible()) {
        return false;
    }
    for (QQuickItem* view = item->parentItem(); view != nullptr; view = view->parentItem()) {
        if (view->inherits("QQuickFlickable")) {
            const QRectF box =
                item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
            return box.top() >= -0.5 && box.bottom() <= view->height() + 0.5;
        }
    }
    return true;
}

// The callback with its code replaced by one the cloud never gave out.
QUrl withForeignCode(const QUrl& callback) {
    QUrlQuery query(callback);
    query.removeAllQueryItems(QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("code"), QStringLiteral("not-a-code-of-this-cloud"));
    QUrl out(callback);
    out.setQuery(query);
    return out;
}

}  // namespace

class ProviderSignInJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;

    // Presses Demo Mail's button and answers the consent page it opened with `button`; the
    // corvanta:// address the page leads back to.
    std::optional<QUrl> consentWith(const QString& button) {
        QString why;
        const qsizetype before = journey_.openedUrls().urls().size();
        QQuickItem* demoMail = findItem(kDemoMailButton);
        if (!scrollIntoView(demoMail) || !click(demoMail, &why)) {
            QTest::qFail(qPrintable(failureReport(why)), __FILE__, __LINE__);
            return std::nullopt;
        }
        if (!waitUntil([&] { return journey_.openedUrls().urls().size() > before; })) {
            QTest::qFail(qPrintable(failureReport(
                             QStringLiteral("pressing Demo Mail opened no page; the form says "
                                            "\"%1\"")
                                 .arg(signInError()))),
                         __FILE__, __LINE__);
            return std::nullopt;
        }
        const auto callback = answerConsentPage(journey_.openedUrls().urls().last(), button);
        if (!callback) {
            QTest::qFail(qPrintable(failureReport(callback.error())), __FILE__, __LINE__);
            return std::nullopt;
        }
        if (callback->scheme() != QLatin1String("corvanta")) {
            QTest::qFail(qPrintable(failureReport(
                             QStringLiteral("the consent leads to %1, not back to the application")
                                 .arg(callback->toString()))),
                         __FILE__, __LINE__);
            return std::nullopt;
        }
        return *callback;
    }

    // The sign-in form shows `message` and Demo Mail's button can be pressed again.
    void expectUsableWithError(const QString& message) {
        JOURNEY_WAIT(
            signInError() == message,
            QStringLiteral("the form says \"%1\", not \"%2\"").arg(signInError(), message));
        JOURNEY_WAIT(findItem(kDemoMailButton) != nullptr &&
                         !findItem(kDemoMailButton)->property("isDisabled").toBool(),
                     QStringLiteral("Demo Mail's button stays disabled after the failure"));
        JOURNEY_VERIFY(isInView(findItem(QStringLiteral("auth.error"))),
                       QStringLiteral("the message is below the fold"));
        JOURNEY_VERIFY(findItem(QStringLiteral("auth.email")) != nullptr,
                       QStringLiteral("the sign-in form is gone"));
    }

  private slots:
    void initTestCase() {
        const auto started = journey_.cloud().start();
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() {
        journey_.quitApplication();
        journey_.cloud().stop();
    }

    // Below the address, "or" and a button for each of the catalogue's providers (three in the
    // first row, the rest behind "More sign-in options").
    void theSignInScreenOffersTheProviders() {
        journey_.startApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(findItem(QStringLiteral("auth.email")) != nullptr,
                     QStringLiteral("the first start shows no sign-in form"));
        JOURNEY_WAIT(findItem(QStringLiteral("auth.provider.demo-calendar")) != nullptr,
                     QStringLiteral("the sign-in screen offers no providers"));
        JOURNEY_VERIFY(isTextShown(QStringLiteral("or")),
                       QStringLiteral("no divider between the form and the providers"));
        // By name: Demo Calendar, Demo Contacts and Demo Issues first; Demo Mail, the fourth,
        // behind More sign-in options.
        JOURNEY_VERIFY(findItem(kDemoMailButton) == nullptr,
                       QStringLiteral("Demo Mail shows before More sign-in options is pressed"));
        QString why;
        QQuickItem* more = findItem(QStringLiteral("auth.moreOptions"));
        JOURNEY_VERIFY(scrollIntoView(more) && click(more, &why), why);
        JOURNEY_WAIT(findItem(kDemoMailButton) != nullptr,
                     QStringLiteral("More sign-in options shows no Demo Mail"));
        JOURNEY_VERIFY(isTextShown(QStringLiteral("Sign in with Demo Mail")),
                       QStringLiteral("Demo Mail's button has no title"));
        // Pictures of the section in both appearances, kept with the artifacts, once the second
        // row has faded in.
        JOURNEY_WAIT(findItem(QStringLiteral("auth.providers.secondary"))->opacity() == 1.0,
                     QStringLiteral("the second row of providers does not fade in"));
        Theme& theme = Theme::instance();
        const bool motion = theme.reduceMotionSetting();
        theme.setReduceMotionSetting(true);
        for (const bool dark : {false, true}) {
            theme.setColorSchemeOverride(dark ? ColorSchemeOverride::dark
                                              : ColorSchemeOverride::light);
            QCoreApplication::processEvents();
            (void)captureWindows(dark ? QStringLiteral("providers-dark")
                                      : QStringLiteral("providers-light"));
        }
        theme.setColorSchemeOverride(ColorSchemeOverride::system);
        theme.setReduceMotionSetting(motion);
    }

    // Deny on the consent page: the browser comes back with the provider's refusal.
    void aDeclinedConsentLeavesTheFormUsable() {
        const auto callback = consentWith(QStringLiteral("Deny"));
        if (!callback) {
            return;
        }
        journey_.app()->openUrl(*callback);
        expectUsableWithError(QStringLiteral("The sign-in was declined at the provider."));
        (void)captureWindows(QStringLiteral("declined"));
    }

    // A code the cloud refuses: its message; the genuine callback afterwards is not taken,
    // since its sign-in already ended.
    void aRefusedCodeShowsTheCloudsMessage() {
        const auto callback = consentWith(QStringLiteral("Allow"));
        if (!callback) {
            return;
        }
        // Meanwhile the person scrolled back up to the address field, away from the message
        // line below the buttons.
        JOURNEY_VERIFY(scrollIntoView(findItem(QStringLiteral("auth.email"))),
                       QStringLiteral("the address field cannot be scrolled to"));
        journey_.app()->openUrl(withForeignCode(*callback));
        expectUsableWithError(QStringLiteral("Invalid authorization"));
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.app()->openUrl(*callback);
        JOURNEY_VERIFY(
            !waitUntil([] { return findItem(QStringLiteral("auth.screen")) == nullptr; }, 3000),
            QStringLiteral("a callback of an ended sign-in signed the user in"));
        JOURNEY_VERIFY(signInError() == QLatin1String("Invalid authorization"),
                       QStringLiteral("the form says \"%1\"").arg(signInError()));
    }

    // Allow, and the callback signs in; the first run's name form follows, then the recovery
    // code and the connect step, as after a password.
    void signsInWithDemoMail() {
        const auto callback = consentWith(QStringLiteral("Allow"));
        if (!callback) {
            return;
        }
        journey_.app()->openUrl(*callback);
        // The same redirect opened twice (a browser that retries) changes nothing.
        journey_.app()->openUrl(*callback);
        JOURNEY_WAIT(
            findItem(QStringLiteral("auth.screen")) == nullptr,
            QStringLiteral("the sign-in form is still shown; it says \"%1\"").arg(signInError()));
    }

    void theFirstRunFollows() {
        journey_.saveProfile(QStringLiteral("Noor"), QStringLiteral("Haddad"));
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.confirmRecoveryCode();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(journey_.waitForConnectStep(),
                       QStringLiteral("onboarding offers no Demo Mail to connect"));
        JOURNEY_VERIFY(!journey_.isWindowShown(kMain),
                       QStringLiteral("the main window opened before onboarding ended"));
    }
};

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("provider_sign_in"),
                             [](int c, char** v, const QString&) {
                                 ProviderSignInJourney journey;
                                 return QTest::qExec(&journey, c, v);
                             });
}

#include "provider_sign_in_journey.moc"
