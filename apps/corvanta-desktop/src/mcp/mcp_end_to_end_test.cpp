// The MCP service over a scratch account and the core's server, driven by the MCP Python SDK's
// client through the bridge program: the first call of an unknown client raises the approval
// sheet, approving it in the sheet lets the client call tools, and the account's reset after the
// client has gone still replaces the database files.
//
// The test program runs from the build tree, so the server admits exactly the bridge built
// there; the socket lies in the scratch folder through CORVANTA_MCP_SOCKET, which the
// bridge inherits through the client.

#include <algorithm>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include "app/qml/app_singletons.hpp"
#include "data/data_testutil.hpp"
#include "mcp/mcp_screens.hpp"
#include "mcp/mcp_server_service.hpp"
#include "mcp/mcp_testutil.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The account's services with the MCP server, when there is one, among the holders of the
// storage stopped before the account's files go.
class McpServices final : public RecordingServices {
  public:
    McpServices(testing::Account& account, std::unique_ptr<McpServerService>& mcp)
        : RecordingServices(account), mcp_(mcp) {}
    QFuture<void> stopMcpServer() override { return mcp_ ? mcp_->reset() : QFuture<void>(); }

  private:
    std::unique_ptr<McpServerService>& mcp_;
};

constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Mcp

Window {
    width: 900
    height: 900
    visible: true
    color: Theme.appBackground
    McpApprovalPresenter {
        objectName: "presenter"
        anchors.fill: parent
        service: App.McpServer
    }
}
)";

// What the SDK client printed for a plan of tool calls through the bridge.
QJsonObject runClient(const QString& planFile) {
    QProcess client;
    client.setProgram(QStringLiteral(CORVANTA_TEST_PYTHON));
    client.setArguments({QStringLiteral(CORVANTA_SDK_CLIENT), planFile});
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start();
    if (!client.waitForFinished(60000)) {
        client.kill();
        client.waitForFinished();
        return {{QStringLiteral("error"), QStringLiteral("the client did not finish")}};
    }
    return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
}

QString writePlan(const QString& dir, const QString& name, const QStringList& tools) {
    QJsonArray calls;
    for (const QString& tool : tools) {
        calls.append(QJsonObject{{QStringLiteral("name"), tool},
                                 {QStringLiteral("arguments"), QJsonObject{}}});
    }
    const QJsonObject plan{{QStringLiteral("transport"), QStringLiteral("stdio")},
                           {QStringLiteral("command"), QStringLiteral(CORVANTA_MCP_BRIDGE_PATH)},
                           {QStringLiteral("calls"), calls}};
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(plan).toJson());
    }
    return path;
}

bool finished(const QFuture<void>& f) {
    return QTest::qWaitFor([&] { return f.isFinished(); }, 30000);
}

}  // namespace

class McpEndToEndTest : public QObject {
    Q_OBJECT

