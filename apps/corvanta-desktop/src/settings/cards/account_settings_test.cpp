/*
 * Runs AccountSettingsController against an in-memory account side and checks what it sends, what
 * it shows and which inputs it keeps. A test sets up the fake, builds a controller over its
 * services, plays the user's steps through setters and invokables, and then waits until nothing is
 * running. The fake's `calls` list holds the exact requests in order, and `refreshes` counts how
 * often the account was asked for again. Setting `failure` on the fake turns the profile, deletion
 * and cancellation calls into errors, while a reset stays open until the test finishes its
 * promise.
 */
#include <QPromise>
#include <QTest>

#include "settings/cards/account_settings.hpp"
#include "settings/cards/account_settings_testutil.hpp"

using namespace corvanta::desktop;

namespace {

Account stored() {
    Account a;
    a.id = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
    a.email = QStringLiteral("Ada@Example.com");
    a.firstName = QStringLiteral("Ada");
    return a;
}

// The account side over the stored account.
struct FakeAccount : testing::FakeAccountSide {
    // Signed in from the start, so a test for the signed-out state has to clear signedIn and let
    // the controller read the account after that.
    FakeAccount() { signedIn = stored(); }
};

}  // namespace

// Each test function makes its own fake and controller, so no state passes from one row to the
// next. The fake is declared first because the services hold plain pointers to it: it has to be
// destroyed after the controller.
class AccountSettingsTest : public QObject {
    Q_OBJECT

