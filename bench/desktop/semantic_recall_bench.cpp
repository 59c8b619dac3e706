// Search over the demo mailbox (the development cloud's seed: 2,040 messages in 600
// conversations and newsletters) with the published all-MiniLM-L6-v2, on one processor core.
//
// The messages go into an account database as the sync writes them (subject as title, the
// provider's snippet as preview, the conversation as thread); the index embeds all of them
// ("embed_s": the time to embed the demo account, "texts_per_s": texts embedded per second).
// Then 30 queries, one per conversation topic of the seed, each answered by the conversations
// whose subject carries that topic; 17 of them share no word with any subject of their answer.
// "recall_*" is the mean recall at 10 of the conversations the search service ranks first (its
// messages, each conversation counted once): keyword-only (its FTS search) against fused (its
// hybrid search, keyword and semantic by reciprocal rank fusion), over all queries and over
// those sharing no word ("*_unshared"). Each query's recalls are printed as a table first.
//
// The model is the one the tests keep (CORVANTA_HUB_MINILM_DIR, else the build's model folder;
// `ctest -R inference_fetch_minilm` in a test build fetches it).

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sched.h>

#include "ai/search/search_service.hpp"
#include "corvanta/storage_handle.hpp"
#include "demo/demo_seed.hpp"

#ifndef CORVANTA_HUB_MINILM_DIR
#define CORVANTA_HUB_MINILM_DIR ""
#endif

namespace {

using corvanta::desktop::SearchService;
using corvanta_base::json::Value;
namespace core = corvanta_core;
namespace demo = corvanta_cloud_dev::demo;
using Clock = std::chrono::steady_clock;

struct Query {
    const char* topic;  // the seed's topic: its conversations answer the query
    const char* text;
};

constexpr Query kQueries[] = {
    {"Q3 roadmap review", "plans for the third quarter"},
    {"Vendor contract renewal", "extending our agreement with the supplier"},
    {"Offsite logistics", "offsite logistics"},
    {"Hiring plan for the platform team", "recruiting engineers"},
    {"Budget for the spring campaign", "marketing spend this spring"},
    {"Customer interview notes", "what users told us in conversations"},
    {"Release 4.2 checklist", "release checklist"},
    {"Office move", "relocating to a new workplace"},
    {"Security review findings", "vulnerabilities found by the auditors"},
    {"Design critique follow-up", "design critique"},
    {"Onboarding docs", "documentation for new hires"},
    {"Board deck draft", "slides for the directors"},
    {"Pricing experiment results", "pricing experiment"},
    {"Support backlog", "unanswered help tickets piling up"},
    {"Partner integration", "partner integration"},
    {"Conference talk proposal", "submitting a presentation to an event"},
    {"Data retention policy", "how long we keep records"},
    {"Accessibility audit", "accessibility audit"},
    {"Travel to Lisbon", "Portugal trip"},
    {"Team lunch on Friday", "eating out together at the end of the week"},
    {"Invoice 2291", "invoice 2291"},
    {"Migration weekend", "moving servers over Saturday and Sunday"},
    {"Mentoring sessions", "coaching junior colleagues"},
    {"Research synthesis", "research synthesis"},
    {"API deprecation timeline", "API deprecation"},
    {"Holiday coverage", "who is on call during vacation"},
    {"New laptop setup", "configuring a fresh computer"},
    {"Quarterly OKRs", "quarterly OKRs"},
    {"Incident retrospective", "postmortem of the outage"},
    {"Brand refresh", "updating our logo and visual identity"},
};

std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::set<std::string> words(const std::string& text) {
    std::set<std::string> out;
    std::string word;
    for (const char c : lower(text) + ' ') {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            word += c;
        } else if (!word.empty()) {
            out.insert(word);
            word.clear();
        }
    }
    return out;
}

