// The contact editor's application over a real application model.

#include <QTemporaryDir>
#include <QTest>

#include "account/account_testutil.hpp"
#include "account/authentication_service.hpp"
#include "app/install/screens/contacts_area.hpp"
#include "appmodel/app_data_model.hpp"
#include "live/scheduler.hpp"
#include "models/message_thread.hpp"

using namespace corvanta::desktop;

namespace {

// The contacts screen the editor's Delete goes to.
class CountingEditorScreen final : public ContactEditorScreen {
    Q_OBJECT

  public:
    // Counts the delete requests that reach the screen; the other overrides are inert answers that
    // satisfy the interface.
    int confirmations = 0;

    bool isMerging() const override { return false; }
    bool isScanningDuplicates() const override { return false; }
    QVariantList duplicateGroups() const override { return {}; }
    void attachEditor(QObject*) override {}
    void requestDeleteConfirmation() override { ++confirmations; }
    QStringList orderForMerge(const QString&, const QString&) const override { return {}; }
    void mergeFromDuplicateReview(const QString&, const QString&, const QVariantMap&) override {}
    void closeDuplicateReview() override {}
};

}  // namespace

class ContactsAreaTest : public QObject {
    Q_OBJECT

  private slots:
    // The rows under a contact lead out of the contacts section: a message opens as its
    // one-message conversation in the workspace, an event opens there too.
    void crossLinkedRowsOpenInTheWorkspace() {
        // The directory, the scheduler and the screen are declared ahead of the objects that use
        // them, so they are destroyed after those objects.
        QTemporaryDir dir;
        ManualScheduler scheduler;
        AppModelEnvironment env;
        // The model's environment takes a plain pointer, so the scheduler has to stay alive as
        // long as the model does.
        env.scheduler = &scheduler;
        env.runPipeline = false;
        AppDataModel model(std::move(env));
        AuthenticationService::Options credentialOptions;
        // Keeps the credentials in memory, and the settings file below goes into the temporary
        // directory, so the test leaves the user's own keyring and settings alone.
        credentialOptions.store = std::make_shared<MemorySecretStore>();
        credentialOptions.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
        CountingEditorScreen screen;
        ContactEditorHostOver host(model, screen,
                                   AuthenticationService::create(std::move(credentialOptions)));

        Message message;
        message.id = QUuid::createUuid();
        message.threadId = QStringLiteral("conv-7");
        message.title = QStringLiteral("Quote");
        // Starting in another section makes the later check meaningful: it passes only if opening
        // the message switches to the workspace.
        model.setNavigationSection(NavigationSection::crm);
        host.openMessage(message);
        QCOMPARE(model.navigationSection(), NavigationSection::workspace);
        const std::optional<MessageThread> shown = model.selectedThread();
        // Checked first because the next line dereferences the optional.
        QVERIFY(shown.has_value());
        QCOMPARE(*shown, MessageThread::fromSingleMessage(message));

        Activity event;
        event.id = QUuid::createUuid();
        event.type = Activity::ActivityType::event;
        event.title = QStringLiteral("Review");
        // Opening the message left the model in the workspace, so the section is set back;
        // otherwise the event's check would pass without any switch.
        model.setNavigationSection(NavigationSection::crm);
        host.openActivity(event);
        QCOMPARE(model.navigationSection(), NavigationSection::workspace);
        // With nothing selected, a default Activity's id is compared with the random one, so the
        // test fails instead of reading an empty optional.
        QCOMPARE(model.selectedActivity().value_or(Activity()).id, event.id);
        // Neither opening may take the editor's delete path.
        QCOMPARE(screen.confirmations, 0);
    }
};

QTEST_MAIN(ContactsAreaTest)
#include "contacts_area_test.moc"
