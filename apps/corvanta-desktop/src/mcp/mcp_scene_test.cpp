// The MCP settings pane, the approval sheet and the permission, token and credential sheets,
// loaded from the shipped module over the real service and a scripted server: which blocks
// show, client names with markup shown as written, the buttons' states, and pictures light and
// dark. There is no settings window yet, so the pane is hosted by the scene's own window.

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/qml/app_singletons.hpp"
#include "mcp/mcp_screens.hpp"
#include "mcp/mcp_server_service.hpp"
#include "mcp/mcp_testutil.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Mcp

Window {
    width: 760
    height: 1300
    visible: true
    color: Theme.appBackground
    McpSettingsView {
        objectName: "pane"
        anchors.fill: parent
        service: App.McpServer
    }
    McpApprovalPresenter {
        anchors.fill: parent
        service: App.McpServer
    }
}
)";

// A window shorter than the sheet (its size filled in), with a bar along its top that the sheet
// must leave alone.
constexpr const char* kShortScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.App as App
import Corvanta.Mcp

Window {
    width: %1
    height: %2
    visible: true
    color: Theme.appBackground
    Rectangle {
        id: bar
        objectName: "bar"
        width: parent.width
        height: 28
    }
    McpApprovalPresenter {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        service: App.McpServer
    }
}
)";

// The checklist alone, its scopes handed over by the test.
constexpr const char* kChecklistScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Mcp

Window {
    width: 480
    height: 600
    visible: true
    color: Theme.appBackground
    McpScopeChecklist {
        objectName: "checklist"
        width: parent.width
        scopes: []
        selected: ["tasks:read"]
    }
}
)";

const QString kMarkup = QStringLiteral("<b>Agent</b><img src=http://127.0.0.1:9/x>");

QString textOf(QQuickItem* parent, const char* name) {
    QQuickItem* item = UiScene::itemIn(parent, QString::fromLatin1(name));
    return item ? item->property("text").toString() : QStringLiteral("(none)");
}
bool plain(QQuickItem* parent, const char* name) {
    QQuickItem* item = UiScene::itemIn(parent, QString::fromLatin1(name));
    return item != nullptr && item->property("textFormat").toInt() == 0;
}
bool shown(QQuickItem* item) {
    return item != nullptr && item->isVisible();
}

// How far below the middle of `item`'s box the middle of what is drawn in it lies (its ink: the
// pixels of `picture`, a grab of its window, far from the box's commonest colour), in pixels;
// negative above; NaN when the box holds no ink. A label set high in its button is a few
// pixels above.
qreal inkOffsetFromMiddle(const QImage& picture, const QQuickItem* item) {
    const QRect box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                          .toAlignedRect()
                          .intersected(picture.rect());
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            ++counts[picture.pixel(x, y)];
        }
    }
    if (counts.isEmpty()) {
        return std::nan("");
    }
    const QRgb ground = std::max_element(counts.begin(), counts.end()).key();
    const auto ink = [ground](QRgb c) {
        return std::abs(qRed(c) - qRed(ground)) + std::abs(qGreen(c) - qGreen(ground)) +
                   std::abs(qBlue(c) - qBlue(ground)) >
               120;
    };
    int top = -1;
    int bottom = -1;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (ink(picture.pixel(x, y))) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    if (top < 0) {
        return std::nan("");
    }
    return (top + bottom + 1) / 2.0 - (box.top() + box.bottom() + 1) / 2.0;
}

// The pane's service over a scripted server with five scopes, three clients (one named with
// markup, one waiting, one reached over HTTP) and two log entries once `populate` ran.
struct McpSceneRig {
    McpSceneRig() {
        McpServerService::Options o;
        o.host = &host;
        host.makeServer = [this]() -> std::shared_ptr<McpServer> {
            server = std::make_shared<FakeServer>();
            server->offered = {{"tasks:read", "read your tasks"},
                               {"tasks:write", "create, edit, and complete your tasks"},
                               {"calendar:read", "read your calendar"},
                               {"contacts:read", "read your contacts"},
                               {"messages:read", "search and read your messages"}};
            return server;
        };
        o.session = std::make_shared<UnlockedMcpSession>();
        o.settingsFile = dir.filePath(QStringLiteral("settings.ini"));
        o.log = [](const QString&) {};
        service = std::make_unique<McpServerService>(std::move(o));
        installAppControllers(scene.engine());
        installMcpScreens(scene.engine());
        scene.setController(*service);
    }

