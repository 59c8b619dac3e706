// The inbox list over an account of 100k messages in 20k conversations (5 channels, 5 messages
// per conversation, one conversation in a hundred about an "invoice", each preview the start of its
// message's body as a provider's snippet is), offscreen on Qt Quick's software renderer:
//
// - InboxFirstPage: a new controller, its list models and the list, shown, until the first
//   page is drawn (the thread query through the data source, the visible threads, the keyed
//   model and the rows' first frame; the frame that lets go of the previous screen's nodes is
//   drawn untimed before), against a floor of the data manager's bare thread query for the
//   same page ("bare_query_ms") and the first frame of a bare list of the page's subjects
//   ("bare_frame_ms", the bare list of InboxSearchToList below) in the same iterations; "ratio"
//   is first page / floor. "made_ms" and "in_model_ms" are the parts until the screen is made
//   and until the page is in the model.
// - InboxSearchToList: a settled search text (the debounce is not timed) until its results are
//   drawn in the list (the account-wide search with the conversations' load, the visible
//   threads, the model and the frame), against a floor of the core's scoped search with the
//   same scope followed by a bare read of the found conversations' thread rows and every
//   column of their messages, one statement on the core's own connection ("bare_load_ms"),
//   and the first frame of a bare list of the found rows in a window of its own of the same
//   size (a list view whose delegate is one plain text, the subject, as high as a row, over a
//   string list model set when timed; "bare_frame_ms"). "bare_ms" is the floor's sum,
//   "search_ms" its search; "ratio" is search to list / floor.
// - InboxScroll: 2,000 rows scrolled from top to bottom 64 px a frame, each frame drawn;
//   "p95_frame_ms" is the 95th percentile of the frame times, and "ratio" compares it with the
//   same scroll over plain rows of the same size (two lines of text and a divider).
// - InboxThreadRows: 1,000 conversation rows made at once offscreen (a repeater over the list
//   model, every row's cells bound), against 1,000 plain rows of the same four texts (sender,
//   subject, preview, time) and a divider over the same model in the same iterations; "ratio"
//   is rows / plain rows.

#include <benchmark/benchmark.h>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringListModel>
#include <algorithm>
#include <chrono>
#include <corvanta/storage_handle.hpp>
#include <memory>
#include <string>
#include <vector>

#include "data/message_rows.hpp"
#include "data/thread_rows.hpp"
#include "desktop/bare_conversation_load.hpp"
#include "desktop/desktop_bench_account.hpp"
#include "desktop/screens/inbox_list_scenes.hpp"
#include "desktop/screens/offscreen_quick_main.hpp"
#include "filters/scoped_inbox_search.hpp"
#include "inbox/data_manager_inbox_source.hpp"
#include "inbox/inbox_app_services.hpp"
#include "inbox/inbox_controller.hpp"
#include "inbox/inbox_qml.hpp"
#include "inbox/inbox_thread_list_model.hpp"

namespace {

using namespace corvanta::desktop;
using corvanta_desktop_bench::check;
namespace core = corvanta_core;
using Clock = std::chrono::steady_clock;

constexpr int kPerConversation = 5;
constexpr int kScrollRows = 2000;
constexpr double kScrollStep = 64;

void inboxListShape(int i, core::Message& m) {
    const int conversation = i / kPerConversation;
    m.thread_id = "t" + std::to_string(conversation);
    m.channel_id =
        corvanta_desktop_bench::idText(3, conversation % corvanta_desktop_bench::kChannels);
    m.title = (conversation % 100 == 0 ? "Invoice " : "Subject ") + std::to_string(conversation);
    m.metadata = R"({"label_ids":["INBOX"],"references":"<c)" + std::to_string(conversation) +
                 R"(@example.com>"})";
    m.sender =
        "Sender " + std::to_string(i % 1000) + " <s" + std::to_string(i % 1000) + "@example.com>";
    corvanta_desktop_bench::setSnippetPreview(m);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr const char* kList = corvanta_desktop_bench::kInboxListScene;
