// The inbox's account-wide search over an account of 100k messages (5 channels, 3 messages per
// conversation, one conversation in a hundred about an "invoice"): the channel choice, the account
// fences, the ranked core search limited to 500 conversations and the load of those
// conversations with their messages, timed from the call until the future finishes. Each
// message's preview is the start of its body's text, as a provider's snippet is. Searched for a
// rare word ("invoice", in the subjects) and for a common one ("the", in most previews, with
// ranks as varied as the previews' lengths and wording).
//
// The floor, in the same iterations and in alternating order: a bare FTS5 MATCH on a connection
// of its own with the same filters (inbox status, the account's channels), ranked and limited to
// the same count, then the same conversations' thread rows and every column of their messages
// read bare through the thread key and the messages' effective-thread index. "ratio" is search /
// floor; "search_ms" is what the user waits from the keystroke's search to the list.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <QDirIterator>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <corvanta/storage_handle.hpp>
#include <memory>
#include <string>
#include <vector>

#include "bare_conversation_load.hpp"
#include "data/thread_rows.hpp"
#include "desktop_bench_account.hpp"
#include "filters/scoped_inbox_search.hpp"

namespace {

using corvanta::desktop::DataManager;
using corvanta::desktop::InboxSearchBinding;
using corvanta::desktop::InboxSearchEnvironment;
using corvanta::desktop::InboxSearchResult;
using corvanta::desktop::LocalDataService;
using corvanta::desktop::MessageFilter;
using corvanta::desktop::MessageThread;
using corvanta::desktop::ThreadRows;
using corvanta::desktop::ThreadsQueryScope;
using corvanta_desktop_bench::await;
using corvanta_desktop_bench::check;
namespace core = corvanta_core;

void searchShape(int i, core::Message& m) {
    const int conversation = i / 3;
    m.title = (conversation % 100 == 0 ? "Invoice " : "Subject ") + std::to_string(conversation);
    corvanta_desktop_bench::setSnippetPreview(m);
}

// The floor's bare ranked FTS5 MATCH, with the search's filters (inbox status, the open
// account's channels) and limit, on a read-only connection of its own to the account file.
class BareSearch {
  public:
    BareSearch(const corvanta_desktop_bench::Account& a, const DataManager& dm,
               const std::string& word)
        : conversations_(a.options.bootstrap.dataDirectory) {
        std::string channelList;
        for (const auto& c : dm.channels()) {
            channelList += (channelList.empty() ? "'" : ",'") +
                           corvanta::desktop::uuidLower(c.id).toStdString() + "'";
        }
        sql_ =
            "SELECT m.id FROM search_index s JOIN search_index_lookup l ON l.fts_rowid = s.rowid "
            "JOIN message m ON m.id = l.entity_id WHERE search_index MATCH '" +
            word +
            "*' AND "
            "l.entity_type = 'message' AND m.status = 'pending' AND m.channel_id IN (" +
            channelList + ") ORDER BY s.rank LIMIT 500";
    }

    [[nodiscard]] bool opened() const { return conversations_.opened(); }

    // The found conversations' thread rows and their messages; the number of conversations
    // that had rows.
    std::size_t load(const std::vector<std::string>& threadIds) {
        return conversations_.load(threadIds);
    }
    // The rows it found; 0 when the query could not be prepared.
    std::size_t run() {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(conversations_.connection(), sql_.c_str(), -1, &statement,
                               nullptr) != SQLITE_OK) {
            return 0;
        }
        std::size_t rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 0));
            ++rows;
        }
        sqlite3_finalize(statement);
        return rows;
    }

  private:
    corvanta_desktop_bench::BareConversationLoad conversations_;
    std::string sql_;
};