    void populate() {
        const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
        core::McpClient agent = client("agent", "approved");
        agent.display_name = kMarkup.toStdString();
        agent.identity_confidence = "verified";
        agent.identity_detail = "Signed program at /usr/bin/agent";
        agent.scopes = {"calendar:read", "tasks:read", "tasks:write"};
        agent.last_used_at = now - 3 * 3600;
        core::McpClient waiting = client("waiting");
        waiting.display_name = "Pending helper";
        waiting.identity_detail = "Unsigned program at /usr/local/bin/helper";
        core::McpClient box = client("box", "approved");
        box.display_name = "Dev box";
        box.identity_confidence = "unknown";
        box.identity_detail = "Connected over HTTP \u2014 Corvanta cannot verify who is calling.";
        box.transport = "http";
        server->known = {agent, waiting, box};
        core::McpAuditEntry ok{"1",          now - 60, "calendar.upcoming", "Agent", true,
                               std::nullopt, "{}"};
        core::McpAuditEntry refused{
            "2", now - 120, "messages.search", "Dev box", false, "insufficient_scope", "{}"};
        server->audit = {ok, refused};
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeServer> server;
    FakeMcpHost host;
    std::unique_ptr<McpServerService> service;
    UiScene scene;
};

}  // namespace

class McpSceneTest : public QObject {
    Q_OBJECT

