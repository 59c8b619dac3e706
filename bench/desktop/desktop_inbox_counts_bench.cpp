// The inbox header counts (the conversations the inbox shows, and those of them with an unread
// message) as the Workspace's header and sidebar ask for them: through the data manager, timed
// from the call until the future finishes, over an account of 100k messages with mail headers
// and bodies of about 900 characters, in conversations of one to six messages, about 15 % of
// them in the inbox (some snoozed, some unread within read conversations).
//
// The floor: one bare SQL statement that gives the same two numbers, on a read-only connection
// of its own, over a copy of the message rows with one partial index on the inbox rows that
// holds each row's conversation, time, id, read flag and snooze. "Warm" repeats the counts on
// open connections; "cold" opens the account (and the floor's connection) afresh before each
// count, as the second start does.

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "data/thread_rows.hpp"
#include "desktop_bench_account.hpp"
#include "store/inbox_counts.hpp"

namespace {

using corvanta::desktop::DataManager;
using corvanta::desktop::InboxThreadCounts;
using corvanta::desktop::LocalDataService;
using corvanta::desktop::ThreadRows;
using corvanta_desktop_bench::check;
using corvanta_desktop_bench::kUser;
namespace core = corvanta_core;

// Message i's conversation and its place in it: conversations of 1 to 6 messages, in order.
struct Place {
    int conversation = 0;
    int first = 0;
    int position = 0;
};

const std::vector<Place>& places() {
    static const std::vector<Place> table = [] {
        std::vector<Place> out;
        const int total = corvanta_desktop_bench::accountMessages();
        out.reserve(static_cast<std::size_t>(total));
        int conversation = 0;
        while (static_cast<int>(out.size()) < total) {
            const int size =
                1 + static_cast<int>((static_cast<unsigned>(conversation) * 2654435761U >> 7) % 6);
            const int first = static_cast<int>(out.size());
            for (int p = 0; p < size && static_cast<int>(out.size()) < total; ++p) {
                out.push_back({conversation, first, p});
            }
            ++conversation;
        }
        return out;
    }();
    return table;
}

unsigned mix(int n) {
    auto x = static_cast<unsigned>(n) * 2246822519U;
    x ^= x >> 13;
    return x * 3266489917U;
}

std::string mailId(int i) {
    return "<m" + std::to_string(i) + ".x" + std::to_string(mix(i) % 99991) + "@mail.example.com>";
}

// A body of about 900 characters.
std::string body(int i) {
    std::string text = "Hello, following up on our conversation " + std::to_string(i) + ". ";
    const std::size_t length = 500 + mix(i) % 800;
    while (text.size() < length) {
        text +=
            "The quarterly figures look fine and the next review is planned for the week "
            "after next; please send the notes before then. ";
    }
    return R"({"text":")" + text + R"("})";
}

void countsShape(int i, core::Message& m) {
    const Place p = places()[static_cast<std::size_t>(i)];
    m.channel_id = corvanta_desktop_bench::idText(3, p.conversation % 2);
    m.thread_id = "t" + std::to_string(p.conversation);
    m.title = "Subject " + std::to_string(p.conversation);
    m.data = body(i);
    std::string metadata = R"({"label_ids":["INBOX"],"message_id":")" + mailId(i) + '"';
    if (p.position > 0) {
        metadata += R"(,"in_reply_to":")" + mailId(i - 1) + R"(","references":")" +
                    mailId(p.first) + " " + mailId(i - 1) + '"';
    }
    metadata += R"(,"to":["Noor Lindqvist <noor@example.com>"],"cc":["Team <team@example.com>"],)"
                R"("headers":{"x-mailer":"Mailer 4.2","content-language":"en-GB","list-id":)"
                R"("<updates.example.com>","x-priority":"3"}})";
    m.metadata = std::move(metadata);
    // About 15 % of the conversations are in the inbox, the rest done.
    const bool inbox = mix(p.conversation) % 100 < 15;
    m.status = inbox ? "pending" : "archived";
    m.is_read = !(inbox && mix(i + 7) % 3 == 0);
    if (inbox && mix(p.conversation + 3) % 40 == 0) {
        m.snoozed_until = corvanta_desktop_bench::nowSeconds() + 86400.0;
    }
    // The account's own shape writes the newest message first: conversation order by time.
    m.timestamp = corvanta_desktop_bench::nowSeconds() - 60.0 * i;
    m.created_at = m.timestamp;
    m.updated_at = m.timestamp;
}

corvanta_desktop_bench::Account& account() {
    return corvanta_desktop_bench::account(countsShape);
}

std::string accountFile(const LocalDataService::Options& options) {
    QDirIterator files(options.bootstrap.dataDirectory, {QStringLiteral("*.sqlite")}, QDir::Files,
                       QDirIterator::Subdirectories);
    if (!files.hasNext()) {
        throw std::runtime_error("no account file");
    }
    return files.next().toStdString();
}

// A message's conversation, as the counts name it: its mail conversation from its headers (the
// first piece of "references", else "in_reply_to", "message_id", "internet_message_id"), else
// its channel and provider conversation. The bench's headers hold no white space other than
// the space.
#define BENCH_HEADER(name)                            \
    "CASE WHEN json_type(metadata, '$." name          \
    "') = 'text' THEN NULLIF(json_extract(metadata, " \
    "'$." name "'), '') END"
