// Search over the demo mailbox (the development cloud's seed: 2,040 messages in 600
// conversations and newsletters, each conversation telling one matter of its topic) with the
// published all-MiniLM-L6-v2, on one processor core.
//
// The messages go into an account database as the sync writes them (subject as title, the
// provider's snippet as preview, the provider's message as data, so that the body is indexed
// and embedded as the application does; the conversation as thread); the index embeds all of
// them ("embed_s": the time to embed the demo account, "texts_per_s": texts embedded per
// second). Then a labelled set of natural questions, each answered by the conversations of one
// topic and by a fact their mail states ("shared": the question shares a word with the
// subject), and questions the mail cannot answer. Per answerable question, recall at 10 of the
// conversations ranked first (each counted once): keyword (the service's FTS search of the whole
// question), semantic (its semantic search alone), fused (keyword and semantic fused, every
// semantic hit shown), shown (the palette's hybrid search as the service runs it, its semantic
// hits sorted out by the cross-encoder when one is kept: CORVANTA_HUB_RERANKER_DIR, else the
// build's model folder; `ctest -R desktop_fetch_reranker` fetches it) and chat (the
// chat's retrieval: the question's content words and the semantic search, fused);
// "fact_in_chat_context" is the share of questions whose chat context (the chat's budget of 480
// tokens, its candidates reranked by the same cross-encoder as the chat reranks them;
// CORVANTA_CHAT_RERANK=0: in their fused order) holds the fact, and
// "unanswerable_chat_context_empty" the unanswerable questions whose context holds no source (the
// chat then says it has nothing without asking the model). For the palette: the precision of
// its first 10 message rows (rows of an answer conversation) over the answerable questions, and
// the rows it shows for the unanswerable ones, fused against shown; and "pooled", the share of
// right rows among all the first 10 rows of every question. The cross-encoder's floor was tuned on
// the questions of split A (the topics of even place in alphabetical order, the unanswerable
// questions of even place) and is reported on split B too ("_a", "_b").
//
// With CORVANTA_CHAT_GGUF (a converted chat model, its tokenizer.json beside it), the chat model
// answers each question as the chat does, on the cores the process may run on (`taskset`
// narrows them; the embedding then runs on them too, so "embed_s" is not a one-core figure),
// with the prompt and token limit of the tier CORVANTA_CHAT_TIER names ("Fast", the 360M's and
// the default; "Balanced" or "Best") and temperature CORVANTA_CHAT_TEMPERATURE (0.2, the chat's):
// "chat_answers_with_fact" is the share of answers that state the fact as the chat shows them
// (an amount in another form of the same value counts: "€24" for "24 euros"), per split too,
// "chat_fact_without_markup" of those whose model text does not repeat the sources' markup (a
// "<corvanta-" tag), "chat_unanswerable_answered" the unanswerable questions answered with
// anything but "I don't have anything on that.", "chat_retrieval_ms" the median time of the
// retrieval with its reranking, "chat_first_token_ms" the median time from the request (the
// retrieval, then the prompt's prefill) to the first streamed chunk and "chat_tokens_per_s" the
// median rate of the chunks after it.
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

#include "ai/chat/chat_view_model.hpp"
#include "ai/search/search_service.hpp"
#include "corvanta/chat_context.hpp"
#include "corvanta/llm_engine.hpp"
#include "corvanta/passage_reranker.hpp"
#include "corvanta/storage_handle.hpp"
#include "demo/demo_seed.hpp"
#include "published_minilm.hpp"
#include "timed_chunks.hpp"

