// Opening a conversation of 50 HTML mails (newsletters with tables and styled blocks, replies
// with quoted history, receipts), every row expanded, offscreen on Qt Quick's software renderer
// with a real Qt WebEngine:
//
// - ThreadOpen: a new controller over the conversation and the shipped thread screen, shown,
//   until every body has loaded in its pooled web view and been measured (the display content
//   of each body, the documents, the scheme handler, the request rule, the measurement script
//   and the rows' layout), against the same 50 documents loaded into 50 bare web views (the
//   engine's own QML view, its default profile, `loadHtml`) in the same iterations until each
//   reports its load finished; "ratio" is thread open / bare views.

#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>

#include "mailrender/email_document_template.hpp"
#include "mailrender/email_render_caches.hpp"
#include "thread/mail_web_views.hpp"
#include "thread/detail/thread_detail_controller.hpp"
#include "thread/thread_qml.hpp"

namespace {

using namespace corvanta::desktop;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 50;
constexpr int kTimeoutMs = 120'000;

// Runs the event loop until `done` holds or `ms` have passed.
bool waitFor(const std::function<bool()>& done, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

void settle(int ms) {
    waitFor([] { return false; }, ms);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The bodies: three shapes of real mail, each varied by its index.
QString mailHtml(int i) {
    switch (i % 3) {
        case 0:
            return QStringLiteral(
                       "<html><head><style>.btn{background:#0b6e69;color:#fff;padding:10px 18px;"
                       "border-radius:4px;text-decoration:none}</style></head><body style=\""
                       "font-family:Helvetica,Arial,sans-serif;margin:0\"><table width=\"100%\" "
                       "cellpadding=\"0\" cellspacing=\"0\"><tr><td style=\"background:#f4f4f4;"
                       "padding:24px\"><h1 style=\"color:#0b6e69\">Weekly digest %1</h1><p>Here "
                       "is what happened in your projects this week. Seven tasks were closed and "
                       "three new ones opened.</p><table style=\"border-collapse:collapse\">"
                       "<tr><td style=\"border:1px solid #ccc;padding:6px\">Closed</td><td "
                       "style=\"border:1px solid #ccc;padding:6px\">7</td></tr><tr><td style=\""
                       "border:1px solid #ccc;padding:6px\">Opened</td><td style=\"border:1px "
                       "solid #ccc;padding:6px\">3</td></tr></table><p><a class=\"btn\" href=\""
                       "https://example.com/digest/%1\">Open the dashboard</a></p><p style=\""
                       "font-size:11px;color:#888\">You receive this mail because you follow "
                       "this project. <a href=\"https://example.com/unsubscribe\">Unsubscribe"
                       "</a></p></td></tr></table></body></html>")
                .arg(i);
        case 1:
            return QStringLiteral(
                       "<div dir=\"ltr\"><p>Hi Sam,</p><p>Thanks for the notes on draft %1. I "
                       "moved the budget section up and cut the appendix; the numbers in table "
                       "2 now match the spreadsheet.</p><ul><li>Section 3 reworded</li><li>New "
                       "chart on page 4</li><li>References checked</li></ul><p>Best,<br>Ann</p>"
                       "</div><div class=\"gmail_quote\"><div class=\"gmail_attr\">On Mon, Sam "
                       "wrote:</div><blockquote class=\"gmail_quote\" style=\"margin:0 0 0 .8ex;"
                       "border-left:1px #ccc solid;padding-left:1ex\"><p>Could you move the "
                       "budget up and check table 2 against the sheet?</p><p>Sam</p>"
                       "</blockquote></div>")
                .arg(i);
        default:
            return QStringLiteral(
                       "<!DOCTYPE html><html><body><div style=\"max-width:560px;margin:auto;"
                       "font-family:Georgia,serif\"><h2>Receipt #%1</h2><table width=\"100%\" "
                       "style=\"border-collapse:collapse\"><tr style=\"background:#eee\"><th "
                       "align=\"left\">Item</th><th align=\"right\">Price</th></tr><tr><td>Trail "
                       "shoes</td><td align=\"right\">$120.00</td></tr><tr><td>Socks (3)</td><td "
                       "align=\"right\">$18.00</td></tr><tr><td><b>Total</b></td><td align=\""
                       "right\"><b>$138.00</b></td></tr></table><p>Paid with the card ending "
                       "4242. Questions? Reply to this mail.</p></div></body></html>")
                .arg(i);
    }
}

MessageThread conversation() {
    MessageThread t;
    t.id = QStringLiteral("bench-thread");
    t.conversationExternalId = t.id;
    t.loadState = MessageThread::LoadState::complete;
    for (int i = 0; i < kMessages; ++i) {
        Message m;
        m.id = QUuid::createUuid();
        m.type = Message::MessageType::email;
        m.sender = QStringLiteral("Sender %1 <s%1@example.com>").arg(i);
        m.preview = QStringLiteral("Message %1").arg(i);
        m.timestamp = Instant{1'800'000'000.0 + i * 60.0};
        m.isRead = true;
        m.data = QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("html"), mailHtml(i)}})
                                       .toJson(QJsonDocument::Compact));
        t.messages << m;
    }
    return t;
}