constexpr const char* kFloorConversation =
    "COALESCE('rfc:' || CASE WHEN json_valid(metadata) THEN COALESCE(NULLIF(SUBSTR(LTRIM("
    "json_extract(metadata, '$.references'), ' '), 1, INSTR(LTRIM(json_extract(metadata, "
    "'$.references'), ' ') || ' ', ' ') - 1), ''), " BENCH_HEADER("in_reply_to") ", " BENCH_HEADER(
        "message_id") ", " BENCH_HEADER("internet_message_id") ") END, 'provider:' || "
                                                               "COALESCE(channel_id, '') || ':' || "
                                                               "COALESCE(NULLIF(thread_id, ''), "
                                                               "id))";
#undef BENCH_HEADER

// The floor's copy of the message rows, with the one index the counts need, in a file of its
// own next to the account's.
std::string floorFile(const LocalDataService::Options& options) {
    static const std::string file = [&] {
        const std::string path =
            (options.bootstrap.dataDirectory + QStringLiteral("/../bench-counts-floor.sqlite"))
                .toStdString();
        auto opened =
            core::sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        check(opened);
        check(opened->pragma_update("journal_mode", "WAL"));
        check(opened->execute("ATTACH DATABASE ?1 AS account", accountFile(options)));
        check(
            opened->exec("CREATE TABLE main.message AS SELECT * FROM account.message;"
                         "DETACH DATABASE account;"));
        check(opened->exec(std::string("CREATE INDEX floor_inbox ON message(") +
                           kFloorConversation +
                           ", timestamp DESC, id DESC, is_read, snoozed_until) WHERE status = "
                           "'pending'"));
        return path;
    }();
    return file;
}

class BareCounts {
  public:
    explicit BareCounts(const std::string& file) {
        auto opened = core::sqlite::Connection::open(file, SQLITE_OPEN_READONLY);
        check(opened);
        conn_.emplace(std::move(*opened));
    }

    // Per conversation, the snooze of its newest message (the first of the index's order within
    // the group) and whether any is unread.
    InboxThreadCounts counts(double now) {
        auto row = conn_->query_one<std::int64_t, std::int64_t>(
            std::string("SELECT COUNT(*), COALESCE(SUM(unread), 0) FROM (SELECT MAX(is_read = 0) "
                        "AS unread, MAX(timestamp), snoozed_until FROM message WHERE status = "
                        "'pending' GROUP BY ") +
                kFloorConversation + ") WHERE NOT COALESCE(snoozed_until > ?1, 0)",
            now);
        check(row);
        return {std::get<0>(*row), std::get<1>(*row)};
    }

  private:
    std::optional<core::sqlite::Connection> conn_;
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void checkEqual(const InboxThreadCounts& a, const InboxThreadCounts& b) {
    if (a != b) {
        throw std::runtime_error("the counts differ from the floor's: " + std::to_string(a.total) +
                                 "/" + std::to_string(a.unread) + " against " +
                                 std::to_string(b.total) + "/" + std::to_string(b.unread));
    }
}

void InboxHeaderCountsWarm(benchmark::State& state) {
    corvanta_desktop_bench::Account& a = account();
    const std::string floor = floorFile(a.options);
    auto service = std::make_shared<LocalDataService>(a.options);
    DataManager dm(service);
    dm.dbQueue().run([&] { service->connect(kUser); }).waitForFinished();
    const std::shared_ptr<ThreadRows> threads = ThreadRows::over(dm);
    BareCounts bare(floor);
    double querySeconds = 0;
    double bareSeconds = 0;
    InboxThreadCounts counts;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        counts = corvanta_desktop_bench::await(threads->queryInboxHeaderCounts());
        const double elapsed = seconds(start);
        state.SetIterationTime(elapsed);
        querySeconds += elapsed;
        const auto bareStart = std::chrono::steady_clock::now();
        const InboxThreadCounts floorCounts = bare.counts(corvanta_desktop_bench::nowSeconds());
        bareSeconds += seconds(bareStart);
        checkEqual(counts, floorCounts);
    }
    dm.dbQueue().run([&] { service->disconnect(); }).waitForFinished();
    corvanta_desktop_bench::reportAgainstBare(state, "counts_ms", querySeconds, bareSeconds);
    state.counters["conversations"] = static_cast<double>(counts.total);
    state.counters["unread"] = static_cast<double>(counts.unread);
}
BENCHMARK(InboxHeaderCountsWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void InboxHeaderCountsCold(benchmark::State& state) {
    corvanta_desktop_bench::Account& a = account();
    const std::string floor = floorFile(a.options);
    double querySeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        auto service = std::make_shared<LocalDataService>(a.options);
        auto dm = std::make_unique<DataManager>(service);
        dm->dbQueue().run([&] { service->connect(kUser); }).waitForFinished();
        const auto start = std::chrono::steady_clock::now();
        const InboxThreadCounts counts =
            corvanta_desktop_bench::await(ThreadRows::over(*dm)->queryInboxHeaderCounts());
        const double elapsed = seconds(start);
        state.SetIterationTime(elapsed);
        querySeconds += elapsed;
        dm->dbQueue().run([&] { service->disconnect(); }).waitForFinished();
        dm.reset();

        BareCounts bare(floor);
        const auto bareStart = std::chrono::steady_clock::now();
        const InboxThreadCounts floorCounts = bare.counts(corvanta_desktop_bench::nowSeconds());
        bareSeconds += seconds(bareStart);
        checkEqual(counts, floorCounts);
    }
    corvanta_desktop_bench::reportAgainstBare(state, "counts_ms", querySeconds, bareSeconds);
}
BENCHMARK(InboxHeaderCountsCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