namespace {

using corvanta::desktop::SearchService;
using corvanta_base::json::Value;
namespace core = corvanta_core;
namespace demo = corvanta_cloud_dev::demo;
using Clock = std::chrono::steady_clock;

struct Query {
    const char* topic;  // the seed's topic: its conversations answer the question
    const char* text;
    const char* fact;  // what the answer states, as the mail writes it
};

constexpr Query kQueries[] = {
    {"Team lunch on Friday", "Where are we eating together at the end of the week?",
     "Rosa's Trattoria"},
    {"Team lunch on Friday", "What did Noah Marsh say about the team lunch on Friday?", "12:30"},
    {"Team lunch on Friday", "How much is the set menu per person?", "24 euros"},
    {"Invoice 2291", "Which purchase order number belongs to the overdue bill?", "PO-7781"},
    {"Invoice 2291", "How much do we owe on the late payment?", "3,250"},
    {"Vendor contract renewal", "What price did the supplier offer for a two-year term?", "16,800"},
    {"Vendor contract renewal", "When does the support agreement end?", "30 June"},
    {"Offsite logistics", "When does the coach leave for the company retreat?", "8:00"},
    {"Offsite logistics", "Where is the company retreat held?", "Larch Lodge"},
    {"Hiring plan for the platform team", "How many engineers may we recruit this year?",
     "three engineers"},
    {"Hiring plan for the platform team", "When does the first backend position open?", "1 June"},
    {"Budget for the spring campaign", "How much money goes to advertising this spring?", "28,000"},
    {"Budget for the spring campaign", "What is the total marketing spend for the season?",
     "42,000"},
    {"Customer interview notes", "What did users complain about most?", "PDF export"},
    {"Release 4.2 checklist", "When do we ship the next version?", "21 May"},
    {"Release 4.2 checklist", "Who writes the release notes?", "Hiro"},
    {"Office move", "What is the address of the new workplace?", "12 Harbour Street"},
    {"Office move", "By when must desks be packed?", "15:00"},
    {"Security review findings", "Which problems did the auditors flag?", "TLS library"},
    {"Security review findings", "What is the deadline for fixing the audit issues?", "15 August"},
    {"Design critique follow-up", "Which tabs get merged on the settings page?",
     "Privacy and security"},
    {"Onboarding docs", "When do the new hires start?", "6 July"},
    {"Board deck draft", "How many slides may the directors' presentation have?", "12 slides"},
    {"Board deck draft", "When do the directors meet?", "28 September"},
    {"Pricing experiment results", "Which plan converted better?", "4.1 percent"},
    {"Pricing experiment results", "How much revenue per visitor did the dearer plan make?",
     "86 cents"},
    {"Support backlog", "How many help tickets are open?", "340"},
    {"Support backlog", "What would clear most of the password requests?", "reset page"},
    {"Partner integration", "When does the Bluefin connection go live?", "2 November"},
    {"Conference talk proposal", "What is the working title of our presentation?",
     "Offline first without tears"},
    {"Data retention policy", "How long are server logs kept?", "90 days"},
    {"Accessibility audit", "What score did the web app get for accessibility?", "71 out of 100"},
    {"Travel to Lisbon", "When does the flight to Portugal leave?", "07:40"},
    {"Travel to Lisbon", "Which hotel are we staying at on the trip?", "Hotel Alfama"},
    {"Migration weekend", "When does the downtime for moving the database start?", "22:00"},
    {"Mentoring sessions", "Which juniors will I coach?", "Leon and Mina"},
    {"Research synthesis", "What was the biggest theme of the user research?", "trust"},
    {"API deprecation timeline", "When does the old API shut down?", "31 July"},
    {"Holiday coverage", "Who is on call over Christmas?", "Yara"},
    {"New laptop setup", "Where do I pick up my new computer?", "2.14"},
    {"Quarterly OKRs", "What is the target for weekly active teams?", "1,100"},
    {"Incident retrospective", "How long was the payment service down?", "47 minutes"},
    {"Brand refresh", "Which typeface does the new visual identity use?", "Inter"},
};

// Questions no mail of the seed answers.
constexpr const char* kUnanswerable[] = {
    "When is my dentist appointment?",
    "What did the plumber quote for the bathroom?",
    "Is my car insurance renewed?",
    "What time does the school play start?",
    "What is the interest rate on the mortgage?",
    "Did the gym membership get cancelled?",
    "When is grandma's birthday party?",
    "What is the recipe for the lemon cake?",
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

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Whether `form` stands in `text` (both lower-cased) with no digit glued to either end of it: "24
// euros" is not in "124 euros", nor "2.14" in "2.145".
bool standsIn(const std::string& text, const std::string& form) {
    for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 1)) {
        const std::size_t end = at + form.size();
        const bool before =
            at > 0 && isDigit(form.front()) &&
            (isDigit(text[at - 1]) ||
             (at > 1 && (text[at - 1] == ',' || text[at - 1] == '.') && isDigit(text[at - 2])));
        const bool after = end < text.size() && isDigit(form.back()) &&
                           (isDigit(text[end]) ||
                            (end + 1 < text.size() && (text[end] == ',' || text[end] == '.') &&
                             isDigit(text[end + 1])));
        if (!before && !after) {
            return true;
        }
    }
    return false;
}