  private slots:
    // Save Changes: enabled only with an account and a field that differs (blanks and case
    // count); typing a field back disables it again.
    void profileChanges_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("as stored") << true << "Ada@Example.com"
                                   << "Ada"
                                   << "" << false << false;
        // "Ada " against the stored "Ada": one trailing blank is enough to enable the save, as
        // names are not trimmed for the comparison.
        QTest::newRow("trailing blank") << true << "Ada@Example.com"
                                        << "Ada "
                                        << "" << true << true;
        QTest::newRow("case") << true << "ada@example.com"
                              << "Ada"
                              << "" << true << true;
        QTest::newRow("last name") << true << "Ada@Example.com"
                                   << "Ada"
                                   << "L" << true << true;
        QTest::newRow("no account, empty") << false << ""
                                           << ""
                                           << "" << false << false;
        // Separates the two answers: typed text counts as a change from the empty values, yet
        // without an account there is nothing to save to.
        QTest::newRow("no account, typed") << false << "a@b.co"
                                           << ""
                                           << "" << true << false;
    }
    void profileChanges() {
        QFETCH(bool, signedIn);
        QFETCH(QString, email);
        QFETCH(QString, first);
        QFETCH(QString, last);
        FakeAccount fake;
        if (!signedIn) {
            // Cleared before the controller exists, so neither its construction nor appear() finds
            // an account.
            fake.signedIn.reset();
        }
        AccountSettingsController c(fake.services());
        // Fills the fields from the account first; called after the setters it would overwrite the
        // row's input.
        c.appear();
        c.setEmail(email);
        c.setFirstName(first);
        c.setLastName(last);
        QTEST(c.hasProfileChanges(), "changes");
        QTEST(c.canSaveProfile(), "canSave");
        // Called in every row, also where canSaveProfile() is false, so the refusal has to come
        // from saveProfile() itself and not just from a disabled button.
        c.saveProfile();
        // The fake records an update without changing its stored account, so hasProfileChanges()
        // still gives the row's answer after the save and can be used for the expected count.
        QTRY_VERIFY(!c.busy());
        // Without an account nothing is sent, whatever was typed.
        QCOMPARE(fake.calls.size(), signedIn && c.hasProfileChanges() ? 1 : 0);
    }

    // What a save sends: the e-mail trimmed and only when it changed, both names as typed; an
    // address that is no address is refused before anything is sent.
    void profileSave_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("error");
        QTest::newRow("first name only")
            << "Ada@Example.com"
            << "Grace" << QStringList{"update <none>|Grace|"} << QString();
        // The address loses its blanks and the newline, but "Ada " keeps its blank: trimming
        // applies to the e-mail alone.
        QTest::newRow("e-mail trimmed")
            << "  grace@example.org \n"
            << "Ada " << QStringList{"update grace@example.org|Ada |"} << QString();
        // The raw text differs from the stored address, so the save is allowed; after trimming
        // they are equal, so the request goes out without an e-mail.
        QTest::newRow("blanks around the stored e-mail")
            << " Ada@Example.com "
            << "Ada" << QStringList{"update <none>|Ada|"} << QString();
        QTest::newRow("no domain")
            << "grace@"
            << "Ada" << QStringList{} << "Failed to save profile: Enter a valid email address.";
        // The part after the first "@" does have an inner dot, so this row fails on the second "@"
        // alone.
        QTest::newRow("two at signs")
            << "a@b@c.org"
            << "Ada" << QStringList{} << "Failed to save profile: Enter a valid email address.";
        // Trimming reaches only the ends, so the blank inside the address remains and has to be
        // refused.
        QTest::newRow("blank inside")
            << "gr ace@example.org"
            << "Ada" << QStringList{} << "Failed to save profile: Enter a valid email address.";
    }
    void profileSave() {
        QFETCH(QString, email);
        QFETCH(QString, first);
        QFETCH(QStringList, calls);
        QFETCH(QString, error);
        FakeAccount fake;
        AccountSettingsController c(fake.services());
        c.appear();
        c.setEmail(email);
        c.setFirstName(first);
        c.saveProfile();
        QTRY_VERIFY(!c.busy());
        QCOMPARE(fake.calls, calls);
        QCOMPARE(c.showProfileError(), !error.isEmpty());
        QCOMPARE(c.profileErrorMessage(), error);
        // The account is read again once after a save that went through, and not at all when the
        // address was refused.
        QCOMPARE(fake.refreshes, calls.isEmpty() ? 0 : 1);
        QCOMPARE(c.email(), email);  // the fields keep what was typed
    }

    void profileSaveFailureKeepsTheEdits() {
        FakeAccount fake;
        // Set before the save, so the request is recorded and then answered with this error.
        fake.failure = AuthError::serverError(QStringLiteral("Profile service unavailable"));
        AccountSettingsController c(fake.services());
        c.appear();
        c.setLastName(QStringLiteral("Lovelace"));
        c.saveProfile();
        QTRY_VERIFY(!c.busy());
        QVERIFY(c.showProfileError());
        QCOMPARE(c.profileErrorMessage(),
                 QStringLiteral("Failed to save profile: ") + fake.failure->description());
        QCOMPARE(c.lastName(), QStringLiteral("Lovelace"));
        // True only if the running flag was cleared and the typed name still differs from the
        // account, so the user can press Save again without retyping.
        QVERIFY(c.canSaveProfile());
        QCOMPARE(fake.refreshes, 0);
    }

    // Reset: one at a time; true ends quietly, false or a cancelled reset shows the failure.
    void reset_data() {
        QTest::addColumn<int>("answer");  // 1 true, 0 false, -1 cancelled
        QTest::addColumn<bool>("failed");
        QTest::newRow("reset") << 1 << false;
        QTest::newRow("data still held") << 0 << true;
        QTest::newRow("cancelled") << -1 << true;
    }
    // The fake leaves its promise open, which holds the controller in the resetting state long
    // enough to try a second press.
    void reset() {
        QFETCH(int, answer);
        QFETCH(bool, failed);
        FakeAccount fake;
        AccountSettingsController c(fake.services());
        c.setShowResetConfirmation(true);
        c.confirmReset();
        QVERIFY(!c.showResetConfirmation());
        QVERIFY(c.isResetting());
        c.setShowResetConfirmation(true);  // the button takes no press while it runs
        QVERIFY(!c.showResetConfirmation());
        // A second confirmation during the open reset must not reach the data manager: the list
        // below still holds a single "reset".
        c.confirmReset();
        QCOMPARE(fake.calls, QStringList{"reset"});
        if (answer >= 0) {
            // The result has to be added before finish(), since a finished promise takes no more
            // results.
            fake.reset->addResult(answer == 1);
            fake.reset->finish();
        } else {
            // Cancelled with no result added, so there is no bool to read and the controller must
            // handle the cancellation as a case of its own.
            fake.reset->future().cancel();
            fake.reset->finish();
        }
        QTRY_VERIFY(!c.isResetting());
        QCOMPARE(!c.resetError().isEmpty(), failed);
        if (failed) {
            QVERIFY(c.resetError().startsWith(u"Couldn't reset the local data"));
        }
    }

    void logoutStartsOnce() {
        FakeAccount fake;
        AccountSettingsController c(fake.services());
        c.setShowLogoutConfirmation(true);
        c.confirmLogout();
        QVERIFY(!c.showLogoutConfirmation());
        // The guard has to be set on the session by the time confirmLogout() returns, with no
        // event loop turn in between; the second call is made while it is on.
        QVERIFY(fake.loggingOut);
        c.confirmLogout();  // still logging out
        QTRY_VERIFY(!c.busy());
        QCOMPARE(fake.calls, QStringList{"logout"});
    }

    // The deletion check trims and lower-cases; the request carries the input as typed.
    void deletionCheck_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << ""
                               << "" << QStringList{} << "Please type your email to confirm.";
        // Trims to nothing, so it gets the prompt for an empty input and not the mismatch message.
        QTest::newRow("blank") << " \n "
                               << "" << QStringList{} << "Please type your email to confirm.";
        // Differs from the stored address only in ".org" against ".com", so a comparison of the
        // local part or the domain's beginning would not be enough.
        QTest::newRow("other address")
            << "ada@example.org"
            << "" << QStringList{} << "That doesn't match the email on your account.";
        QTest::newRow("case and blanks")
            << "  ADA@example.COM\t"
            << "" << QStringList{"delete [  ADA@example.COM\t] [<none>]"} << QString();
        QTest::newRow("with a reason")
            << "ada@example.com"
            << " too many mails " << QStringList{"delete [ada@example.com] [ too many mails ]"}
            << QString();
    }
    void deletionCheck() {
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        QFETCH(QStringList, calls);
        QFETCH(QString, error);
        FakeAccount fake;
        AccountSettingsController c(fake.services());
        // Holds without a call to appear(): the controller takes the account over when it is made.
        QVERIFY(c.showDeletionSection());
        c.setDeletionExpanded(true);
        c.setDeletionEmailInput(typed);
        c.setDeletionReasonInput(reason);
        c.submitDeletion();
        QTRY_VERIFY(!c.busy());
        QCOMPARE(fake.calls, calls);
        QCOMPARE(c.deletionError(), error);
        if (calls.isEmpty()) {
            QVERIFY(c.deletionExpanded());
            QCOMPARE(c.deletionEmailInput(), typed);  // a failed check keeps the inputs
        } else {
            // After the refresh the account is pending: the banner takes the section's place.
            QCOMPARE(fake.refreshes, 1);
            // The fake's deletion request puts both dates on its account, so the refresh that
            // follows finds a pending deletion. Form and section must then both be gone.
            QVERIFY(!c.deletionExpanded());
            QVERIFY(c.deletionEmailInput().isEmpty());
            QVERIFY(!c.showDeletionSection());
            QVERIFY(c.showPendingDeletionBanner());
        }
    }

    void deletionAndCancellationFailures() {
        FakeAccount fake;
        fake.failure = AuthError::serverError(QStringLiteral("Try later"));
        AccountSettingsController c(fake.services());
        c.setDeletionExpanded(true);
        c.setDeletionEmailInput(QStringLiteral("ada@example.com"));
        c.setDeletionReasonInput(QStringLiteral("why"));
        c.submitDeletion();
        QTRY_VERIFY(!c.busy());
        QCOMPARE(c.deletionError(),
                 QStringLiteral("Failed to schedule deletion: ") + fake.failure->description());
        QVERIFY(c.deletionExpanded());
        QCOMPARE(c.deletionReasonInput(), QStringLiteral("why"));
        // Closing the section drops its error; while it stayed open, the error and the typed
        // reason were kept for another try.
        c.setDeletionExpanded(false);
        QVERIFY(c.deletionError().isEmpty());

        // The failed request left the account without dates, so they are set by hand to bring up
        // the banner.
        fake.signedIn->deletedAt = Instant{1.0};
        fake.signedIn->scheduledPurgeAt = Instant{1'800'000'000.0};
        // Changing the fake's account notifies nobody; the controller sees the dates only when
        // told to read the account again.
        c.accountChanged();
        QVERIFY(c.showPendingDeletionBanner());
        QVERIFY(c.purgeText().startsWith(u"We'll permanently remove your account on "));
        QVERIFY(c.purgeText().endsWith(u". Cancel here if this wasn't you."));
        c.cancelDeletion();
        QTRY_VERIFY(!c.busy());
        QCOMPARE(c.cancelDeletionError(),
                 QStringLiteral("Couldn't cancel: ") + fake.failure->description());
        // With the failure gone the cancellation clears both dates on the fake, so the banner
        // gives way to the deletion section and the earlier error disappears.
        fake.failure.reset();
        c.cancelDeletion();
        QTRY_VERIFY(!c.busy());
        QVERIFY(c.cancelDeletionError().isEmpty());
        QVERIFY(c.showDeletionSection());
        // Only the successful cancellation refreshes the account; the failed deletion and the
        // failed cancellation before it add nothing.
        QCOMPARE(fake.refreshes, 1);
    }

    // The controller outlives the page: a page made again starts with the deletion form
    // closed and empty, no banner error and no logout confirmation.
    void aNewPageStartsTheFormsAfresh() {
        FakeAccount fake;
        AccountSettingsController c(fake.services());
        c.appear();
        c.setDeletionExpanded(true);
        c.setDeletionEmailInput(QStringLiteral("someone@else.org"));
        c.setDeletionReasonInput(QStringLiteral("why"));
        // The address does not match the account, which leaves an error on the form without
        // sending a request. That is why the call list is still empty further down.
        c.submitDeletion();
        QVERIFY(!c.deletionError().isEmpty());
        c.setShowLogoutConfirmation(true);

        // The same controller is shown a second time, as when the user leaves the page and comes
        // back.
        c.appear();
        QVERIFY(!c.deletionExpanded());
        QVERIFY(c.deletionEmailInput().isEmpty());
        QVERIFY(c.deletionReasonInput().isEmpty());
        QVERIFY(c.deletionError().isEmpty());
        QVERIFY(!c.showLogoutConfirmation());
        QVERIFY(fake.calls.isEmpty());

        // The banner's error needs its own setup: a pending account and a cancellation that fails.
        fake.failure = AuthError::serverError(QStringLiteral("Try later"));
        fake.signedIn->deletedAt = Instant{1.0};
        fake.signedIn->scheduledPurgeAt = Instant{2.0};
        c.accountChanged();
        c.cancelDeletion();
        QTRY_VERIFY(!c.busy());
        QVERIFY(!c.cancelDeletionError().isEmpty());
        c.appear();
        QVERIFY(c.cancelDeletionError().isEmpty());
    }

    // Pending deletion needs both dates; the version falls back to "1.0.0".
    void pendingNeedsBothDates() {
        FakeAccount fake;
        // With deletedAt alone there is no purge date to announce, so the account still counts as
        // not pending and the deletion section stays.
        fake.signedIn->deletedAt = Instant{1.0};
        AccountSettingsController c(fake.services());
        QVERIFY(c.showDeletionSection());
        QVERIFY(!c.showPendingDeletionBanner());
        QCOMPARE(c.versionText(), QStringLiteral("1.0.0"));
        // Signed out, both are hidden: the section and the banner are not simply opposites of each
        // other.
        fake.signedIn.reset();
        c.accountChanged();
        QVERIFY(!c.showDeletionSection());
        QVERIFY(!c.showPendingDeletionBanner());
    }
};

// Runs on a QCoreApplication without a GUI; the QTRY_ macros still process the events that the
// controller's tasks and futures may need.
QTEST_GUILESS_MAIN(AccountSettingsTest)
#include "account_settings_test.moc"
