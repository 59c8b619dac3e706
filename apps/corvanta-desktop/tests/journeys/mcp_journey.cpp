// Journey 11, an AI client: the MCP bridge program this build made is started as a client starts
// it (JSON-RPC over its standard input and output) while the application runs; its first call
// raises the approval sheet in the application, the user allows it, and the task the client
// then creates shows in the to-do list; the client's listing of the tasks shows their text as a
// person wrote it. Before that, with local AI access left on from an earlier session, another
// client asks while the first-run screens show: refused as locked before this device holds the
// account's key, then asked about with the sheet over those screens, and allowed there.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlEngine>
#include <QSettings>
#include <QTest>

#include "journey_steps.hpp"
#include "journey_support.hpp"
#include "key_tour.hpp"
#include "mcp/mcp_server_service.hpp"
#include "ui/app_controllers.hpp"
#include "ui/theme.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

const QString kMadeByClient = QStringLiteral("Call the printer shop");
const QString kMadeByUser = QStringLiteral("Renew the parking permit");

// The bridge over stdio, as an AI client drives it: one JSON-RPC message a line each way.
// `throughShell`: started by a shell (another program, so another client to the application).
class Bridge {
  public:
    explicit Bridge(bool throughShell = false) {
        if (throughShell) {
            process_.setProgram(QStringLiteral("/bin/sh"));
            process_.setArguments({QStringLiteral("-c"), QStringLiteral("\"$0\"; exit $?"),
                                   QStringLiteral(CORVANTA_MCP_BRIDGE_PATH)});
        } else {
            process_.setProgram(QStringLiteral(CORVANTA_MCP_BRIDGE_PATH));
        }
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { output_ += process_.readAllStandardOutput(); });
        QObject::connect(&process_, &QProcess::readyReadStandardError,
                         [this] { errors_ += process_.readAllStandardError(); });
    }
    ~Bridge() {
        if (process_.state() != QProcess::NotRunning) {
            process_.closeWriteChannel();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    bool start() {
        process_.start();
        return process_.waitForStarted(5000);
    }
    [[nodiscard]] QString errors() const { return QString::fromUtf8(errors_); }

    // Sends a request and waits for the answer of its id: the answer, or an object with
    // "journeyError" saying what went wrong.
    QJsonObject call(const QString& method, const QJsonObject& params = {}) {
        const int id = ++lastId_;
        QJsonObject request{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("method"), method}};
        if (!params.isEmpty()) {
            request.insert(QStringLiteral("params"), params);
        }
        process_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        QJsonObject answer;
        const bool answered = waitUntil([&] {
            while (true) {
                const qsizetype end = output_.indexOf('\n');
                if (end < 0) {
                    return process_.state() == QProcess::NotRunning;
                }
                const QJsonObject line = QJsonDocument::fromJson(output_.left(end)).object();
                output_.remove(0, end + 1);
                if (line.value(QStringLiteral("id")).toInt() == id) {
                    answer = line;
                    return true;
                }
            }
        });
        if (!answered || answer.isEmpty()) {
            return {
                {QStringLiteral("journeyError"),
                 QStringLiteral("%1 got no answer; the bridge wrote: %2").arg(method, errors())}};
        }
        return answer;
    }

    // The MCP handshake of a client named `clientName`: the answer.
    QJsonObject initialize(const QString& clientName) {
        return call(QStringLiteral("initialize"),
                    {{QStringLiteral("protocolVersion"), QStringLiteral("2025-06-18")},
                     {QStringLiteral("capabilities"), QJsonObject{}},
                     {QStringLiteral("clientInfo"),
                      QJsonObject{{QStringLiteral("name"), clientName},
                                  {QStringLiteral("version"), QStringLiteral("1")}}}});
    }

    // A tools/call: the result object (content, isError) or the error.
    QJsonObject callTool(const QString& name, const QJsonObject& arguments = {}) {
        QJsonObject answer =
            call(QStringLiteral("tools/call"),
                 {{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}});
        if (answer.contains(QStringLiteral("result"))) {
            return answer.value(QStringLiteral("result")).toObject();
        }
        return answer;
    }

  private:
    QProcess process_;
    QByteArray output_;
    QByteArray errors_;
    int lastId_ = 0;
};

// The text blocks of a tool result, joined.
QString resultText(const QJsonObject& result) {
    QStringList texts;
    for (const QJsonValue block : result.value(QStringLiteral("content")).toArray()) {
        texts << block.toObject().value(QStringLiteral("text")).toString();
    }
    return texts.join(u'\n');
}

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Whether a tool call was refused (an error result or a protocol error).
bool refused(const QJsonObject& result) {
    return result.value(QStringLiteral("isError")).toBool() ||
           result.contains(QStringLiteral("error"));
}