constexpr const char* kBareList = corvanta_desktop_bench::kBareListScene;

constexpr const char* kPlainList = R"(
import QtQuick
import Corvanta.Ui
ListView {
    width: 420
    height: 800
    clip: true
    cacheBuffer: 380
    delegate: Item {
        required property string subject
        required property string preview
        width: 420
        height: 76
        Text { x: 46; y: 10; text: subject; textFormat: Text.PlainText; font.pixelSize: Theme.subheadline; color: Theme.textPrimary }
        Text { x: 46; y: 50; text: preview; textFormat: Text.PlainText; font.pixelSize: Theme.caption; color: Theme.textSecondary }
        Rectangle { y: 75; width: 420; height: 1; color: Theme.border }
    }
}
)";

// The process's one account, opened in a data manager, with the QML engine and a window.
struct Bench {
    std::shared_ptr<LocalDataService> service;
    std::unique_ptr<DataManager> dm;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQmlComponent> list;

    Bench() {
        corvanta_desktop_bench::Account& a = corvanta_desktop_bench::account(inboxListShape);
        service = std::make_shared<LocalDataService>(a.options);
        dm = std::make_unique<DataManager>(service);
        // Opened as the application opens an account, so that searches read beside the queue.
        corvanta_desktop_bench::await(dm->connectDatabase(corvanta_desktop_bench::kUser));
        installInboxScreens(engine);
        window.resize(420, 800);
        window.show();
        // As under the application's QML window: rows beyond the view are made while idle.
        engine.setIncubationController(window.incubationController());
        list = std::make_unique<QQmlComponent>(&engine);
        list->setData(kList, QUrl(QStringLiteral("qrc:/bench/InboxList.qml")));
    }
    ~Bench() {
        dm->dbQueue().run([this] { service->disconnect(); }).waitForFinished();
    }

    InboxSearchEnvironment searchEnvironment() {
        const std::weak_ptr<core::StorageHandle> bound =
            dm->dbQueue().runSync([this] { return std::weak_ptr(service->core()); });
        InboxSearchEnvironment environment;
        environment.dataManager = dm.get();
        environment.threads = ThreadRows::over(*dm);
        environment.binding = [bound] { return InboxSearchBinding{bound, true}; };
        return environment;
    }
};

// One inbox screen's list: the controller, its two models and the list item in the window.
struct Screen {
    std::unique_ptr<InboxController> inbox;
    std::unique_ptr<InboxThreadListModel> threads;
    std::unique_ptr<InboxThreadSectionsModel> sections;
    std::unique_ptr<QObject> item;

    Screen(Bench& b, std::shared_ptr<InboxCorpusSearch> search = nullptr) {
        InboxController::Options options;
        options.data = std::make_shared<DataManagerInboxSource>(b.dm.get(), ThreadRows::over(*b.dm),
                                                                MessageRows::over(*b.dm));
        options.search = std::move(search);
        inbox = std::make_unique<InboxController>(std::move(options), MessageFilter{});
        threads = std::make_unique<InboxThreadListModel>(inbox.get());
        sections = std::make_unique<InboxThreadSectionsModel>(threads.get());
        item.reset(b.list->createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(inbox.get())},
             {QStringLiteral("threadModel"), QVariant::fromValue<QObject*>(threads.get())},
             {QStringLiteral("sectionsModel"), QVariant::fromValue<QObject*>(sections.get())}}));
        if (auto* quick = qobject_cast<QQuickItem*>(item.get())) {
            quick->setParentItem(b.window.contentItem());
        }
    }

    // Shows the screen and waits for the first page in the model.
    void showFirstPage() {
        QEventLoop loop;
        QObject::connect(threads.get(), &InboxThreadListModel::countChanged, &loop,
                         &QEventLoop::quit);
        inbox->show();
        if (threads->count() == 0) {
            loop.exec();
        }
    }

    // Lets the screen's other first loads (trash page, channels, connections) finish.
    void settle() const {
        while (!inbox->trashList()->hasLoaded() || inbox->threadList()->isLoading()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QCoreApplication::processEvents();
    }
};