const std::string& text(const Value& v, std::string_view key) {
    static const std::string none;
    const auto* object = v.if_object();
    const Value* member = object != nullptr ? object->find(key) : nullptr;
    const std::string* s = member != nullptr ? member->if_string() : nullptr;
    return s != nullptr ? *s : none;
}

std::string subjectOf(const Value& message) {
    const Value* payload = message.if_object()->find("payload");
    const Value* headers = payload != nullptr ? payload->if_object()->find("headers") : nullptr;
    if (headers != nullptr && headers->if_array() != nullptr) {
        for (const Value& h : *headers->if_array()) {
            if (lower(text(h, "name")) == "subject") {
                return text(h, "value");
            }
        }
    }
    return {};
}

void check(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

// The kept model's files, for the service to attach.
class FolderModels final : public corvanta::desktop::EmbedModelSource {
  public:
    explicit FolderModels(const std::filesystem::path& dir)
        : paths_{(dir / "model.safetensors").string(), (dir / "tokenizer.json").string(),
                 (dir / "config.json").string()} {}
    std::optional<corvanta::desktop::EmbedModelPaths> cachedValidatedPaths() override {
        return paths_;
    }
    QFuture<Prepared> ensureModel() override { return QtFuture::makeReadyFuture<Prepared>(paths_); }

  private:
    corvanta::desktop::EmbedModelPaths paths_;
};

// Recall at 10 of the first conversations of `found` (in order, each once) against `answers`.
double recallAt10(const QList<corvanta::desktop::SearchResult>& found,
                  const std::map<std::string, std::string>& threadOf,
                  const std::set<std::string>& answers) {
    std::vector<std::string> ranked;
    for (const auto& hit : found) {
        const auto at = threadOf.find(hit.entityId.toStdString());
        if (at != threadOf.end() && std::ranges::find(ranked, at->second) == ranked.end()) {
            ranked.push_back(at->second);
        }
        if (ranked.size() == 10) {
            break;
        }
    }
    std::size_t hits = 0;
    for (const std::string& thread : ranked) {
        hits += answers.contains(thread) ? 1 : 0;
    }
    return static_cast<double>(hits) /
           static_cast<double>(std::min<std::size_t>(10, answers.size()));
}

void BM_SemanticRecallDemoMailbox(benchmark::State& state) {
    std::filesystem::path dir = CORVANTA_HUB_MINILM_DIR;
    if (const char* set = std::getenv("CORVANTA_HUB_MINILM_DIR")) {
        dir = set;
    }
    if (!std::filesystem::exists(dir / "model.safetensors")) {
        state.SkipWithError(("no model in " + dir.string() +
                             ": fetch it with `ctest -R inference_fetch_minilm` in a test build")
                                .c_str());
        return;
    }
    // One core: every thread the process makes from here on runs on the processor it is on.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    check(sched_setaffinity(0, sizeof one, &one) == 0, "cannot keep to one processor");

    const demo::SeedData seed = demo::make_seed(1'767'225'600'000, "me@corvanta.test", 1);
    QTemporaryDir folder;
    auto opened = core::StorageHandle::open((folder.path() + "/account.db").toStdString());
    check(opened.has_value(), "open the account database");
    std::shared_ptr<core::StorageHandle> storage = std::move(*opened);
    core::Source source;
    source.id = "mail";
    source.name = "Mail";
    source.slug = "mail";
    check(storage->upsert_source(source).has_value(), "write the source");
    core::Connection connection;
    connection.id = "demo";
    connection.user_id = "00000000-0000-4000-8000-000000000001";
    connection.source_id = "mail";
    connection.name = "Demo Mail";
    check(storage->upsert_connection(connection).has_value(), "write the connection");
    core::Channel channel;
    channel.id = "inbox";
    channel.connection_id = "demo";
    channel.source_id = "mail";
    channel.capability = "email";
    channel.name = "Inbox";
    channel.external_id = "inbox";
    channel.enabled = true;
    check(storage->upsert_channel(channel).has_value(), "write the channel");
    std::vector<core::Message> rows;
    std::map<std::string, std::string> threadOf;
    std::map<std::string, std::string> subjectOfThread;
    for (const Value& m : seed.messages) {
        core::Message row;
        row.id = text(m, "id");
        row.thread_id = text(m, "threadId");
        row.title = subjectOf(m);
        row.preview = text(m, "snippet");
        row.type = "email";
        row.source_id = "mail";
        row.channel_id = "inbox";
        row.key = "inbox:" + row.id;
        row.timestamp = std::stod(text(m, "internalDate")) / 1000.0;
        row.created_at = row.timestamp;
        row.updated_at = row.timestamp;
        threadOf[row.id] = *row.thread_id;
        subjectOfThread.try_emplace(*row.thread_id, row.title);
        rows.push_back(std::move(row));
    }
    check(storage->upsert_messages(rows).has_value(), "write the messages");

    SearchService::Options options;
    options.embedModels = std::make_shared<FolderModels>(dir);
    SearchService service(std::move(options));
    service.attach(storage);
    while (!service.isIndexReady()) {
        QCoreApplication::processEvents();
    }
    check(
        storage->attach_embedder((dir / "model.safetensors").string(),
                                 (dir / "tokenizer.json").string(), (dir / "config.json").string()),
        "attach the embedder");
    const auto started = Clock::now();
    std::int64_t embedded = 0;
    for (;;) {
        auto done = storage->embed_pending_batch(64);
        check(done.has_value(), "embed the account");
        if (*done == 0) {
            break;
        }
        embedded += *done;
    }
    const double embedSeconds = std::chrono::duration<double>(Clock::now() - started).count();

    double keyword = 0, fused = 0, keywordUnshared = 0, fusedUnshared = 0;
    int unshared = 0;
    for (auto _ : state) {
        keyword = fused = keywordUnshared = fusedUnshared = 0;
        unshared = 0;
        std::printf("%-36s | %-44s | %-6s | %4s | %4s\n", "topic", "query", "words", "kw", "fused");
        for (const Query& q : kQueries) {
            std::set<std::string> answers;
            bool shares = false;
            const std::set<std::string> queryWords = words(q.text);
            for (const auto& [thread, subject] : subjectOfThread) {
                if (lower(subject).find(lower(q.topic)) != std::string::npos) {
                    answers.insert(thread);
                    for (const std::string& w : words(subject)) {
                        shares = shares || queryWords.contains(w);
                    }
                }
            }
            check(!answers.empty(), std::string("no conversation for ") + q.topic);
            const QString query = QString::fromUtf8(q.text);
            const double k = recallAt10(
                service.searchFts(query, std::vector<QString>{QStringLiteral("message")}, 40),
                threadOf, answers);
            const double f = recallAt10(service.search(query, 40).messages, threadOf, answers);
            std::printf("%-36s | %-44s | %-6s | %4.2f | %4.2f\n", q.topic, q.text,
                        shares ? "shared" : "none", k, f);
            keyword += k;
            fused += f;
            if (!shares) {
                ++unshared;
                keywordUnshared += k;
                fusedUnshared += f;
            }
        }
    }
    const double n = std::size(kQueries);
    state.counters["messages"] = static_cast<double>(rows.size());
    state.counters["texts_embedded"] = static_cast<double>(embedded);
    state.counters["embed_s"] = embedSeconds;
    state.counters["texts_per_s"] = static_cast<double>(embedded) / embedSeconds;
    state.counters["queries"] = n;
    state.counters["queries_unshared"] = unshared;
    state.counters["recall_keyword"] = keyword / n;
    state.counters["recall_fused"] = fused / n;
    state.counters["recall_keyword_unshared"] = unshared > 0 ? keywordUnshared / unshared : 0;
    state.counters["recall_fused_unshared"] = unshared > 0 ? fusedUnshared / unshared : 0;
    auto released = service.detach();
    while (!released.isFinished()) {
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_SemanticRecallDemoMailbox)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