const QByteArray kThreadScene = R"(
import QtQuick
import Corvanta.Thread
Item {
    width: 900; height: 900
    ThreadDetailView { anchors.fill: parent; controller: threadController }
}
)";

const QByteArray kBareScene = R"(
import QtQuick
import QtWebEngine
Flickable {
    id: root
    width: 900; height: 900
    property var documents: []
    property int loaded: 0
    contentHeight: column.height
    Column {
        id: column
        width: root.width
        Repeater {
            model: root.documents
            delegate: WebEngineView {
                required property string modelData
                width: 720; height: 400
                Component.onCompleted: loadHtml(modelData)
                onLoadingChanged: (request) => {
                    if (request.status === WebEngineView.LoadSucceededStatus
                            || request.status === WebEngineView.LoadFailedStatus)
                        root.loaded += 1
                }
            }
        }
    }
}
)";

struct Bench {
    QQuickWindow window;
    QQmlEngine engine;
    std::unique_ptr<QQmlComponent> thread;
    std::unique_ptr<QQmlComponent> bare;
    MessageThread conversation = ::conversation();
    QStringList documents;

    Bench() {
        window.resize(900, 900);
        window.show();
        installThreadQml(engine);
        MailWebViews::install(engine);
        thread = std::make_unique<QQmlComponent>(&engine);
        thread->setData(kThreadScene, QUrl(QStringLiteral("qrc:/bench/ThreadScene.qml")));
        bare = std::make_unique<QQmlComponent>(&engine);
        bare->setData(kBareScene, QUrl(QStringLiteral("qrc:/bench/BareScene.qml")));
        for (const Message& m : conversation.messages) {
            const auto content = displayContentOf(m);
            documents << EmailDocumentTemplate::document(content ? content->fullHTML : QString(),
                                                         false);
        }
    }
};

}  // namespace

void ThreadOpen(benchmark::State& state) {
    Bench b;
    if (b.thread->isError() || b.bare->isError()) {
        state.SkipWithError(qPrintable(b.thread->errorString() + b.bare->errorString()));
        return;
    }
    double threadSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        // Every body loads and is measured afresh.
        EmailRenderMetricsCache::shared().removeAll();
        EmailContentCache::shared().removeAll();
        const auto start = Clock::now();
        auto controller =
            std::make_unique<ThreadDetailController>(ThreadDetailController::Services{});
        controller->setThread(b.conversation);
        for (const Message& m : b.conversation.messages.mid(0, kMessages - 1)) {
            controller->toggleExpanded(m.id.toString(QUuid::WithoutBraces));
        }
        auto* context = new QQmlContext(&b.engine);
        context->setContextProperty(QStringLiteral("threadController"), controller.get());
        std::unique_ptr<QObject> scene(b.thread->create(context));
        context->setParent(scene.get());
        auto* item = qobject_cast<QQuickItem*>(scene.get());
        item->setParentItem(b.window.contentItem());
        const bool measured = waitFor(
            [] { return EmailRenderMetricsCache::shared().count() >= kMessages; }, kTimeoutMs);
        const double t = secondsSince(start);
        if (!measured) {
            state.SkipWithError("not every body was measured");
            return;
        }
        threadSeconds += t;
        state.SetIterationTime(t);
        scene.reset();
        controller.reset();
        settle(200);

        const auto bareStart = Clock::now();
        std::unique_ptr<QObject> bare(
            b.bare->createWithInitialProperties({{QStringLiteral("documents"), b.documents}}));
        auto* bareItem = qobject_cast<QQuickItem*>(bare.get());
        bareItem->setParentItem(b.window.contentItem());
        const bool loaded =
            waitFor([&] { return bare->property("loaded").toInt() >= kMessages; }, kTimeoutMs);
        bareSeconds += secondsSince(bareStart);
        if (!loaded) {
            state.SkipWithError("the bare views did not load");
            return;
        }
        bare.reset();
        settle(200);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["thread_ms"] = threadSeconds / n * 1e3;
    state.counters["bare_ms"] = bareSeconds / n * 1e3;
    state.counters["ratio"] = bareSeconds > 0 ? threadSeconds / bareSeconds : 0;
}
BENCHMARK(ThreadOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") && geteuid() == 0) {
        // Run as root (CI), the engine's sandbox cannot start.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    registerMailUrlScheme();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