// The floor's frame: a bare list of the shown rows' subjects (see kBareList) in a window of its
// own the size of the benchmark's, drawn once its model is set.
struct BareList {
    QQuickWindow window;
    QQmlComponent component;
    std::unique_ptr<QObject> list;
    QStringListModel subjects;

    explicit BareList(Bench& b) : component(&b.engine) {
        window.resize(b.window.size());
        window.show();
        component.setData(kBareList, QUrl(QStringLiteral("qrc:/bench/BareList.qml")));
        list.reset(component.create());
        if (auto* item = qobject_cast<QQuickItem*>(list.get())) {
            item->setParentItem(window.contentItem());
        }
        (void)window.grabWindow();
    }
    [[nodiscard]] bool isReady() const { return qobject_cast<QQuickItem*>(list.get()) != nullptr; }
    [[nodiscard]] QString error() const { return component.errorString(); }

    // The subjects of the rows `threads` lists, once.
    void takeSubjects(const InboxThreadListModel& threads) {
        if (subjects.rowCount() > 0) {
            return;
        }
        const int title = threads.roleNames().key("title");
        QStringList titles;
        for (int r = 0; r < threads.rowCount(); ++r) {
            titles << threads.data(threads.index(r), title).toString();
        }
        subjects.setStringList(titles);
    }

    // The seconds from setting the model to the drawn frame; then, untimed, the rows go and the
    // frame that lets go of their nodes is drawn.
    double drawnSeconds() {
        const auto start = Clock::now();
        list->setProperty("model", QVariant::fromValue<QObject*>(&subjects));
        const QImage frame = window.grabWindow();
        const double seconds = secondsSince(start);
        benchmark::DoNotOptimize(frame.width());
        list->setProperty("model", QVariant());
        (void)window.grabWindow();
        QCoreApplication::processEvents();
        return seconds;
    }
};