  private slots:
    // Off with nothing known: the main row only, the empty cards, no Clear and no token button.
    // Then HTTP on and the server running: the HTTP row, the address, the command, the clients
    // (markup as written, badges by identity and transport) and the log, with an error banner.
    void paneOffThenOnWithHttp() {
        McpSceneRig rig;
        QVERIFY(rig.scene.load(kScene));
        QQuickItem* pane = rig.scene.item(QStringLiteral("pane"));
        QVERIFY(rig.service->attached());
        QCOMPARE(textOf(pane, "mcp.status"),
                 QStringLiteral("Off. No assistant can reach your data."));
        QVERIFY(!shown(rig.scene.item(QStringLiteral("mcp.httpRow"))));
        QVERIFY(!shown(rig.scene.item(QStringLiteral("mcp.connect"))));
        QVERIFY(!shown(rig.scene.item(QStringLiteral("mcp.error"))));
        QVERIFY(shown(rig.scene.item(QStringLiteral("mcp.noClients"))));
        QVERIFY(shown(rig.scene.item(QStringLiteral("mcp.noAudit"))));
        QVERIFY(!shown(rig.scene.item(QStringLiteral("mcp.clearAudit"))));
        QVERIFY(!shown(rig.scene.item(QStringLiteral("mcp.createToken"))));
        QVERIFY(rig.scene.shoot(QStringLiteral("mcp-pane-off")));

        rig.populate();
        rig.service->setHttpCompatibility(true);
        QVERIFY(!rig.service->isRunning());
        // The token button follows the stored setting, not the listener.
        QTRY_VERIFY(shown(rig.scene.item(QStringLiteral("mcp.createToken"))));
        rig.service->start();
        QTRY_VERIFY(shown(rig.scene.item(QStringLiteral("mcp.httpRow"))));
        QCOMPARE(textOf(pane, "mcp.status"),
                 QStringLiteral("On. Corvanta will ask before any new program can read your "
                                "data."));
        QQuickItem* address = rig.scene.item(QStringLiteral("mcp.address"));
        QVERIFY(shown(address));
        QCOMPARE(textOf(address, "copy.value"), QStringLiteral("http://127.0.0.1:47321/mcp"));
        QVERIFY(shown(rig.scene.item(QStringLiteral("mcp.connect"))));
        QCOMPARE(textOf(rig.scene.item(QStringLiteral("mcp.command")), "copy.value"),
                 QStringLiteral("connect-me"));

        QQuickItem* agent = rig.scene.item(QStringLiteral("mcp.client.agent"));
        QVERIFY(agent != nullptr);
        QCOMPARE(textOf(agent, "client.name"), kMarkup);
        QVERIFY(plain(agent, "client.name"));
        QCOMPARE(textOf(agent, "client.identityBadge"), QStringLiteral("verified"));
        QVERIFY(!shown(UiScene::itemIn(agent, QStringLiteral("client.tokenBadge"))));
        QCOMPARE(textOf(agent, "client.access"),
                 QStringLiteral("calendar:read, tasks:read, tasks:write"));
        QCOMPARE(textOf(agent, "client.lastUsed"), QStringLiteral("Last used 3 hours ago"));
        QCOMPARE(textOf(agent, "client.action"), QStringLiteral("Edit"));
        QQuickItem* waiting = rig.scene.item(QStringLiteral("mcp.client.waiting"));
        QCOMPARE(textOf(waiting, "client.access"),
                 QStringLiteral("Waiting for you to allow or deny it."));
        QCOMPARE(textOf(waiting, "client.identityBadge"), QStringLiteral("unsigned"));
        QCOMPARE(textOf(waiting, "client.action"), QStringLiteral("Review"));
        QCOMPARE(textOf(waiting, "client.lastUsed"), QStringLiteral("Never used"));
        QQuickItem* box = rig.scene.item(QStringLiteral("mcp.client.box"));
        QVERIFY(!shown(UiScene::itemIn(box, QStringLiteral("client.identityBadge"))));
        QVERIFY(shown(UiScene::itemIn(box, QStringLiteral("client.tokenBadge"))));
        QCOMPARE(textOf(box, "client.access"), QStringLiteral("No permissions granted"));

        QVERIFY(shown(rig.scene.item(QStringLiteral("mcp.clearAudit"))));
        QStringList callers;
        for (QQuickItem* item : UiScene::allItemsIn(rig.scene.item(QStringLiteral("mcp.audit")))) {
            if (item->objectName() == QStringLiteral("audit.caller")) {
                callers << item->property("text").toString();
            }
        }
        QCOMPARE(callers, (QStringList{"Agent", "Dev box \u2014 refused (insufficient_scope)"}));

        rig.server->revokeFails = mcpError(core::CoreMcpErrorKind::Storage, "disk I/O error");
        rig.service->revoke(QStringLiteral("box"));
        QTRY_VERIFY(shown(rig.scene.item(QStringLiteral("mcp.error"))));
        QCOMPARE(textOf(pane, "mcp.errorText"), QStringLiteral("storage error: disk I/O error"));
        // The layouts settle on the next frames.
        QTest::qWait(100);
        // A scroll view's content may be taller than the view.
        QStringList outside = rig.scene.itemsOutsideTheirParents();
        outside.removeIf(
            [](const QString& s) { return s.contains(QStringLiteral("in QQuickFlickable")); });
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY(rig.scene.shoot(QStringLiteral("mcp-pane-on-http")));

        // Clear has no confirmation.
        rig.server->audit.clear();
        QTest::mouseClick(rig.scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(rig.scene.item(QStringLiteral("mcp.clearAudit"))));
        QTRY_VERIFY(shown(rig.scene.item(QStringLiteral("mcp.noAudit"))));
    }

    // A waiting client named with markup: the sheet shows the name as written; nothing is
    // ticked, Allow stays off until a tick; Escape denies.
    void approvalSheetShowsTheNameAsWritten() {
        McpSceneRig rig;
        QVERIFY(rig.scene.load(kScene));
        rig.service->start();
        core::McpClient waiting = client("w");
        waiting.display_name = kMarkup.toStdString();
        waiting.identity_confidence = "Verified";  // not "verified": unknown
        rig.service->handleApprovalRequest(waiting);
        QTRY_VERIFY(shown(rig.scene.item(QStringLiteral("mcp.approval.sheet"))));
        QQuickItem* sheet = rig.scene.item(QStringLiteral("mcp.approval.sheet"));
        QCOMPARE(textOf(sheet, "sheet.title"),
                 QStringLiteral("Allow ") + kMarkup + QStringLiteral(" to use Corvanta?"));
        QVERIFY(plain(sheet, "sheet.title"));
        QCOMPARE(textOf(sheet, "approval.scopesCaption"),
                 kMarkup + QStringLiteral(" will be able to:"));
        QVERIFY(plain(sheet, "approval.scopesCaption"));
        QCOMPARE(textOf(sheet, "identity.summary"),
                 QStringLiteral("Corvanta couldn't identify this program at all."));
        // No detail line for an empty detail.
        QVERIFY(!shown(UiScene::itemIn(sheet, QStringLiteral("identity.detail"))));
        QVERIFY(!UiScene::itemIn(sheet, QStringLiteral("approval.allow"))->isEnabled());
        QVERIFY(rig.scene.shoot(QStringLiteral("mcp-approval-sheet")));

        QTest::keyClick(rig.scene.window(), Qt::Key_Return);
        QVERIFY(rig.service->pendingApproval().has_value());
        rig.server->takeCalls();
        QTest::keyClick(rig.scene.window(), Qt::Key_Escape);
        QTRY_VERIFY(!rig.service->pendingApproval().has_value());
        QCOMPARE(rig.server->takeCalls().first(), QStringLiteral("revoke w"));
    }