void scopedSearch(benchmark::State& state, const char* word) {
    corvanta_desktop_bench::Account& a = corvanta_desktop_bench::account(searchShape);
    auto service = std::make_shared<LocalDataService>(a.options);
    DataManager dm(service);
    corvanta_desktop_bench::openAccount(dm, *service, false);
    const std::weak_ptr<core::StorageHandle> bound =
        dm.dbQueue().runSync([&] { return std::weak_ptr(service->core()); });
    InboxSearchEnvironment environment;
    environment.dataManager = &dm;
    environment.threads = ThreadRows::over(dm);
    environment.binding = [bound] { return InboxSearchBinding{bound, true}; };
    const MessageFilter all{MessageFilter::All{}};
    const ThreadsQueryScope scope = ThreadsQueryScope::forFilter(all, 500);
    const QString query = QString::fromUtf8(word);

    double searchSeconds = 0;
    double bareSeconds = 0;
    qsizetype found = 0;
    // The measured search and the bare calls, alternately first (a static count across the
    // repetitions), so that neither always finds the other's pages in the cache.
    static int round = 0;
    bool failed = false;
    // The conversations the last measured search found: the floor loads the same ones.
    std::vector<std::string> lastIds;
    const auto measured = [&](benchmark::State& s) {
        const auto start = std::chrono::steady_clock::now();
        const InboxSearchResult result =
            await(corvanta::desktop::searchInboxThreads(environment, query, scope, all, {}));
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        s.SetIterationTime(elapsed);
        searchSeconds += elapsed;
        found = result.threads.size();
        failed = !result.indexReady || found == 0;
        lastIds.clear();
        for (const auto& t : result.threads) {
            lastIds.push_back(t.id.toStdString());
        }
    };
    BareSearch floor(a, dm, word);
    if (!floor.opened()) {
        state.SkipWithError("the account file did not open");
        return;
    }
    const auto bare = [&] {
        const auto bareStart = std::chrono::steady_clock::now();
        failed = failed || floor.run() == 0;
        // The same conversations' rows, read bare; every one of them must be found.
        if (!lastIds.empty() && floor.load(lastIds) != lastIds.size()) {
            failed = true;
        }
        bareSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
    };
    for (auto _ : state) {
        if (round++ % 2 == 0 || lastIds.empty()) {
            measured(state);
            bare();
        } else {
            bare();
            measured(state);
        }
        if (failed) {
            state.SkipWithError("the search found nothing");
            break;
        }
    }
    dm.dbQueue().run([&] { service->disconnect(); }).waitForFinished();
    corvanta_desktop_bench::reportAgainstBare(state, "search_ms", searchSeconds, bareSeconds);
    state.counters["threads"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(scopedSearch, invoice, "invoice")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(scopedSearch, common_word, "the")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The same search typed during a first sync: the database queue keeps four pages of 500
// provider messages waiting to be stored (topped up before each search), as a first sync's
// stored pages do. "search_ms" is from the call until the conversations are there; the floor
// ("bare_ms") is the bare ranked FTS5 MATCH and the bare read of the same conversations on a
// connection of its own, run beside the same writes; "page_ms" is what one page's write holds the
// queue for.
void scopedSearchDuringSync(benchmark::State& state) {
    constexpr int kPageSize = 500;
    constexpr int kPagesWaiting = 4;
    corvanta_desktop_bench::Account& a = corvanta_desktop_bench::account(searchShape);
    auto service = std::make_shared<LocalDataService>(a.options);
    DataManager dm(service);
    // Opened as the application opens an account, so that the manager knows the open.
    await(dm.connectDatabase(corvanta_desktop_bench::kUser));
    const std::weak_ptr<core::StorageHandle> bound =
        dm.dbQueue().runSync([&] { return std::weak_ptr(service->core()); });
    InboxSearchEnvironment environment;
    environment.dataManager = &dm;
    environment.threads = ThreadRows::over(dm);
    environment.binding = [bound] { return InboxSearchBinding{bound, true}; };
    const MessageFilter all{MessageFilter::All{}};
    const ThreadsQueryScope scope = ThreadsQueryScope::forFilter(all, 500);
    const QString query = QStringLiteral("invoice");

    BareSearch floor(a, dm, "invoice");
    if (!floor.opened()) {
        state.SkipWithError("the account file did not open");
        return;
    }

    // The provider pages: new messages each time (the ids go on across repetitions).
    static int written = 0;
    auto waiting = std::make_shared<std::atomic<int>>(0);
    auto pageSeconds = std::make_shared<std::atomic<double>>(0);
    auto pages = std::make_shared<std::atomic<int>>(0);
    const auto queuePage = [&] {
        std::vector<core::Message> page;
        page.reserve(kPageSize);
        const double now = corvanta_desktop_bench::nowSeconds();
        for (int i = 0; i < kPageSize; ++i, ++written) {
            core::Message m;
            m.id = corvanta_desktop_bench::idText(5, written);
            m.channel_id = corvanta_desktop_bench::idText(3, written % 5);
            m.thread_id = "s" + std::to_string(written / 3);
            m.title = "Synced " + std::to_string(written);
            m.preview = "Preview text of synced message " + std::to_string(written);
            m.metadata = R"({"label_ids":["INBOX","UNREAD"]})";
            m.attachments_json = "[]";
            m.type = "email";
            m.status = "pending";
            m.timestamp = now - written;
            m.created_at = m.timestamp;
            m.updated_at = m.timestamp;
            m.key = *m.channel_id + ":s" + std::to_string(written);
            page.push_back(std::move(m));
        }
        waiting->fetch_add(1);
        dm.dbQueue().run([service, page = std::move(page), waiting, pageSeconds, pages] {
            const auto start = std::chrono::steady_clock::now();
            if (service->core()) {
                check(service->core()->upsert_messages(page));
            }
            pageSeconds->store(
                pageSeconds->load() +
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            pages->fetch_add(1);
            waiting->fetch_sub(1);
        });
    };

    double searchSeconds = 0;
    double bareSeconds = 0;
    qsizetype found = 0;
    bool failed = false;
    for (auto _ : state) {
        while (waiting->load() < kPagesWaiting) {
            queuePage();
        }
        const auto start = std::chrono::steady_clock::now();
        const InboxSearchResult result =
            await(corvanta::desktop::searchInboxThreads(environment, query, scope, all, {}));
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        searchSeconds += elapsed;
        found = result.threads.size();
        failed = !result.indexReady || found == 0;

        std::vector<std::string> ids;
        for (const auto& t : result.threads) {
            ids.push_back(t.id.toStdString());
        }
        const auto bareStart = std::chrono::steady_clock::now();
        failed = failed || floor.run() == 0 || floor.load(ids) != ids.size();
        bareSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
        if (failed) {
            state.SkipWithError("the search found nothing");
            break;
        }
    }
    dm.dbQueue().run([] {}).waitForFinished();
    corvanta_desktop_bench::reportAgainstBare(state, "search_ms", searchSeconds, bareSeconds);
    state.counters["threads"] = static_cast<double>(found);
    state.counters["page_ms"] = pages->load() > 0 ? pageSeconds->load() / pages->load() * 1e3 : 0;
    dm.tearDownForSignOut();
    dm.dbQueue().run([] {}).waitForFinished();
}
BENCHMARK(scopedSearchDuringSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