void InboxFirstPage(benchmark::State& state) {
    Bench b;
    if (!b.list->isReady()) {
        state.SkipWithError(qPrintable(b.list->errorString()));
        return;
    }
    BareList bareList(b);
    if (!bareList.isReady()) {
        state.SkipWithError(qPrintable(bareList.error()));
        return;
    }
    ThreadsQueryScope scope;
    scope.limit = 100;
    double measured = 0;
    double bare = 0;
    double bareFrame = 0;
    // Of the measured time: the screen made, and the first page in the model.
    double made = 0;
    double loaded = 0;
    qsizetype rows = 0;
    // One untimed screen first: the engine compiles the row and list types once per process.
    {
        Screen warm(b);
        warm.showFirstPage();
        (void)b.window.grabWindow();
        warm.settle();
    }
    (void)b.window.grabWindow();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        {
            const auto start = Clock::now();
            Screen screen(b);
            made += secondsSince(start);
            screen.showFirstPage();
            loaded += secondsSince(start);
            const QImage frame = b.window.grabWindow();
            const double elapsed = secondsSince(start);
            benchmark::DoNotOptimize(frame.width());
            state.SetIterationTime(elapsed);
            measured += elapsed;
            rows = screen.threads->count();
            bareList.takeSubjects(*screen.threads);
            screen.settle();
        }
        // The window lets go of the gone screen's scene-graph nodes at its next frame; that
        // frame is drawn here, untimed, so that the next first page does not pay for it.
        (void)b.window.grabWindow();
        QCoreApplication::processEvents();
        const auto start = Clock::now();
        QFuture<QList<MessageThread>> threads =
            ThreadRows::over(*b.dm)->queryInboxThreads(scope, false);
        threads.waitForFinished();
        bare += secondsSince(start);
        benchmark::DoNotOptimize(threads.result().size());
        const double frameSeconds = bareList.drawnSeconds();
        bare += frameSeconds;
        bareFrame += frameSeconds;
    }
    corvanta_desktop_bench::reportAgainstBare(state, "first_page_ms", measured, bare);
    const auto n = static_cast<double>(state.iterations());
    state.counters["bare_query_ms"] = (bare - bareFrame) / n * 1e3;
    state.counters["bare_frame_ms"] = bareFrame / n * 1e3;
    state.counters["made_ms"] = made / n * 1e3;
    state.counters["in_model_ms"] = loaded / n * 1e3;
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(InboxFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void InboxSearchToList(benchmark::State& state) {
    Bench b;
    const InboxSearchEnvironment environment = b.searchEnvironment();
    Screen screen(b, std::make_shared<ScopedInboxCorpusSearch>(environment));
    screen.showFirstPage();
    screen.settle();
    const QString query = QStringLiteral("invoice");
    const MessageFilter all{MessageFilter::All{}};
    const ThreadsQueryScope scope = ThreadsQueryScope::forFilter(all, kInboxSearchLimit);

    // The bare list of the found rows' subjects, as the search listed them.
    BareList bareList(b);
    if (!bareList.isReady()) {
        state.SkipWithError(qPrintable(bareList.error()));
        return;
    }

    double measured = 0;
    double bare = 0;
    double bareLoad = 0;
    double bareFrame = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        {
            QEventLoop loop;
            const auto start = Clock::now();
            QObject::connect(screen.inbox.get(), &InboxController::isCorpusSearchLoadingChanged,
                             &loop, [&] {
                                 if (!screen.inbox->isCorpusSearchLoading()) {
                                     loop.quit();
                                 }
                             });
            screen.inbox->setDebouncedSearchText(query);
            if (screen.inbox->isCorpusSearchLoading()) {
                loop.exec();
            }
            const QImage frame = b.window.grabWindow();
            const double elapsed = secondsSince(start);
            benchmark::DoNotOptimize(frame.width());
            state.SetIterationTime(elapsed);
            measured += elapsed;
            found = screen.threads->count();
        }
        bareList.takeSubjects(*screen.threads);
        screen.inbox->setDebouncedSearchText({});
        QCoreApplication::processEvents();

        const auto start = Clock::now();
        std::vector<std::string> channels;
        for (const auto& c : b.dm->channels()) {
            channels.push_back(uuidLower(c.id).toStdString());
        }
        const core::MessageThreadSearchScope coreScope =
            coreSearchScope(channels, scope, all, Instant{corvanta_desktop_bench::nowSeconds()});
        double loadSeconds = 0;
        std::size_t loaded = 0;
        const std::vector<std::string> ids = b.dm->dbQueue().runSync([&] {
            auto hits =
                b.service->core()->search_message_thread_ids_scoped(query.toStdString(), coreScope);
            check(hits);
            const auto loadStart = Clock::now();
            const auto held =
                core::api::HandleFactory::impl(*b.service->core()).database->lock_conn();
            loaded =
                corvanta_desktop_bench::BareConversationLoad::loadOn(held.conn().handle(), *hits);
            loadSeconds = secondsSince(loadStart);
            return std::move(*hits);
        });
        bare += secondsSince(start);
        bareLoad += loadSeconds;
        if (loaded != ids.size()) {
            state.SkipWithError("the bare load missed found conversations");
            return;
        }

        const double frameSeconds = bareList.drawnSeconds();
        bare += frameSeconds;
        bareFrame += frameSeconds;
    }
    if (found == 0) {
        state.SkipWithError("the search listed nothing");
        return;
    }
    corvanta_desktop_bench::reportAgainstBare(state, "search_to_list_ms", measured, bare);
    const auto n = static_cast<double>(state.iterations());
    state.counters["search_ms"] = (bare - bareLoad - bareFrame) / n * 1e3;
    state.counters["bare_load_ms"] = bareLoad / n * 1e3;
    state.counters["bare_frame_ms"] = bareFrame / n * 1e3;
    state.counters["rows"] = static_cast<double>(found);
}
BENCHMARK(InboxSearchToList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Scrolls the view (the item itself, or its "view" property) down to its end, one drawn frame
// per step; answers the frame times in milliseconds.
std::vector<double> scrollFrames(QQuickWindow& window, QObject* item) {
    QObject* view = item->property("view").value<QObject*>();
    if (view == nullptr) {
        view = item;
    }
    view->setProperty("contentY", 0.0);
    (void)window.grabWindow();
    std::vector<double> frames;
    const double end =
        view->property("contentHeight").toDouble() - view->property("height").toDouble();
    for (double y = kScrollStep; y <= end; y += kScrollStep) {
        const auto start = Clock::now();
        view->setProperty("contentY", y);
        const QImage frame = window.grabWindow();
        benchmark::DoNotOptimize(frame.width());
        frames.push_back(secondsSince(start) * 1e3);
    }
    return frames;
}

double percentile95(std::vector<double> frames) {
    if (frames.empty()) {
        return 0;
    }
    std::ranges::sort(frames);
    return frames.at(static_cast<std::size_t>(0.95 * static_cast<double>(frames.size() - 1)));
}

void InboxScroll(benchmark::State& state) {
    Bench b;
    ThreadsQueryScope scope;
    scope.limit = kScrollRows;
    QFuture<QList<MessageThread>> loading =
        ThreadRows::over(*b.dm)->queryInboxThreads(scope, false);
    loading.waitForFinished();
    InboxThreadListModel threads(nullptr);
    threads.setThreads(loading.result());
    InboxThreadSectionsModel sections(&threads);
    std::unique_ptr<QObject> list(b.list->createWithInitialProperties(
        {{QStringLiteral("threadModel"), QVariant::fromValue<QObject*>(&threads)},
         {QStringLiteral("sectionsModel"), QVariant::fromValue<QObject*>(&sections)}}));
    QQmlComponent plainComponent(&b.engine);
    plainComponent.setData(kPlainList, QUrl(QStringLiteral("qrc:/bench/PlainList.qml")));
    std::unique_ptr<QObject> plain(plainComponent.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&threads)}}));
    if (!list || !plain) {
        state.SkipWithError(qPrintable(b.list->errorString() + plainComponent.errorString()));
        return;
    }
    auto* listItem = qobject_cast<QQuickItem*>(list.get());
    auto* plainItem = qobject_cast<QQuickItem*>(plain.get());
    std::vector<double> frames;
    std::vector<double> plainFrames;
    for (auto _ : state) {
        plainItem->setParentItem(nullptr);
        listItem->setParentItem(b.window.contentItem());
        const auto start = Clock::now();
        const std::vector<double> f = scrollFrames(b.window, listItem);
        state.SetIterationTime(secondsSince(start));
        frames.insert(frames.end(), f.begin(), f.end());
        listItem->setParentItem(nullptr);
        plainItem->setParentItem(b.window.contentItem());
        const std::vector<double> p = scrollFrames(b.window, plainItem);
        plainFrames.insert(plainFrames.end(), p.begin(), p.end());
    }
    const double p95 = percentile95(frames);
    const double plainP95 = percentile95(plainFrames);
    state.counters["rows"] = static_cast<double>(threads.count());
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["p95_frame_ms"] = p95;
    state.counters["plain_p95_frame_ms"] = plainP95;
    state.counters["ratio"] = plainP95 > 0 ? p95 / plainP95 : 0;
}
BENCHMARK(InboxScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kCreatedRows = 1000;

constexpr const char* kRows = R"(
import QtQuick
import Corvanta.Inbox
Column {
    width: 900
    property alias model: repeater.model
    Repeater {
        id: repeater
        delegate: InboxThreadRow { width: 900 }
    }
}
)";