// Where the item lies in its window's scene.
QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

}  // namespace

class McpJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;
    std::unique_ptr<Bridge> bridge_;
    // The client that asks while the first-run screens show.
    std::unique_ptr<Bridge> earlyBridge_;

    QQuickItem* sheet() const { return findItem(QStringLiteral("mcp.approval.sheet")); }

    // The sheet lies whole inside its window and below `top` (the window's menu bar), in the
    // light and the dark appearance (pictures of both are kept under `tag`).
    void expectTheSheetInsideItsWindow(qreal top, const QString& tag) {
        QQuickWindow* window = sheet()->window();
        Theme& theme = Theme::instance();
        const ColorSchemeOverride appearance = theme.colorSchemeOverride();
        for (const ColorSchemeOverride scheme :
             {ColorSchemeOverride::light, ColorSchemeOverride::dark}) {
            theme.setColorSchemeOverride(scheme);
            const bool dark = scheme == ColorSchemeOverride::dark;
            JOURNEY_WAIT(theme.dark() == dark,
                         QStringLiteral("the appearance does not follow its setting"));
            (void)captureWindows(tag + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
            const QRectF rect = sceneRect(sheet());
            JOURNEY_VERIFY(rect.top() >= top && rect.left() >= 0 &&
                               rect.bottom() <= window->height() && rect.right() <= window->width(),
                           QStringLiteral("the approval sheet (%1,%2 %3x%4) does not fit its "
                                          "%5x%6 window below %7")
                               .arg(rect.x())
                               .arg(rect.y())
                               .arg(rect.width())
                               .arg(rect.height())
                               .arg(window->width())
                               .arg(window->height())
                               .arg(top));
        }
        theme.setColorSchemeOverride(appearance);
    }

  private slots:
    void initTestCase() {
        const auto started = journey_.cloud().start();
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() {
        earlyBridge_.reset();
        bridge_.reset();
        journey_.quitApplication();
        journey_.cloud().stop();
    }

    void startsAndSignsIn() {
        journey_.startApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        // Local AI access left on from an earlier session (Settings → MCP Clients keeps it): the
        // server listens as soon as the account's data opens.
        QSettings().setValue(QStringLiteral("mcpServerEnabled"), true);
        journey_.signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
                        QString::fromLatin1(DevCloud::kDevelopmentPassword));
    }

    // A client asking on the first-run screens before this device holds the account's key (the
    // name comes before the recovery code): the account's data is locked, so the call is
    // refused as such and no client is announced.
    void aClientAsksBeforeTheAccountsKeyIsHere() {
        JOURNEY_VERIFY(waitForItem(QStringLiteral("onboarding.profile")) != nullptr,
                       QStringLiteral("no name form after signing in"));
        // The server the application runs for the open account, as its settings page reads it.
        const auto listening = [this] {
            QObject* server =
                AppControllers::of(*journey_.app()->qmlEngine()).get<McpServerService>();
            return server != nullptr && server->property("running").toBool();
        };
        JOURNEY_WAIT(listening(),
                     QStringLiteral("the MCP server does not listen on the first-run screens"));
        earlyBridge_ = std::make_unique<Bridge>(true);
        QVERIFY2(earlyBridge_->start(), "the bridge program does not start");
        const QJsonObject init = earlyBridge_->initialize(QStringLiteral("early-client"));
        JOURNEY_VERIFY(init.contains(QStringLiteral("result")),
                       QStringLiteral("initialize: %1").arg(compact(init)));
        const QJsonObject locked = earlyBridge_->callTool(QStringLiteral("tasks.list"));
        JOURNEY_VERIFY(
            refused(locked) && compact(locked).contains(QStringLiteral("signed out or locked")),
            QStringLiteral("without the account's key tasks.list answers %1").arg(compact(locked)));
        JOURNEY_VERIFY(!waitUntil([this] { return sheet() != nullptr; }, 1000),
                       QStringLiteral("an approval sheet shows while the account is locked"));
    }

    // Once the recovery code is kept the key is here: on the next first-run screen the client's
    // call raises the approval sheet over the start-up window, whole inside it.
    void itsCallOnceTheKeyIsHereRaisesTheSheet() {
        journey_.saveProfile(QStringLiteral("Noor"), QStringLiteral("Haddad"));
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.confirmRecoveryCode();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(waitForItem(QStringLiteral("onboarding.addConnection")) != nullptr,
                       QStringLiteral("no connect step after the recovery code"));
        const QJsonObject first = earlyBridge_->callTool(QStringLiteral("tasks.list"));
        JOURNEY_VERIFY(
            refused(first),
            QStringLiteral("a client nobody allowed reads the tasks: %1").arg(compact(first)));
        JOURNEY_WAIT(sheet() != nullptr,
                     QStringLiteral("no approval sheet shows over the first-run screens; the "
                                    "client was told: %1")
                         .arg(compact(first)));
        JOURNEY_VERIFY(sheet()->window() == journey_.app()->window(kSplash) &&
                           journey_.isWindowShown(kSplash) && !journey_.isWindowShown(kMain),
                       QStringLiteral("the approval sheet is not over the start-up window"));
        expectTheSheetInsideItsWindow(0, QStringLiteral("approval-startup"));
    }

    // Allowed to read the tasks there, it reads them while the first-run screens still show.
    void allowedThereItReadsTheTasks() {
        QString why;
        QQuickItem* toggle = findItemIn(sheet(), QStringLiteral("scope.toggle.tasks:read"));
        JOURNEY_VERIFY(toggle != nullptr, QStringLiteral("the sheet offers no tasks:read"));
        JOURNEY_VERIFY(click(toggle, &why), why);
        QQuickItem* allow = findItemIn(sheet(), QStringLiteral("approval.allow"));
        JOURNEY_WAIT(allow->isEnabled(), QStringLiteral("Allow stays disabled"));
        JOURNEY_VERIFY(scrollIntoView(allow), QStringLiteral("Allow cannot be scrolled to"));
        JOURNEY_VERIFY(click(allow, &why), why);
        JOURNEY_WAIT(sheet() == nullptr, QStringLiteral("the approval sheet stays after Allow"));
        const QJsonObject listed = earlyBridge_->callTool(QStringLiteral("tasks.list"));
        JOURNEY_VERIFY(
            !refused(listed) && listed.contains(QStringLiteral("content")),
            QStringLiteral("on the connect step tasks.list answers %1").arg(compact(listed)));
        JOURNEY_VERIFY(findItem(QStringLiteral("onboarding.addConnection")) != nullptr,
                       QStringLiteral("the connect step went"));
    }

    void finishesTheFirstRun() { journey_.finishOnboarding(false); }

    // A to-do of the user's own, added in one line with a day: its description carries the
    // application's scheduling block.
    void addsAToDoOfItsOwn() {
        QString why;
        openPaletteByKey(journey_);
        if (QTest::currentTestFailed()) {
            return;
        }
        QQuickItem* field = findItem(QStringLiteral("palette.field"));
        JOURNEY_VERIFY(typeInto(field, kMadeByUser + QStringLiteral(" tomorrow"), &why), why);
        QQuickItem* create = waitForItem(QStringLiteral("palette.create"));
        JOURNEY_VERIFY(click(create, &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("palette.panel")) == nullptr,
                     QStringLiteral("the palette stays open after adding"));
    }

    // Local AI access, on from before, is turned off and on again in its settings.
    void turnsOnLocalAiAccess() {
        QString why;
        journey_.openSettingsPage(QStringLiteral("MCP Clients"), QStringLiteral("mcp.settings"));
        if (QTest::currentTestFailed()) {
            return;
        }
        QQuickItem* toggle = findItem(QStringLiteral("mcp.serverToggle"));
        JOURNEY_VERIFY(toggle != nullptr, QStringLiteral("the MCP page has no server switch"));
        if (toggle->property("checked").toBool()) {
            JOURNEY_VERIFY(click(toggle, &why), why);
            JOURNEY_WAIT(
                !findItem(QStringLiteral("mcp.serverToggle"))->property("checked").toBool(),
                QStringLiteral("the server switch does not turn off"));
            earlyBridge_.reset();
        }
        JOURNEY_VERIFY(click(findItem(QStringLiteral("mcp.serverToggle")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("mcp.serverToggle"))->property("checked").toBool(),
                     QStringLiteral("the server does not start; the page says \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("mcp.errorText")))));
        // The command a client is given names this build's bridge.
        JOURNEY_WAIT(textsShown(findItem(QStringLiteral("mcp.connect")))
                         .join(u' ')
                         .contains(QStringLiteral(CORVANTA_MCP_BRIDGE_PATH)),
                     QStringLiteral("the connect command does not name the bridge: %1")
                         .arg(textsShown(findItem(QStringLiteral("mcp.connect"))).join(u' ')));
    }

    void theBridgeConnects() {
        bridge_ = std::make_unique<Bridge>();
        QVERIFY2(bridge_->start(), "the bridge program does not start");
        const QJsonObject init = bridge_->initialize(QStringLiteral("journey-client"));
        JOURNEY_VERIFY(init.contains(QStringLiteral("result")),
                       QStringLiteral("initialize: %1").arg(compact(init)));
        JOURNEY_VERIFY(!bridge_->errors().contains(QStringLiteral("isn't running")),
                       QStringLiteral("the bridge does not find the running application: %1")
                           .arg(bridge_->errors()));
        const QJsonObject tools = bridge_->call(QStringLiteral("tools/list"));
        QStringList names;
        for (const QJsonValue tool : tools.value(QStringLiteral("result"))
                                         .toObject()
                                         .value(QStringLiteral("tools"))
                                         .toArray()) {
            names << tool.toObject().value(QStringLiteral("name")).toString();
        }
        JOURNEY_VERIFY(names.contains(QStringLiteral("tasks.create")) &&
                           names.contains(QStringLiteral("tasks.list")),
                       QStringLiteral("the tools listed: %1").arg(names.join(u' ')));
    }

    // The first call of a client the user has not allowed is refused, and the application asks.
    void itsFirstCallRaisesTheApprovalSheet() {
        const QJsonObject first = bridge_->callTool(QStringLiteral("tasks.list"));
        JOURNEY_VERIFY(
            refused(first),
            QStringLiteral("a client nobody allowed reads the tasks: %1").arg(compact(first)));
        JOURNEY_WAIT(sheet() != nullptr, QStringLiteral("no approval sheet shows"));
        JOURNEY_VERIFY(
            journey_.isWindowShown(kMain) && sheet()->window() == journey_.app()->window(kMain),
            QStringLiteral("the approval sheet's window is not shown"));
        // Below the main window's menu bar.
        QQuickItem* menuBar = findItem(QStringLiteral("main.menuBar"));
        expectTheSheetInsideItsWindow(menuBar != nullptr ? sceneRect(menuBar).bottom() : 0,
                                      QStringLiteral("approval-main"));
        const QString title = textOf(findItemIn(sheet(), QStringLiteral("sheet.title")));
        JOURNEY_VERIFY(title.startsWith(QStringLiteral("Allow ")) &&
                           title.endsWith(QStringLiteral(" to use Corvanta?")),
                       QStringLiteral("the approval sheet's title is \"%1\"").arg(title));
        JOURNEY_VERIFY(!findItemIn(sheet(), QStringLiteral("approval.allow"))->isEnabled(),
                       QStringLiteral("Allow is enabled before anything is ticked"));
    }

    void allowsItToReadAndWriteTasks() {
        QString why;
        for (const char* scope : {"tasks:read", "tasks:write"}) {
            QQuickItem* toggle =
                findItemIn(sheet(), QStringLiteral("scope.toggle.") + QString::fromLatin1(scope));
            JOURNEY_VERIFY(toggle != nullptr,
                           QStringLiteral("the sheet offers no %1").arg(QLatin1String(scope)));
            JOURNEY_VERIFY(click(toggle, &why), why);
        }
        QQuickItem* allow = findItemIn(sheet(), QStringLiteral("approval.allow"));
        JOURNEY_WAIT(allow->isEnabled(), QStringLiteral("Allow stays disabled"));
        JOURNEY_VERIFY(scrollIntoView(allow), QStringLiteral("Allow cannot be scrolled to"));
        JOURNEY_VERIFY(click(allow, &why), why);
        JOURNEY_WAIT(sheet() == nullptr, QStringLiteral("the approval sheet stays after Allow"));
    }

    void theTaskItCreatesShowsInTheApplication() {
        QString why;
        const QJsonObject made = bridge_->callTool(QStringLiteral("tasks.create"),
                                                   {{QStringLiteral("title"), kMadeByClient}});
        JOURNEY_VERIFY(made.contains(QStringLiteral("content")) &&
                           !made.value(QStringLiteral("isError")).toBool(),
                       QStringLiteral("tasks.create: %1").arg(compact(made)));
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Workspace")), &why), why);
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("sidebar.activities.dropTarget")), &why),
                       why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("activities.screen")) != nullptr,
                       QStringLiteral("choosing To-Dos shows no to-do list"));
        JOURNEY_WAIT(isTextShown(kMadeByClient),
                     QStringLiteral("the to-do list does not show the client's task"));
    }

    // What the client reads is what the user wrote: no block of the application's own.
    void itsListingHoldsNoInternalMarkup() {
        const QJsonObject listed = bridge_->callTool(QStringLiteral("tasks.list"));
        const QString text = resultText(listed);
        JOURNEY_VERIFY(!listed.value(QStringLiteral("isError")).toBool() &&
                           text.contains(kMadeByClient) && text.contains(kMadeByUser),
                       QStringLiteral("tasks.list: %1").arg(compact(listed)));
        for (const QString& markup :
             {QStringLiteral("<!--"), QStringLiteral("corvanta-metadata")}) {
            JOURNEY_VERIFY(
                !text.contains(markup),
                QStringLiteral("tasks.list shows the client \"%1\": %2").arg(markup, text));
        }
    }
};

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("mcp"),
                             [](int c, char** v, const QString&) {
                                 McpJourney journey;
                                 return QTest::qExec(&journey, c, v);
                             });
}

#include "mcp_journey.moc"