// Whether an answer states the fact as the mail writes it, or an amount of it in a form a person
// reads as the same: "24 euros" as "€24", "24 €" or "EUR 24"; "4.1 percent" as "4.1%". Nothing
// else is rewritten, so a different number never passes.
bool statesFact(const std::string& answer, const std::string& fact) {
    const std::string said = lower(answer);
    const std::string wanted = lower(fact);
    std::vector<std::string> forms{wanted};
    const auto unit = [&](std::string_view suffix) -> std::optional<std::string> {
        if (wanted.size() <= suffix.size() || !wanted.ends_with(suffix)) {
            return std::nullopt;
        }
        std::string number = wanted.substr(0, wanted.size() - suffix.size());
        const bool numeric = !number.empty() && std::ranges::all_of(number, [](char c) {
            return isDigit(c) || c == ',' || c == '.';
        });
        return numeric ? std::optional(number) : std::nullopt;
    };
    if (const auto n = unit(" euros")) {
        for (const char* f :
             {"\u20ac%s", "\u20ac %s", "%s \u20ac", "%s\u20ac", "eur %s", "%s eur"}) {
            std::string form(f);
            form.replace(form.find("%s"), 2, *n);
            forms.push_back(form);
        }
    }
    if (const auto n = unit(" percent")) {
        forms.push_back(*n + "%");
        forms.push_back(*n + " %");
        forms.push_back(*n + " per cent");
    }
    return std::ranges::any_of(forms, [&](const std::string& f) { return standsIn(said, f); });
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

// The kept cross-encoder, as the application runs it.
class FolderReranker final : public corvanta::desktop::SearchReranker {
  public:
    explicit FolderReranker(core::PassageReranker model) : model_(std::move(model)) {}
    std::optional<std::vector<float>> score(const std::string& query,
                                            const std::vector<std::string>& passages) override {
        const std::vector<std::string_view> views(passages.begin(), passages.end());
        auto scores = model_.score(query, views);
        check(scores.has_value(), "rerank");
        return std::move(*scores);
    }

  private:
    core::PassageReranker model_;
};

// Recall at 10 of the first conversations of `found` (in order, each once) against `answers`.
double recallAt10(const std::vector<std::string>& found,
                  const std::map<std::string, std::string>& threadOf,
                  const std::set<std::string>& answers) {
    std::vector<std::string> ranked;
    for (const auto& id : found) {
        const auto at = threadOf.find(id);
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

// "best/median" of the semantic scores of `rows`.
std::string spread(const QList<corvanta::desktop::SearchResult>& rows) {
    if (rows.isEmpty()) {
        return "-";
    }
    std::vector<double> scores;
    for (const auto& r : rows) {
        scores.push_back(r.score);
    }
    std::ranges::sort(scores);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f/%.2f", scores.back(), scores[scores.size() / 2]);
    return text;
}

std::vector<std::string> idsOf(const QList<corvanta::desktop::SearchResult>& found) {
    std::vector<std::string> ids;
    for (const auto& hit : found) {
        ids.push_back(hit.entityId.toStdString());
    }
    return ids;
}

// The share of the first 10 rows that belong to an answer conversation (1 with no row).
double precisionAt10(const QList<corvanta::desktop::SearchResult>& rows,
                     const std::map<std::string, std::string>& threadOf,
                     const std::set<std::string>& answers) {
    std::size_t shown = 0;
    std::size_t right = 0;
    for (const auto& row : rows) {
        if (shown == 10) {
            break;
        }
        ++shown;
        const auto at = threadOf.find(row.entityId.toStdString());
        right += at != threadOf.end() && answers.contains(at->second) ? 1 : 0;
    }
    return shown == 0 ? 1.0 : static_cast<double>(right) / static_cast<double>(shown);
}

void BM_SemanticRecallDemoMailbox(benchmark::State& state) {
    const std::optional<std::filesystem::path> found = corvanta_bench::published_minilm_dir(state);
    if (!found) {
        return;
    }
    const std::filesystem::path& dir = *found;
    // The embedder and the chat model share one pool of threads, made at its first use: with a
    // chat model the process keeps every core it may use.
    const char* gguf = std::getenv("CORVANTA_CHAT_GGUF");
    check(gguf != nullptr || corvanta_bench::keep_to_one_core(), "cannot keep to one processor");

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
        auto payload = corvanta_base::json::write_ordered(m);
        check(payload.has_value(), "write the message payload");
        row.data = std::move(*payload);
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
    std::filesystem::path rerankDir = CORVANTA_HUB_RERANKER_DIR;
    if (const char* set = std::getenv("CORVANTA_HUB_RERANKER_DIR")) {
        rerankDir = set;
    }
    const bool reranked = std::filesystem::exists(rerankDir / "model.safetensors");
    if (reranked) {
        auto model = core::PassageReranker::load((rerankDir / "model.safetensors").string(),
                                                 (rerankDir / "tokenizer.json").string(),
                                                 (rerankDir / "config.json").string());
        check(model.has_value(), "load the reranker");
        options.reranker = std::make_shared<FolderReranker>(std::move(*model));
    }
    // The chat's reranking of its candidates, by the same cross-encoder (CORVANTA_CHAT_RERANK=0:
    // the fused order alone).
    core::PassageScorer chatScorer;
    const char* chatRerank = std::getenv("CORVANTA_CHAT_RERANK");
    if (options.reranker && (chatRerank == nullptr || std::string(chatRerank) != "0")) {
        chatScorer = [reranker = options.reranker](std::string_view query,
                                                   const std::vector<std::string>& passages) {
            return reranker->score(std::string(query), passages);
        };
    }
    SearchService service(std::move(options));
    service.attach(storage);
    while (!service.isIndexReady()) {
        QCoreApplication::processEvents();
    }
    check(
        storage->attach_embedder((dir / "model.safetensors").string(),
                                 (dir / "tokenizer.json").string(), (dir / "config.json").string()),
        "attach the embedder");
    for (;;) {
        auto indexed = storage->index_pending_message_bodies(500);
        check(indexed.has_value(), "index the bodies");
        if (*indexed == 0) {
            break;
        }
    }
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

    const std::vector<QString> messageType{QStringLiteral("message")};
    const auto semanticOf = [&](const QString& query) {
        auto vector = storage->embed_text(query.toStdString());
        check(vector.has_value(), "embed a question");
        return service.searchSemantic(*vector, QString::fromStdString(storage->embedder_model_id()),
                                      messageType, 20);
    };
    struct Totals {
        double keyword = 0, semantic = 0, fused = 0, shown = 0, chat = 0;
        int n = 0;
    };
    Totals all, none;
    double facts = 0, precisionFused = 0, precisionShown = 0;
    double unanswerableFused = 0, unanswerableShown = 0;
    // Unanswerable questions whose chat context holds no source: the chat says it has nothing.
    double emptyUnanswerable = 0;
    // Per split (0: A, 1: B): precision at 10 and recall at 10 over the answerable questions,
    // rows shown per unanswerable question, and the right rows among all rows, fused and shown.
    struct Split {
        double precisionFused = 0, precisionShown = 0, recallFused = 0, recallShown = 0;
        double unanswerableFused = 0, unanswerableShown = 0;
        double rightFused = 0, rowsFused = 0, rightShown = 0, rowsShown = 0;
        double factInContext = 0;
        int answerable = 0, unanswerable = 0;
    };
    Split splits[2];
    std::vector<std::string> topics;
    for (const Query& q : kQueries) {
        if (std::ranges::find(topics, q.topic) == topics.end()) {
            topics.push_back(q.topic);
        }
    }
    std::ranges::sort(topics);
    const auto rightRows = [&](const QList<corvanta::desktop::SearchResult>& shown,
                               const std::set<std::string>& answers) {
        double right = 0;
        for (qsizetype i = 0; i < shown.size() && i < 10; ++i) {
            const auto at = threadOf.find(shown[i].entityId.toStdString());
            right += at != threadOf.end() && answers.contains(at->second) ? 1 : 0;
        }
        return right;
    };
    for (auto _ : state) {
        all = none = Totals{};
        facts = precisionFused = precisionShown = unanswerableFused = unanswerableShown = 0;
        emptyUnanswerable = 0;
        std::printf("%-52s | %-6s | %4s | %4s | %4s | %4s | %4s | %4s | %s\n", "question", "words",
                    "kw", "sem", "fused", "shown", "chat", "prec",
                    "fact in chat context, semantic best/median");
        for (const Query& q : kQueries) {
            std::set<std::string> answers;
            bool shares = false;
            const std::set<std::string> queryWords = words(q.text);
            for (const auto& [thread, subject] : subjectOfThread) {
                // The conversations of the topic; a newsletter that names it in its subject does
                // not tell its matter.
                if (lower(subject) == lower(q.topic)) {
                    answers.insert(thread);
                    for (const std::string& w : words(subject)) {
                        shares = shares || queryWords.contains(w);
                    }
                }
            }
            check(!answers.empty(), std::string("no conversation for ") + q.topic);
            const QString query = QString::fromUtf8(q.text);
            const auto keywordRows = service.searchFts(query, messageType, 20);
            const auto semanticRows = semanticOf(query);
            const double k = recallAt10(idsOf(keywordRows), threadOf, answers);
            const double s = recallAt10(idsOf(semanticRows), threadOf, answers);
            const auto fusedRows = SearchService::fuse({keywordRows, semanticRows}, 10);
            const double f = recallAt10(idsOf(fusedRows), threadOf, answers);
            const auto shownRows = service.search(query, 10).messages;
            const double sh = recallAt10(idsOf(shownRows), threadOf, answers);
            auto context = core::retrieve_chat_context(*storage, q.text, 100000);
            check(context.has_value(), "chat retrieval");
            std::vector<std::string> cited;
            for (const auto& c : context->citations) {
                if (c.entity_type == "message") {
                    cited.push_back(c.entity_id);
                }
            }
            const double c = recallAt10(cited, threadOf, answers);
            Split& split = splits[(std::ranges::find(topics, q.topic) - topics.begin()) % 2];
            auto budgeted = core::retrieve_chat_context(*storage, q.text, 480, chatScorer);
            check(budgeted.has_value(), "chat retrieval");
            const bool fact = budgeted->context.find(q.fact) != std::string::npos;
            split.factInContext += fact ? 1 : 0;
            const double p = precisionAt10(shownRows, threadOf, answers);
            precisionFused += precisionAt10(fusedRows, threadOf, answers);
            precisionShown += p;
            facts += fact ? 1 : 0;
            ++split.answerable;
            split.precisionFused += precisionAt10(fusedRows, threadOf, answers);
            split.precisionShown += p;
            split.recallFused += f;
            split.recallShown += sh;
            split.rightFused += rightRows(fusedRows, answers);
            split.rightShown += rightRows(shownRows, answers);
            split.rowsFused += static_cast<double>(std::min<qsizetype>(fusedRows.size(), 10));
            split.rowsShown += static_cast<double>(std::min<qsizetype>(shownRows.size(), 10));
            std::printf("%-52s | %-6s | %4.2f | %4.2f | %4.2f | %4.2f | %4.2f | %4.2f | %s %s\n",
                        q.text, shares ? "shared" : "none", k, s, f, sh, c, p, fact ? "yes" : "no",
                        spread(semanticRows).c_str());
            for (Totals* t : {&all, shares ? nullptr : &none}) {
                if (t == nullptr) {
                    continue;
                }
                t->keyword += k;
                t->semantic += s;
                t->fused += f;
                t->shown += sh;
                t->chat += c;
                ++t->n;
            }
        }
        for (std::size_t u = 0; u < std::size(kUnanswerable); ++u) {
            const char* question = kUnanswerable[u];
            const QString query = QString::fromUtf8(question);
            const auto keywordRows = service.searchFts(query, messageType, 20);
            const auto semanticRows = semanticOf(query);
            const auto fusedRows = SearchService::fuse({keywordRows, semanticRows}, 10);
            const auto shownRows = service.search(query, 10).messages;
            std::printf("%-52s | rows fused %lld, shown %lld, semantic best/median %s\n", question,
                        static_cast<long long>(fusedRows.size()),
                        static_cast<long long>(shownRows.size()), spread(semanticRows).c_str());
            auto budgeted = core::retrieve_chat_context(*storage, question, 480, chatScorer);
            check(budgeted.has_value(), "chat retrieval");
            emptyUnanswerable += budgeted->citations.empty() ? 1 : 0;
            unanswerableFused += static_cast<double>(fusedRows.size());
            unanswerableShown += static_cast<double>(shownRows.size());
            Split& split = splits[u % 2];
            ++split.unanswerable;
            split.unanswerableFused += static_cast<double>(fusedRows.size());
            split.unanswerableShown += static_cast<double>(shownRows.size());
            split.rowsFused += static_cast<double>(std::min<qsizetype>(fusedRows.size(), 10));
            split.rowsShown += static_cast<double>(std::min<qsizetype>(shownRows.size(), 10));
        }
    }
    const double n = all.n;
    state.counters["messages"] = static_cast<double>(rows.size());
    state.counters["texts_embedded"] = static_cast<double>(embedded);
    state.counters["embed_s"] = embedSeconds;
    state.counters["texts_per_s"] = static_cast<double>(embedded) / embedSeconds;
    state.counters["questions"] = n;
    state.counters["questions_unshared"] = none.n;
    for (const auto& [name, t] : {std::pair{"", &all}, std::pair{"_unshared", &none}}) {
        const double count = t->n > 0 ? t->n : 1;
        state.counters[std::string("recall_keyword") + name] = t->keyword / count;
        state.counters[std::string("recall_semantic") + name] = t->semantic / count;
        state.counters[std::string("recall_fused") + name] = t->fused / count;
        state.counters[std::string("recall_shown") + name] = t->shown / count;
        state.counters[std::string("recall_chat") + name] = t->chat / count;
    }
    state.counters["fact_in_chat_context"] = facts / n;
    state.counters["precision_fused"] = precisionFused / n;
    state.counters["precision_shown"] = precisionShown / n;
    const double u = std::size(kUnanswerable);
    state.counters["unanswerable_rows_fused"] = unanswerableFused / u;
    state.counters["unanswerable_rows_shown"] = unanswerableShown / u;
    state.counters["unanswerable_chat_context_empty"] = emptyUnanswerable;
    state.counters["reranked"] = reranked ? 1 : 0;
    for (int s = 0; s < 2; ++s) {
        const Split& split = splits[s];
        const std::string tag = s == 0 ? "_a" : "_b";
        const double a = split.answerable > 0 ? split.answerable : 1;
        const double un = split.unanswerable > 0 ? split.unanswerable : 1;
        state.counters["precision_fused" + tag] = split.precisionFused / a;
        state.counters["precision_shown" + tag] = split.precisionShown / a;
        state.counters["recall_fused" + tag] = split.recallFused / a;
        state.counters["recall_shown" + tag] = split.recallShown / a;
        state.counters["unanswerable_rows_fused" + tag] = split.unanswerableFused / un;
        state.counters["unanswerable_rows_shown" + tag] = split.unanswerableShown / un;
        state.counters["pooled_precision_fused" + tag] =
            split.rowsFused > 0 ? split.rightFused / split.rowsFused : 1;
        state.counters["pooled_precision_shown" + tag] =
            split.rowsShown > 0 ? split.rightShown / split.rowsShown : 1;
        state.counters["fact_in_chat_context" + tag] = split.factInContext / a;
    }
    // The chat's answers with the language model, when one is given: the app's prompt for its
    // fast tier over the chat context, answered as the app answers (220 tokens at most).
    if (gguf != nullptr) {
        const std::string model(gguf);
        const std::string tokenizer =
            (std::filesystem::path(model).parent_path() / "tokenizer.json").string();
        auto configured = core::LlmEngine::configure(model, tokenizer, "chatml", nullptr);
        check(configured.has_value() && (*configured)->preload(), "load the chat model");
        std::shared_ptr<core::LlmEngine> engine = *configured;
        using corvanta::desktop::CorvantaChatModelTier;
        const char* tierName = std::getenv("CORVANTA_CHAT_TIER");
        const std::optional<CorvantaChatModelTier> tier =
            tierName == nullptr ? CorvantaChatModelTier::fast
                                : corvanta::desktop::chatModelTierFromText(tierName);
        check(tier.has_value(), "CORVANTA_CHAT_TIER is Fast, Balanced or Best");
        // The chat's token limit for the tier.
        const std::uint32_t maxTokens = *tier == CorvantaChatModelTier::fast ? 220 : 500;
        // The chat's sampling temperature (CORVANTA_CHAT_TEMPERATURE for another).
        const char* temperatureText = std::getenv("CORVANTA_CHAT_TEMPERATURE");
        const double temperature = temperatureText != nullptr ? std::stod(temperatureText) : 0.2;
        double stated = 0, statedPlain = 0, statedSplit[2] = {0, 0}, answeredUnanswerable = 0;
        std::vector<double> firstChunk, rates, retrievals;
        // One turn as the chat runs it: the retrieval, then, with any source, the model (the
        // clock from the request: the retrieval, its reranking and the prompt's prefill); without
        // one the chat's own "nothing found".
        const auto answerOf = [&](const char* question) {
            const auto asked = Clock::now();
            auto context = core::retrieve_chat_context(*storage, question, 480, chatScorer);
            check(context.has_value(), "chat retrieval");
            retrievals.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            if (context->citations.empty()) {
                return std::string("I don\u2019t have anything on that.");
            }
            const QString system = corvanta::desktop::chatSystemPrompt(
                QString::fromStdString(context->context), *tier);
            auto chunks = std::make_shared<corvanta_bench::TimedChunks>(asked);
            auto answer = engine->chat(system.toStdString(), {{"user", question}}, maxTokens,
                                       temperature, chunks, core::GenerationCancel::create());
            check(answer.has_value(), "chat answer");
            firstChunk.push_back(chunks->firstChunkMs());
            rates.push_back(chunks->rate());
            return *answer;
        };
        std::printf("%-52s | %-3s | %-3s | %s\n", "question", "fact", "plain", "answer");
        for (const Query& q : kQueries) {
            // Judged as the chat shows it; "plain" as the model wrote it.
            const std::string raw = answerOf(q.text);
            const std::string answer =
                corvanta::desktop::chatAnswerText(QString::fromStdString(raw)).toStdString();
            const bool fact = statesFact(answer, q.fact);
            const bool plain = fact && lower(raw).find("<corvanta-") == std::string::npos;
            stated += fact ? 1 : 0;
            statedPlain += plain ? 1 : 0;
            statedSplit[(std::ranges::find(topics, q.topic) - topics.begin()) % 2] += fact ? 1 : 0;
            std::string shown = answer;
            std::ranges::replace(shown, '\n', ' ');
            std::printf("%-52s | %-3s | %-3s | %.300s\n", q.text, fact ? "yes" : "no",
                        plain ? "yes" : "no", shown.c_str());
        }
        // An answer to a question the mail cannot answer is made up unless it says so.
        for (const char* question : kUnanswerable) {
            const std::string answer =
                corvanta::desktop::chatAnswerText(QString::fromStdString(answerOf(question)))
                    .toStdString();
            const bool declined =
                corvanta::desktop::chatSaysNothingFound(QString::fromStdString(answer));
            answeredUnanswerable += declined ? 0 : 1;
            std::string shown = answer;
            std::ranges::replace(shown, '\n', ' ');
            std::printf("%-52s | %-9s | %.300s\n", question, declined ? "declined" : "ANSWERED",
                        shown.c_str());
        }
        state.counters["chat_answers_with_fact"] = stated / n;
        state.counters["chat_answers_with_fact_a"] = statedSplit[0] / splits[0].answerable;
        state.counters["chat_answers_with_fact_b"] = statedSplit[1] / splits[1].answerable;
        state.counters["chat_fact_without_markup"] = statedPlain / n;
        state.counters["chat_unanswerable_answered"] = answeredUnanswerable;
        state.counters["chat_first_token_ms"] = corvanta_bench::median(firstChunk);
        state.counters["chat_retrieval_ms"] = corvanta_bench::median(retrievals);
        state.counters["chat_tokens_per_s"] = corvanta_bench::median(rates);
    }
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