constexpr const char* kPlainRows = R"(
import QtQuick
import Corvanta.Ui
Column {
    width: 900
    property alias model: repeater.model
    Repeater {
        id: repeater
        delegate: Item {
            required property string sender
            required property string title
            required property string previewText
            required property string timeText
            width: 900
            height: 58
            Text { x: 184; y: 20; width: 150; text: sender; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: Theme.subheadline; color: Theme.textPrimary }
            Text { x: 346; y: 12; text: title; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: Theme.subheadline; color: Theme.textPrimary }
            Text { x: 346; y: 31; text: previewText; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: Theme.caption; color: Theme.textSecondary }
            Text { anchors.right: parent.right; anchors.rightMargin: 16; y: 20; text: timeText; textFormat: Text.PlainText; font.pixelSize: Theme.caption; color: Theme.textSecondary }
            Rectangle { y: 57; width: 900; height: 1; color: Theme.border }
        }
    }
}
)";

// Conversations of three messages each, every state a row can show: unread ones, pinned ones,
// snoozed ones, every kind and priority, with and without a source.
QList<MessageThread> rowThreads() {
    const double now = corvanta_desktop_bench::nowSeconds();
    Source source;
    source.id = QUuid::createUuid();
    source.name = QStringLiteral("Mail");
    source.slug = QStringLiteral("mail");
    QList<MessageThread> threads;
    for (int i = 0; i < kCreatedRows; ++i) {
        MessageThread t;
        t.id = QStringLiteral("t%1").arg(i);
        for (int j = 0; j < 3; ++j) {
            Message m;
            m.id = QUuid::createUuid();
            m.title = QStringLiteral("Subject %1 &amp; notes").arg(i);
            m.preview = QStringLiteral("The preview of conversation %1, message %2").arg(i).arg(j);
            m.sender = QStringLiteral("Sender %1 <s%1@example.com>").arg(i % 97);
            m.timestamp = Instant{now - 600.0 * i - 60.0 * j};
            m.isRead = (i + j) % 4 != 0;
            m.isFavorited = j == 0 && i % 11 == 0;
            m.type = static_cast<Message::MessageType>(i % 5);
            m.priority = static_cast<Message::Priority>(i % 3);
            if (i % 7 == 0) {
                m.snoozedUntil = Instant{now + 86'400};
            }
            if (i % 5 != 0) {
                m.source = source;
            }
            t.messages << m;
        }
        threads << t;
    }
    return threads;
}

// Makes the rows of `component` over `model` in the window and answers the seconds it took.
double makeRows(QQmlComponent& component, InboxThreadListModel& model, QQuickWindow& window) {
    const auto start = Clock::now();
    std::unique_ptr<QObject> rows(component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}}));
    auto* item = qobject_cast<QQuickItem*>(rows.get());
    if (item == nullptr) {
        return 0;
    }
    item->setParentItem(window.contentItem());
    const double elapsed = secondsSince(start);
    benchmark::DoNotOptimize(item->childItems().size());
    rows.reset();
    QCoreApplication::processEvents();
    return elapsed;
}