  private slots:
    void approvalThroughTheSheetThenToolsThenReset() {
        QVERIFY2(QFile::exists(QStringLiteral(CORVANTA_TEST_PYTHON)),
                 "the test tools' Python environment is missing: run scripts/install-deps.sh");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        qputenv("CORVANTA_MCP_SOCKET", (dir.path() + QStringLiteral("/run/mcp.sock")).toUtf8());

        testing::Account account(dir.path());
        // The host outlives the service.
        FakeMcpHost host;
        std::unique_ptr<McpServerService> mcp;
        McpServices services(account, mcp);
        account.dm->attachAccountServices(services.lifecycle());
        QVERIFY(finished(account.dm->startup()));
        settle(*account.dm);

        McpServerService::Options options;
        host.makeServer = [&account] {
            return coreMcpServer(
                account.dm->dbQueue().runSync([&account] { return account.service->core(); }));
        };
        options.host = &host;
        options.session = std::make_shared<UnlockedMcpSession>();
        const int& raised = host.raised;
        options.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
        options.log = [](const QString&) {};
        mcp = std::make_unique<McpServerService>(std::move(options));
        mcp->start();
        QVERIFY2(mcp->isRunning(), qPrintable(mcp->lastError().value_or(QString())));

        UiScene scene;
        installAppControllers(scene.engine());
        installMcpScreens(scene.engine());
        scene.setController(*mcp);
        QVERIFY(scene.load(kScene));

        // An unknown client: its call is refused and it waits for approval; the sheet shows.
        const QString first =
            writePlan(dir.path(), QStringLiteral("first.json"), {QStringLiteral("tasks.list")});
        QFuture<QJsonObject> waiting = QtConcurrent::run([first] { return runClient(first); });
        QTRY_VERIFY_WITH_TIMEOUT(mcp->pendingApproval().has_value(), 30000);
        QCOMPARE(raised, 1);
        QTRY_VERIFY(waiting.isFinished());
        const QJsonObject refused = waiting.result();
        QVERIFY2(!refused.contains(QStringLiteral("error")),
                 qPrintable(QJsonDocument(refused).toJson()));
        QVERIFY(refused.value("results").toArray().at(0).toObject().value("isError").toBool());

        QTRY_VERIFY(scene.item(QStringLiteral("mcp.approval.sheet")) != nullptr);
        QQuickItem* sheet = scene.item(QStringLiteral("mcp.approval.sheet"));
        QTRY_VERIFY(sheet->isVisible());
        const QString name = QString::fromStdString(mcp->pendingApproval()->display_name);
        QCOMPARE(UiScene::itemIn(sheet, QStringLiteral("sheet.title"))->property("text").toString(),
                 QStringLiteral("Allow ") + name + QStringLiteral(" to use Corvanta?"));
        // The bridge program is not signed on Linux: the core reports it unsigned.
        QCOMPARE(
            UiScene::itemIn(sheet, QStringLiteral("identity.summary"))->property("text").toString(),
            QStringLiteral("This program isn't signed, so Corvanta can't confirm what it is."));
        QQuickItem* allow = UiScene::itemIn(sheet, QStringLiteral("approval.allow"));
        QVERIFY(!allow->isEnabled());
        QVERIFY(scene.shoot(QStringLiteral("mcp-approval-bridge")));

        QQuickItem* tasks = UiScene::itemIn(sheet, QStringLiteral("scope.toggle.tasks:read"));
        QVERIFY(tasks != nullptr);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(tasks));
        QTRY_VERIFY(allow->isEnabled());
        // Return is the sheet's default key: Allow.
        QTest::keyClick(scene.window(), Qt::Key_Return);
        QTRY_VERIFY(!mcp->pendingApproval().has_value());
        QVERIFY(!mcp->lastError().has_value());
        QCOMPARE(mcp->clients().size(), std::size_t{1});
        QCOMPARE(mcp->clients()[0].status, std::string("approved"));
        QCOMPARE(mcp->clients()[0].scopes, std::vector<std::string>{"tasks:read"});
        QTRY_VERIFY(scene.item(QStringLiteral("mcp.approval.sheet")) == nullptr ||
                    !scene.item(QStringLiteral("mcp.approval.sheet"))->isVisible());

        // Approved: the client lists the tools and its call answers.
        const QString second =
            writePlan(dir.path(), QStringLiteral("second.json"), {QStringLiteral("tasks.list")});
        QFuture<QJsonObject> approved = QtConcurrent::run([second] { return runClient(second); });
        QTRY_VERIFY_WITH_TIMEOUT(approved.isFinished(), 60000);
        const QJsonObject answered = approved.result();
        QVERIFY2(!answered.contains(QStringLiteral("error")),
                 qPrintable(QJsonDocument(answered).toJson()));
        const QJsonArray tools = answered.value("tools").toArray();
        QVERIFY(std::any_of(tools.begin(), tools.end(), [](const QJsonValue& tool) {
            return tool.toObject().value("name").toString() == QStringLiteral("tasks.list");
        }));
        const QJsonObject call = answered.value("results").toArray().at(0).toObject();
        QVERIFY2(!call.value("isError").toBool(), qPrintable(call.value("text").toString()));
        mcp->refresh();
        QVERIFY(mcp->auditEntries().size() >= 2);

        // The client is gone; the account's reset stops the server, which lets go of the
        // storage, so the replicated data is cleared and the database reopened.
        QFuture<bool> reset = account.dm->reset(account.channels);
        QTRY_VERIFY_WITH_TIMEOUT(reset.isFinished(), 30000);
        QVERIFY(reset.result());
        QVERIFY(!mcp->isRunning());
        QVERIFY(mcp->clients().empty());
        QVERIFY(!mcp->attached());
        // The next start runs over the reopened database.
        mcp->start();
        QVERIFY2(mcp->isRunning(), qPrintable(mcp->lastError().value_or(QString())));
        (void)mcp->reset();
        settle(*account.dm);
        mcp.reset();
        qunsetenv("CORVANTA_MCP_SOCKET");
    }
};

QTEST_MAIN(McpEndToEndTest)
#include "mcp_end_to_end_test.moc"