    // In a window shorter than the sheet, the sheet keeps below the bar and inside the window;
    // its content scrolls while Deny and Allow stay in view at its foot. The identity detail
    // is long so that the sheet is taller than a 768-point window too.
    void approvalSheetFitsAShortWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("760 by 360") << QSize(760, 360);
        QTest::newRow("1024 by 768") << QSize(1024, 768);
    }
    void approvalSheetFitsAShortWindow() {
        QFETCH(QSize, size);
        McpSceneRig rig;
        QVERIFY(rig.scene.load(
            QString::fromLatin1(kShortScene).arg(size.width()).arg(size.height()).toUtf8()));
        rig.service->start();
        core::McpClient waiting = client("w");
        waiting.display_name = "Pending helper";
        waiting.identity_detail = QStringLiteral("Unsigned program at /usr/local/bin/helper. ")
                                      .repeated(24)
                                      .toStdString();
        rig.service->handleApprovalRequest(waiting);
        QTRY_VERIFY(shown(rig.scene.item(QStringLiteral("mcp.approval.sheet"))));
        QQuickItem* sheet = rig.scene.item(QStringLiteral("mcp.approval.sheet"));
        QTRY_VERIFY(sheet->height() > 0);
        const auto placed = [](QQuickItem* item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        const QRectF frame = placed(sheet);
        QVERIFY2(
            frame.top() >= 28 && frame.bottom() <= size.height(),
            qPrintable(
                QStringLiteral("the sheet spans %1 to %2").arg(frame.top()).arg(frame.bottom())));
        QVERIFY(sheet->property("implicitHeight").toReal() > sheet->height());
        QQuickItem* scroll = UiScene::itemIn(sheet, QStringLiteral("sheet.scroll"));
        QVERIFY(scroll != nullptr && scroll->property("interactive").toBool());
        for (const char* name : {"approval.deny", "approval.allow"}) {
            QQuickItem* button = UiScene::itemIn(sheet, QString::fromLatin1(name));
            QVERIFY(shown(button));
            const QRectF at = placed(button);
            QVERIFY2(frame.contains(at) && placed(scroll).bottom() <= at.top(),
                     qPrintable(QStringLiteral("%1 at %2..%3 in a sheet %4..%5")
                                    .arg(QString::fromLatin1(name))
                                    .arg(at.top())
                                    .arg(at.bottom())
                                    .arg(frame.top())
                                    .arg(frame.bottom())));
        }
        QVERIFY(rig.scene.shoot(
            QStringLiteral("mcp-approval-%1x%2").arg(size.width()).arg(size.height())));
        // Ticked and allowed from the foot without scrolling.
        sheet->setProperty("selected", QVariantList{QStringLiteral("tasks:read")});
        rig.server->takeCalls();
        QTest::mouseClick(
            rig.scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(UiScene::itemIn(sheet, QStringLiteral("approval.allow"))));
        QTRY_VERIFY(!rig.service->pendingApproval().has_value());
        QCOMPARE(rig.server->takeCalls().first(), QStringLiteral("approve w tasks:read"));
    }

    // "Create a token": the label trimmed, the scopes sorted; then the credential sheet with the
    // command, the address and the token; Copy puts the token on the clipboard; Done closes it.
    void tokenThenCredentialSheet() {
        McpSceneRig rig;
        QVERIFY(rig.scene.load(kScene));
        rig.service->setHttpCompatibility(true);
        rig.service->start();
        rig.server->mintEndpoint = "http://127.0.0.1:47321/mcp";
        QTRY_VERIFY(shown(rig.scene.item(QStringLiteral("mcp.createToken"))));
        QTest::mouseClick(rig.scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(rig.scene.item(QStringLiteral("mcp.createToken"))));
        QTRY_VERIFY(shown(rig.scene.item(QStringLiteral("mcp.token.sheet"))));
        QQuickItem* sheet = rig.scene.item(QStringLiteral("mcp.token.sheet"));
        QQuickItem* create = UiScene::itemIn(sheet, QStringLiteral("token.create"));
        QVERIFY(!create->isEnabled());
        QQuickItem* name = UiScene::itemIn(sheet, QStringLiteral("token.name"));
        name->setProperty("text", QStringLiteral("   "));
        QTest::mouseClick(
            rig.scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(UiScene::itemIn(sheet, QStringLiteral("scope.toggle.tasks:write"))));
        QTest::mouseClick(rig.scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(UiScene::itemIn(
                              sheet, QStringLiteral("scope.toggle.calendar:read"))));
        // A label of spaces only keeps it off.
        QVERIFY(!create->isEnabled());
        name->setProperty("text", QStringLiteral(" \n Dev box \n "));
        QTRY_VERIFY(create->isEnabled());
        rig.server->takeCalls();
        QTest::mouseClick(rig.scene.window(), Qt::LeftButton, {}, UiScene::centreOf(create));
        QTRY_VERIFY(shown(rig.scene.item(QStringLiteral("mcp.credential.sheet"))));
        QCOMPARE(rig.server->takeCalls().first(),
                 QStringLiteral("mint Dev box calendar:read tasks:write"));
        QVERIFY(!shown(rig.scene.item(QStringLiteral("mcp.token.sheet"))));

        QQuickItem* credential = rig.scene.item(QStringLiteral("mcp.credential.sheet"));
        QCOMPARE(textOf(credential, "sheet.title"), QStringLiteral("Token for Dev box"));
        QCOMPARE(
            textOf(UiScene::itemIn(credential, QStringLiteral("credential.command")), "copy.value"),
            QStringLiteral("claude mcp add --transport http corvanta "
                           "http://127.0.0.1:47321/mcp --header \"Authorization: Bearer "
                           "secret-token\""));
        QCOMPARE(
            textOf(UiScene::itemIn(credential, QStringLiteral("credential.address")), "copy.value"),
            QStringLiteral("http://127.0.0.1:47321/mcp"));
        QQuickItem* token = UiScene::itemIn(credential, QStringLiteral("credential.token"));
        QCOMPARE(textOf(token, "copy.value"), QStringLiteral("secret-token"));
        QVERIFY(rig.scene.shoot(QStringLiteral("mcp-credential")));

        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        QTest::mouseClick(rig.scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(UiScene::itemIn(token, QStringLiteral("copy.button"))));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("secret-token"));
        QTest::mouseClick(
            rig.scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(UiScene::itemIn(credential, QStringLiteral("credential.done"))));
        QTRY_VERIFY(!shown(rig.scene.item(QStringLiteral("mcp.credential.sheet"))));
    }

    // "Edit": the grant ticked, the count of scopes not granted, Save only when the ticks
    // differ, the revoke confirmation by transport, Cancel there keeps the sheet.
    void permissionsSheet() {
        McpSceneRig rig;
        QVERIFY(rig.scene.load(kScene));
        rig.populate();
        rig.service->start();
        QQuickItem* agent = nullptr;
        QTRY_VERIFY((agent = rig.scene.item(QStringLiteral("mcp.client.agent"))) != nullptr);
        QTest::mouseClick(
            rig.scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(UiScene::itemIn(agent, QStringLiteral("client.action"))));
        QTRY_VERIFY(shown(rig.scene.item(QStringLiteral("mcp.permissions.sheet"))));
        QQuickItem* sheet = rig.scene.item(QStringLiteral("mcp.permissions.sheet"));
        QCOMPARE(textOf(sheet, "sheet.title"),
                 QStringLiteral("What ") + kMarkup + QStringLiteral(" can do"));
        QVERIFY(plain(sheet, "sheet.title"));
        QCOMPARE(textOf(sheet, "permissions.noteText"),
                 QStringLiteral("2 permissions aren't granted yet, including anything added since "
                                "you first approved this app."));
        QVERIFY(UiScene::itemIn(sheet, QStringLiteral("scope.toggle.tasks:write"))
                    ->property("checked")
                    .toBool());
        QQuickItem* save = UiScene::itemIn(sheet, QStringLiteral("permissions.save"));
        QVERIFY(!save->isEnabled());
        QQuickItem* contacts = UiScene::itemIn(sheet, QStringLiteral("scope.toggle.contacts:read"));
        QTest::mouseClick(rig.scene.window(), Qt::LeftButton, {}, UiScene::centreOf(contacts));
        QTRY_VERIFY(save->isEnabled());
        QTest::mouseClick(rig.scene.window(), Qt::LeftButton, {}, UiScene::centreOf(contacts));
        QTRY_VERIFY(!save->isEnabled());
        QVERIFY(rig.scene.shoot(QStringLiteral("mcp-permissions")));
        // "Revoke access…" sits in the middle of its button, as Cancel and Save do.
        {
            const QImage picture = rig.scene.window()->grabWindow();
            for (const char* name : {"permissions.revoke", "permissions.cancel"}) {
                const qreal offset =
                    inkOffsetFromMiddle(picture, UiScene::itemIn(sheet, QString::fromLatin1(name)));
                QVERIFY2(std::abs(offset) <= 2.0,
                         qPrintable(QStringLiteral("%1's label is %2 px from its middle")
                                        .arg(QLatin1String(name))
                                        .arg(offset)));
            }
        }

        QTest::mouseClick(
            rig.scene.window(), Qt::LeftButton, {},
            UiScene::centreOf(UiScene::itemIn(sheet, QStringLiteral("permissions.revoke"))));
        QTRY_VERIFY(sheet->property("confirmingRevoke").toBool());
        QTRY_VERIFY(shown(rig.scene.item(QStringLiteral("confirm.message"))));
        QQuickItem* overlay = rig.scene.root();
        QCOMPARE(textOf(overlay, "confirm.title"),
                 QStringLiteral("Revoke access for ") + kMarkup + QLatin1Char('?'));
        QVERIFY(rig.scene.shoot(QStringLiteral("mcp-revoke-confirm")));
        {
            const QImage picture = rig.scene.window()->grabWindow();
            for (const char* name : {"confirm.revoke", "confirm.cancel"}) {
                const qreal offset =
                    inkOffsetFromMiddle(picture, rig.scene.item(QString::fromLatin1(name)));
                QVERIFY2(std::abs(offset) <= 2.0,
                         qPrintable(QStringLiteral("%1's label is %2 px from its middle")
                                        .arg(QLatin1String(name))
                                        .arg(offset)));
            }
        }
        QCOMPARE(textOf(overlay, "confirm.message"),
                 QStringLiteral("It loses access on its very next request. If it connects again, "
                                "Corvanta will ask you about it fresh."));
        QTest::mouseClick(rig.scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(rig.scene.item(QStringLiteral("confirm.cancel"))));
        QTRY_VERIFY(!sheet->property("confirmingRevoke").toBool());
        QVERIFY(shown(sheet));

        // Untick all: Save is allowed with an empty list.
        for (const char* id : {"scope.toggle.calendar:read", "scope.toggle.tasks:read",
                               "scope.toggle.tasks:write"}) {
            QTest::mouseClick(rig.scene.window(), Qt::LeftButton, {},
                              UiScene::centreOf(UiScene::itemIn(sheet, QString::fromLatin1(id))));
        }
        QTRY_VERIFY(save->isEnabled());
        rig.server->takeCalls();
        QTest::mouseClick(rig.scene.window(), Qt::LeftButton, {}, UiScene::centreOf(save));
        QTRY_VERIFY(!shown(rig.scene.item(QStringLiteral("mcp.permissions.sheet"))));
        QCOMPARE(rig.server->takeCalls().first(), QStringLiteral("scopes agent"));

        // A minted client: the core's HTTP detail under the warning, the token sentence, and
        // Revoke in the alert revokes it and closes the sheet.
        QQuickItem* box = rig.scene.item(QStringLiteral("mcp.client.box"));
        QTest::mouseClick(rig.scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(UiScene::itemIn(box, QStringLiteral("client.action"))));
        QTRY_VERIFY(shown(rig.scene.item(QStringLiteral("mcp.permissions.sheet"))));
        sheet = rig.scene.item(QStringLiteral("mcp.permissions.sheet"));
        QCOMPARE(textOf(sheet, "identity.summary"),
                 QStringLiteral("Corvanta couldn't identify this program at all."));
        QCOMPARE(
            textOf(sheet, "identity.detail"),
            QStringLiteral("Connected over HTTP \u2014 Corvanta cannot verify who is calling."));
        // Nothing granted of five offered.
        QCOMPARE(textOf(sheet, "permissions.noteText"),
                 QStringLiteral("5 permissions aren't granted yet, including anything added since "
                                "you first approved this app."));
        sheet->setProperty("confirmingRevoke", true);
        QTRY_VERIFY(shown(rig.scene.item(QStringLiteral("confirm.message"))));
        QCOMPARE(textOf(rig.scene.root(), "confirm.message"),
                 QStringLiteral("It loses access on its very next request. The token stops working "
                                "and can't be restored \u2014 you'd need to create a new one."));
        QTest::mouseClick(rig.scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(rig.scene.item(QStringLiteral("confirm.revoke"))));
        QTRY_VERIFY(!shown(rig.scene.item(QStringLiteral("mcp.permissions.sheet"))));
        QCOMPARE(rig.server->takeCalls().first(), QStringLiteral("revoke box"));
    }
    // The checklist's rows are made anew whenever its scopes are handed over again. A resize
    // before the next frame lays the list out at once: the old rows, freed by then, must be out
    // of every layout (or that pass reads them: a crash), and the new ones must span the list,
    // one under the other, the list as tall as they are.
    void aChecklistGivenNewScopesLaysOutOnlyTheNewRows() {
        McpSceneRig rig;
        QVERIFY(rig.scene.load(kChecklistScene));
        QQuickWindow* window = rig.scene.window();
        QQuickItem* checklist = rig.scene.item(QStringLiteral("checklist"));
        QVERIFY(checklist != nullptr);
        const QList<QStringList> turns{{"tasks:read"},
                                       {"tasks:read", "tasks:write", "calendar:read"},
                                       {"contacts:read", "tasks:read"}};
        QPointer<QQuickItem> old;
        for (qsizetype i = 0; i < turns.size(); ++i) {
            QVariantList scopes;
            for (const QString& id : turns.at(i)) {
                scopes.append(QVariantMap{{QStringLiteral("id"), id},
                                          {QStringLiteral("title"), "Use " + id}});
            }
            checklist->setProperty("scopes", scopes);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(old.isNull());
            old = rig.scene.item(QStringLiteral("scope.toggle.tasks:read"));
            QVERIFY(old != nullptr);
            window->resize(480 - 60 * static_cast<int>(i), window->height());
        }
        const QQuickItem* first = rig.scene.item(QStringLiteral("scope.toggle.contacts:read"));
        const QQuickItem* second = rig.scene.item(QStringLiteral("scope.toggle.tasks:read"));
        QVERIFY(first != nullptr && second != nullptr);
        QTRY_COMPARE(first->width(), 360.0);
        QCOMPARE(second->width(), 360.0);
        QVERIFY(first->height() > 20);
        // The second row stands under the first and the divider between them.
        QCOMPARE(second->mapToItem(checklist, QPointF(0, 0)).y(), first->height() + 1);
        QCOMPARE(checklist->height(), first->height() + 1 + second->height());
        QVERIFY(second->property("checked").toBool());
        QTRY_COMPARE(rig.scene.itemsOutsideTheirParents().join('\n'), QString());
    }
};

QTEST_MAIN(McpSceneTest)
#include "mcp_scene_test.moc"