void InboxThreadRows(benchmark::State& state) {
    QQmlEngine engine;
    installInboxScreens(engine);
    QQuickWindow window;
    window.resize(900, 800);
    window.show();
    InboxThreadListModel threads(nullptr);
    threads.setThreads(rowThreads());
    QQmlComponent rows(&engine);
    rows.setData(kRows, QUrl(QStringLiteral("qrc:/bench/Rows.qml")));
    QQmlComponent plain(&engine);
    plain.setData(kPlainRows, QUrl(QStringLiteral("qrc:/bench/PlainRows.qml")));
    if (!rows.isReady() || !plain.isReady()) {
        state.SkipWithError(qPrintable(rows.errorString() + plain.errorString()));
        return;
    }
    // Untimed: the engine compiles both row types once per process.
    (void)makeRows(rows, threads, window);
    (void)makeRows(plain, threads, window);
    double measured = 0;
    double bare = 0;
    for (auto _ : state) {
        const double made = makeRows(rows, threads, window);
        state.SetIterationTime(made);
        measured += made;
        bare += makeRows(plain, threads, window);
    }
    corvanta_desktop_bench::reportAgainstBare(state, "rows_ms", measured, bare);
    state.counters["rows"] = static_cast<double>(threads.count());
}
BENCHMARK(InboxThreadRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runOffscreenQuickBenchmarks(argc, argv);
}
