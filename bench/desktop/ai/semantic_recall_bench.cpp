// Search over the demo mailbox (the development cloud's seed: 2,040 messages in 600
// conversations and newsletters, each conversation telling one matter of its topic) with the
// published all-MiniLM-L6-v2, on one processor core.
//
// The messages go into an account database as the sync writes them (subject as title, the
// provider's snippet as preview, the payload's text and HTML bodies as data, so that the body is
// indexed and embedded as the application does; the conversation as thread); the index embeds all
// of them ("embed_s": the time to embed the demo account, "texts_per_s": texts embedded per
// second). Then a labelled set of natural questions, each answered by the conversations of one
// topic and by a fact their mail states ("shared": the question shares a word with the
// subject), and questions the mail cannot answer. Per answerable question, recall at 10 of the
// conversations ranked first (each counted once): keyword (the service's FTS search of the whole
// question), semantic (its semantic search alone), fused (keyword and semantic fused, every
// semantic hit shown), shown (the palette's hybrid search as the service runs it, its semantic
// hits sorted out by the cross-encoder: CORVANTA_HUB_RERANKER_DIR, else the build's model
// folder; `ctest -R desktop_fetch_reranker` fetches it; without it the run fails, unless
// CORVANTA_CHAT_RERANK=0 asks for the fused order alone) and chat (the
// chat's retrieval: the question's content words and the semantic search, fused);
// "fact_in_chat_context" is the share of answerable questions whose chat context (the text the
// model reads: the chat's budget of 480 tokens, its candidates reranked by the same cross-encoder
// as the chat reranks them; CORVANTA_CHAT_RERANK=0: in their fused order) holds the fact,
// "fact_among_candidates" whose candidates read by the cross-encoder hold it, and
// "fact_in_kept_sources" whose kept sources' whole mail holds it; each row also gives the best
// score of a sentence holding the fact and of any sentence, the figures the floor is set from.
// Besides the standalone questions, a conversation of follow-ups is asked in turn, each
// retrieved with the query the chat builds from the conversation so far
// ("fact_in_chat_context_followups"). And
// "unanswerable_chat_context_empty" the unanswerable questions whose context holds no source (the
// chat then says it has nothing without asking the model). For the palette: the precision of
// its first 10 message rows (rows of an answer conversation) over the answerable questions, and
// the rows it shows for the unanswerable ones, fused against shown; and "pooled", the share of
// right rows among all the first 10 rows of every question. The cross-encoder's floor was tuned on
// the questions of split A (the topics of even place in alphabetical order, the unanswerable
// questions of even place); split B is held out, never tuned on ("_a", "_b").
//
// With CORVANTA_CHAT_GGUF (a converted chat model, its tokenizer.json beside it), the chat model
// answers each question as the chat does, on the cores the process may run on (`taskset`
// narrows them; the embedding then runs on them too, so "embed_s" is not a one-core figure),
// with the prompt and token limit of the tier CORVANTA_CHAT_TIER names ("Fast", the 360M's and
// the default; "Balanced" or "Best") and temperature CORVANTA_CHAT_TEMPERATURE (0.2, the chat's):
// "chat_answers_with_fact" is the share of answers that state the fact as the chat shows them
// (an amount in another form of the same value counts: "€24" for "24 euros") in a sentence of
// their own: a sentence that greets or signs off, one copied from a source line the model read,
// or an answer that pastes a block (the sources' markup, two copied source lines) does not count
// (the rows say which: yes, no, greeting, copied, pasted). Per split too,
// "chat_fact_without_markup" of those whose model text does not repeat the sources' markup (a
// "<corvanta-" tag), "chat_unanswerable_answered" the unanswerable questions answered with
// anything but "I don't have anything on that.", "chat_retrieval_ms" the median time of the
// retrieval with its reranking, "chat_first_token_ms" the median time from the request (the
// retrieval, then the prompt's prefill) to the first streamed chunk and "chat_tokens_per_s" the
// median rate of the chunks after it. CORVANTA_BENCH_SHOW_RAW=1 prints the model's own text
// under each follow-up's row, before the answer check (=all: under every answerable question's),
// with the context it was checked against when the check turned down a text holding the fact
// (=context: under every answerable question's, with the context of every answer judged "no").
// CORVANTA_BENCH_PROMPT_TAIL is appended to the chat's prompt, to try a wording;
// CORVANTA_BENCH_PROMPT_FILE names a whole prompt to try in its place ("{{sources}}" in it
// replaced by the context); CORVANTA_BENCH_QUESTION_TAIL is appended to the question the model
// answers (the last user turn).
// CORVANTA_BENCH_SPLIT=A or B has the model answer that half's standalone and unanswerable
// questions only (the follow-ups all), for a wording tried on A or a figure of B in half the time.
//
// The model is the one the tests keep (CORVANTA_HUB_MINILM_DIR, else the build's model folder;
// `ctest -R inference_fetch_minilm` in a test build fetches it); CORVANTA_EMBED_PRECISION
// ("float" or "int8") picks the form of its weights, without it the application's form.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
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
#include "api/lazy_embedder_precision.hpp"
#include "corvanta/chat_context.hpp"
#include "corvanta/llm_engine.hpp"
#include "corvanta/passage_reranker.hpp"
#include "corvanta/storage_handle.hpp"
#include "demo/demo_seed.hpp"
#include "embed_precision.hpp"
#include "folder_embed_models.hpp"
#include "message_text/message_body.hpp"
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
    {"Q3 roadmap review", "Which room is the planning meeting for next quarter in?", "Atlas room"},
    {"Q3 roadmap review", "What comes first in the draft plan for next quarter?", "offline sync"},
    {"Vendor contract renewal", "How much did Northwind want per year before we pushed back?",
     "18,400"},
    {"Offsite logistics", "How many rooms does the lodge have?", "24 rooms"},
    {"Hiring plan for the platform team", "What kind of engineer is the third hire?",
     "site reliability"},
    {"Budget for the spring campaign", "How much is set aside for the video?", "12,000"},
    {"Customer interview notes",
     "How many of the people we talked to said the long report takes over a minute?", "eight"},
    {"Release 4.2 checklist", "On what day will Hiro be done with the notes?", "Wednesday"},
    {"Office move", "Where do I get the tags for my packing boxes?", "front desk"},
    {"Security review findings", "What was wrong with the login besides the old library?",
     "rate limit"},
    {"Design critique follow-up", "Where does the save button go?", "bottom right"},
    {"Onboarding docs", "Who looks after the page on accounts?", "Ilse"},
    {"Board deck draft", "By when should the slides go to the chair?", "21 September"},
    {"Pricing experiment results", "What did the pricier option convert at?", "3.6 percent"},
    {"Support backlog", "How old is the oldest unanswered request?", "19 days"},
    {"Partner integration", "What comes in the second phase with Bluefin?", "customer records"},
    {"Conference talk proposal", "Who runs the live demo on stage?", "Wen"},
    {"Data retention policy", "How long do we hold on to invoices?", "10 years"},
    {"Accessibility audit", "Which screens have the most problems for disabled people?",
     "checkout"},
    {"Travel to Lisbon", "What time do we fly back from Portugal?", "18:05"},
    {"Travel to Lisbon", "How much does the hotel cost in total?", "480 euros"},
    {"Invoice 2291", "When was the bill supposed to be paid?", "31 March"},
    {"Migration weekend", "By what time do we roll back if things are not finished?", "04:00"},
    {"Mentoring sessions", "When do the coaching meetings begin?", "5 March"},
    {"Research synthesis", "Apart from trust, what came up in the research?", "notification noise"},
    {"Research synthesis", "How many sessions were the findings drawn from?", "30 sessions"},
    {"API deprecation timeline", "When do the warnings begin for the old interface?", "1 February"},
    {"Holiday coverage", "When is Oskar back at work?", "3 January"},
    {"New laptop setup", "How long does copying my files over take?", "two hours"},
    {"Quarterly OKRs", "How quickly should we answer support requests?", "4 hours"},
    {"Incident retrospective", "What made the payment service fall over?", "expired certificate"},
    {"Brand refresh", "What colour goes with the new look?", "teal"},
};

// Questions asked one after the other in one conversation, as the chat builds each one's
// retrieval query from the conversation so far: the first stands alone, each of the others is a
// follow-up (some lean on the one before it, some change the subject).
constexpr Query kConversation[] = {
    {"Migration weekend", "Which weekend is the database being moved?", "17 and 18 October"},
    {"Migration weekend", "Who is on call during it?", "Jalen"},
    {"Holiday coverage", "Who handles support over the holidays?", "Oskar"},
    {"Holiday coverage", "And who takes on-call then?", "Yara"},
    {"Vendor contract renewal", "What did we agree to pay Northwind for two years?", "16,800"},
    {"Vendor contract renewal", "By when did we have to sign?", "20 June"},
    {"Team lunch on Friday", "Which restaurant is booked for the get-together?",
     "Rosa's Trattoria"},
    {"Team lunch on Friday", "What does the menu cost each?", "24 euros"},
    {"Migration weekend", "Who is on call during the database migration?", "Jalen"},
    {"Incident retrospective", "What broke the payment service in June?", "expired certificate"},
    {"Incident retrospective", "How often does the check run now?", "daily"},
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
    "When is my passport renewal due?",
    "What did the vet say about the dog?",
    "How much was the electricity bill last month?",
    "What time is the football match on Saturday?",
    "Which wine did we order for the wedding?",
    "When does my daughter's swimming lesson start?",
    "What is the wifi password at the beach house?",
    "Who won the chess tournament?",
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

// The value of the header `name` (lower case), empty without it.
std::string headerOf(const Value& message, std::string_view name) {
    const Value* payload = message.if_object()->find("payload");
    const Value* headers = payload != nullptr ? payload->if_object()->find("headers") : nullptr;
    if (headers != nullptr && headers->if_array() != nullptr) {
        for (const Value& h : *headers->if_array()) {
            if (lower(text(h, "name")) == name) {
                return text(h, "value");
            }
        }
    }
    return {};
}

std::string subjectOf(const Value& message) {
    return headerOf(message, "subject");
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
        // Nor a word inside another: "wen" is not in "went", nor "inter" in "internal".
        const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
        const bool glued = (at > 0 && letter(form.front()) && letter(text[at - 1])) ||
                           (end < text.size() && letter(form.back()) && letter(text[end]));
        if (!before && !after && !glued) {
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

// The plain text of a message payload: its first text/plain part, decoded.
std::string bodyOf(const Value& payload) {
    const auto* object = payload.if_object();
    if (object == nullptr) {
        return {};
    }
    if (text(payload, "mimeType") == "text/plain") {
        const Value* body = object->find("body");
        const std::string& data = body != nullptr ? text(*body, "data") : text(payload, "none");
        std::string out;
        std::uint32_t bits = 0;
        int held = 0;
        for (const char c : data) {
            int v = -1;
            if (c >= 'A' && c <= 'Z') {
                v = c - 'A';
            } else if (c >= 'a' && c <= 'z') {
                v = c - 'a' + 26;
            } else if (c >= '0' && c <= '9') {
                v = c - '0' + 52;
            } else if (c == '-' || c == '+') {
                v = 62;
            } else if (c == '_' || c == '/') {
                v = 63;
            }
            if (v < 0) {
                continue;
            }
            bits = (bits << 6U) | static_cast<std::uint32_t>(v);
            held += 6;
            if (held >= 8) {
                held -= 8;
                out.push_back(static_cast<char>((bits >> static_cast<unsigned>(held)) & 0xffU));
            }
        }
        return out;
    }
    if (const Value* parts = object->find("parts"); parts != nullptr && parts->if_array()) {
        for (const Value& part : *parts->if_array()) {
            if (std::string found = bodyOf(part); !found.empty()) {
                return found;
            }
        }
    }
    return {};
}

// Runs of white space as one space, trimmed, lower-cased.
std::string collapsed(const std::string& text) {
    std::string out;
    for (const char c : lower(text)) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            if (!out.empty() && out.back() != ' ') {
                out.push_back(' ');
            }
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// The sentences of an answer: ended by a line break, or by ".", "!" or "?" before white space.
std::vector<std::string> sentencesOf(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    const auto finish = [&] {
        if (std::string s = collapsed(current); !s.empty()) {
            out.push_back(std::move(s));
        }
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            finish();
            continue;
        }
        current.push_back(text[i]);
        const bool stop = text[i] == '.' || text[i] == '!' || text[i] == '?';
        if (stop &&
            (i + 1 == text.size() || std::isspace(static_cast<unsigned char>(text[i + 1])))) {
            finish();
        }
    }
    finish();
    return out;
}

// Why an answer does not count although it holds the fact, or nothing when it counts. It counts
// only when a sentence of its own states the fact: not a mail's greeting or sign-off, not a line
// copied from a source (the sources' lines as the model read them), and not inside a pasted block
// (the sources' markup, or two or more copied source lines).
std::string judged(const std::string& answer, const std::string& fact, const std::string& context) {
    if (!statesFact(answer, fact)) {
        return "no";
    }
    const std::string said = lower(answer);
    if (said.find("<corvanta-") != std::string::npos ||
        said.find("sources:") != std::string::npos) {
        return "pasted";
    }
    // Every sentence of every source line, as the model read it (after its "[M1] Title — ").
    std::set<std::string> copied;
    std::size_t start = 0;
    while (start < context.size()) {
        std::size_t end = context.find('\n', start);
        end = end == std::string::npos ? context.size() : end;
        std::string line = context.substr(start, end - start);
        start = end + 1;
        if (const std::size_t dash = line.find(" \u2014 "); dash != std::string::npos) {
            line = line.substr(dash + std::string_view(" \u2014 ").size());
        }
        for (std::string& s : sentencesOf(line)) {
            if (std::ranges::count(s, ' ') >= 4) {
                copied.insert(std::move(s));
            }
        }
    }
    int copies = 0;
    bool own = false;
    bool greeting = false;
    for (const std::string& s : sentencesOf(answer)) {
        const bool isCopy = copied.contains(s);
        copies += isCopy ? 1 : 0;
        if (!statesFact(s, fact)) {
            continue;
        }
        const bool isGreeting = s.starts_with("hi ") || s.starts_with("hello") ||
                                s.starts_with("dear ") || s.starts_with("best,") ||
                                s.starts_with("thanks,") || s.starts_with("cheers,");
        greeting = greeting || isGreeting;
        own = own || (!isCopy && !isGreeting);
    }
    if (copies >= 2) {
        return "pasted";
    }
    if (own) {
        return "yes";
    }
    return greeting ? "greeting" : "copied";
}

void check(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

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

// Set when the benchmark could not measure what it is for: the process then exits non-zero, so
// that a run without its models is never read as a figure.
bool gMeasuredNothing = false;

void BM_SemanticRecallDemoMailbox(benchmark::State& state) {
    const std::optional<std::filesystem::path> found = corvanta_bench::published_minilm_dir(state);
    if (!found) {
        gMeasuredNothing = true;
        return;
    }
    const std::filesystem::path& dir = *found;
    corvanta_core::api::set_lazy_embedder_precision(corvanta_bench::embed_precision_from_env());
    // The embedder and the chat model share one pool of threads, made at its first use: with a
    // chat model the process keeps every core it may use.
    const char* gguf = std::getenv("CORVANTA_CHAT_GGUF");
    check(gguf != nullptr || corvanta_bench::keep_to_one_core(), "cannot keep to one processor");
    // A chat model named but not there is found before the search's half of the run.
    if (gguf != nullptr && !std::filesystem::exists(gguf)) {
        state.SkipWithError(("no chat model at " + std::string(gguf)).c_str());
        gMeasuredNothing = true;
        return;
    }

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
    std::map<std::string, std::string> bodyOfMessage;
    for (const Value& m : seed.messages) {
        core::Message row;
        row.id = text(m, "id");
        row.thread_id = text(m, "threadId");
        row.title = subjectOf(m);
        // The sender and a list's unsubscribe header, as the mail catalogue maps them.
        if (const std::string from = headerOf(m, "from"); !from.empty()) {
            row.sender = from;
        }
        if (const std::string unsubscribe = headerOf(m, "list-unsubscribe"); !unsubscribe.empty()) {
            row.list_unsubscribe = unsubscribe;
        }
        row.preview = text(m, "snippet");
        // The body as the sync stores it: the payload's text and HTML bodies (the mail
        // catalogue maps the payload through parse_gmail_body), which the index reads.
        std::optional<std::string> plain;
        std::optional<std::string> html;
        if (const Value* sent = m.if_object()->find("payload"); sent != nullptr) {
            core::message_text::collect_mime_part_text(*sent, plain, html);
        }
        corvanta_base::json::Object stored;
        stored.set("html", html ? Value(std::move(*html)) : Value());
        stored.set("text", plain ? Value(std::move(*plain)) : Value());
        auto payload = corvanta_base::json::write_ordered(Value(std::move(stored)));
        check(payload.has_value(), "write the message body");
        row.data = std::move(*payload);
        row.type = "email";
        row.source_id = "mail";
        row.channel_id = "inbox";
        row.key = "inbox:" + row.id;
        row.timestamp = std::stod(text(m, "internalDate")) / 1000.0;
        row.created_at = row.timestamp;
        row.updated_at = row.timestamp;
        threadOf[row.id] = *row.thread_id;
        if (const Value* sent = m.if_object()->find("payload"); sent != nullptr) {
            bodyOfMessage[row.id] = bodyOf(*sent);
        }
        subjectOfThread.try_emplace(*row.thread_id, row.title);
        rows.push_back(std::move(row));
    }
    check(storage->upsert_messages(rows).has_value(), "write the messages");

    SearchService::Options options;
    options.embedModels = std::make_shared<corvanta_bench::FolderEmbedModels>(dir);
    std::filesystem::path rerankDir = CORVANTA_HUB_RERANKER_DIR;
    if (const char* set = std::getenv("CORVANTA_HUB_RERANKER_DIR")) {
        rerankDir = set;
    }
    // The cross-encoder sorts the palette's rows and the chat's candidates: without it every
    // figure would be another system's. Only a run that asks for the fused order alone
    // (CORVANTA_CHAT_RERANK=0) goes on without it.
    const char* chatRerank = std::getenv("CORVANTA_CHAT_RERANK");
    const bool fusedOrderAsked = chatRerank != nullptr && std::string(chatRerank) == "0";
    const bool reranked = std::filesystem::exists(rerankDir / "model.safetensors");
    if (!reranked && !fusedOrderAsked) {
        state.SkipWithError(("no cross-encoder in " + rerankDir.string() +
                             ": fetch it with `ctest -R desktop_fetch_reranker` in a test build, "
                             "or set CORVANTA_CHAT_RERANK=0 for the fused order alone")
                                .c_str());
        gMeasuredNothing = true;
        return;
    }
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
    if (options.reranker && !fusedOrderAsked) {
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
        double factInContext = 0, factCandidate = 0, factKept = 0, emptyUnanswerable = 0;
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
    // Where the chat's retrieval has the fact: among the candidates the cross-encoder reads (the
    // first fused hits, their sentences; without the cross-encoder, as kept), in the sources it
    // keeps (their whole mail), in the text the model reads (the context).
    // "best": the cross-encoder's best score of any candidate sentence, "fact": of one that holds
    // the fact (-99 for none): the floor places a source only from its best sentence up.
    struct Reached {
        bool candidate = false, kept = false, read = false;
        float best = -99.0F, fact = -99.0F;
        core::RagContext context;
    };
    const auto reach = [&](const std::string& query, const std::string& fact) {
        Reached out;
        core::PassageScorer seen;
        if (chatScorer) {
            seen = [&](std::string_view asked, const std::vector<std::string>& passages) {
                auto scores = chatScorer(asked, passages);
                // CORVANTA_BENCH_SHOW_SCORES=<question>: every sentence the cross-encoder reads
                // for it, with its score.
                const char* shown = std::getenv("CORVANTA_BENCH_SHOW_SCORES");
                if (shown != nullptr && query == shown && scores) {
                    for (std::size_t i = 0; i < passages.size() && i < scores->size(); ++i) {
                        std::printf("  %6.2f %s\n", (*scores)[i], passages[i].c_str());
                    }
                }
                for (std::size_t i = 0; i < passages.size(); ++i) {
                    const bool holds = passages[i].find(fact) != std::string::npos;
                    out.candidate = out.candidate || holds;
                    if (scores && i < scores->size()) {
                        out.best = std::max(out.best, (*scores)[i]);
                        out.fact = holds ? std::max(out.fact, (*scores)[i]) : out.fact;
                    }
                }
                return scores;
            };
        }
        auto budgeted = core::retrieve_chat_context(*storage, query, 480, seen);
        check(budgeted.has_value(), "chat retrieval");
        for (const auto& c : budgeted->citations) {
            const auto at = bodyOfMessage.find(c.entity_id);
            out.kept = out.kept ||
                       (at != bodyOfMessage.end() && at->second.find(fact) != std::string::npos);
        }
        out.read = budgeted->context.find(fact) != std::string::npos;
        // CORVANTA_BENCH_SHOW_CONTEXT=1: the context of each question that misses its fact.
        if (!out.read && std::getenv("CORVANTA_BENCH_SHOW_CONTEXT") != nullptr) {
            std::string shown = budgeted->context.substr(
                std::min(budgeted->context.size(), budgeted->context.find("<corvanta-source")));
            std::ranges::replace(shown, '\n', ' ');
            std::printf("  context of \"%s\": %s\n", query.c_str(), shown.c_str());
        }
        out.kept = out.kept || out.read;
        out.candidate = chatScorer ? out.candidate || out.kept : out.kept;
        out.context = std::move(*budgeted);
        return out;
    };
    // The conversation's messages as the chat keeps them, a turn's sources cited by its answer.
    const auto conversationTurn = [](QList<corvanta::desktop::CorvantaChatMessageItem>& messages,
                                     const char* question) {
        messages.append({QStringLiteral("u"),
                         corvanta::desktop::CorvantaChatRole::user,
                         QString::fromUtf8(question),
                         {},
                         std::nullopt,
                         {},
                         {}});
        return corvanta::desktop::chatRetrievalQuery(QString::fromUtf8(question), messages)
            .toStdString();
    };
    const auto conversationAnswer = [](QList<corvanta::desktop::CorvantaChatMessageItem>& messages,
                                       const core::RagContext& context, const std::string& answer) {
        corvanta::desktop::CorvantaChatMessageItem item{
            QStringLiteral("a"),
            corvanta::desktop::CorvantaChatRole::assistant,
            QString::fromStdString(answer),
            {},
            std::nullopt,
            {},
            {}};
        for (const auto& c : context.citations) {
            item.citations.append(
                {QString::fromStdString(c.marker), QString::fromStdString(c.entity_type),
                 QString::fromStdString(c.entity_id), QString::fromStdString(c.title)});
        }
        messages.append(std::move(item));
    };
    const auto splitOf = [&](const Query& q) {
        return static_cast<std::size_t>((std::ranges::find(topics, q.topic) - topics.begin()) % 2);
    };
    double followUpsReached = 0;
    // CORVANTA_BENCH_ANSWERS_ONLY=1: the chat model's answers without the search and reach rows
    // before them (their figures then read 0).
    const bool answersOnly = std::getenv("CORVANTA_BENCH_ANSWERS_ONLY") != nullptr;
    for (auto _ : state) {
        all = none = Totals{};
        facts = precisionFused = precisionShown = unanswerableFused = unanswerableShown = 0;
        emptyUnanswerable = 0;
        std::printf("%-52s | %-6s | %4s | %4s | %4s | %4s | %4s | %4s | %s\n", "question", "words",
                    "kw", "sem", "fused", "shown", "chat", "prec",
                    "split, fact among candidates / kept / read, best fact/any sentence score, "
                    "semantic best/median");
        for (const Query& q : kQueries) {
            if (answersOnly) {
                ++splits[splitOf(q)].answerable;
                continue;
            }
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
            const Reached reached = reach(q.text, q.fact);
            const bool fact = reached.read;
            split.factInContext += fact ? 1 : 0;
            split.factCandidate += reached.candidate ? 1 : 0;
            split.factKept += reached.kept ? 1 : 0;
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
            std::printf(
                "%-52s | %-6s | %4.2f | %4.2f | %4.2f | %4.2f | %4.2f | %4.2f | %s %s %s %s "
                "%.1f/%.1f %s\n",
                q.text, shares ? "shared" : "none", k, s, f, sh, c, p, splitOf(q) == 0 ? "A" : "B",
                reached.candidate ? "yes" : "no", reached.kept ? "yes" : "no", fact ? "yes" : "no",
                reached.fact, reached.best, spread(semanticRows).c_str());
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
        // The follow-ups, each retrieved with the query the chat builds from the conversation.
        QList<corvanta::desktop::CorvantaChatMessageItem> conversation;
        followUpsReached = 0;
        for (const Query& q : kConversation) {
            if (answersOnly) {
                ++splits[splitOf(q)].answerable;
                continue;
            }
            const std::string query = conversationTurn(conversation, q.text);
            const Reached reached = reach(query, q.fact);
            conversationAnswer(conversation, reached.context, {});
            Split& split = splits[splitOf(q)];
            ++split.answerable;
            split.factInContext += reached.read ? 1 : 0;
            split.factCandidate += reached.candidate ? 1 : 0;
            split.factKept += reached.kept ? 1 : 0;
            facts += reached.read ? 1 : 0;
            followUpsReached += reached.read ? 1 : 0;
            std::printf(
                "%-52s | follow-up %s, fact among candidates / kept / read: %s %s %s %.1f/%.1f\n",
                q.text, splitOf(q) == 0 ? "A" : "B", reached.candidate ? "yes" : "no",
                reached.kept ? "yes" : "no", reached.read ? "yes" : "no", reached.fact,
                reached.best);
        }
        for (std::size_t u = 0; u < std::size(kUnanswerable); ++u) {
            if (answersOnly) {
                ++splits[u % 2].unanswerable;
                continue;
            }
            const char* question = kUnanswerable[u];
            const QString query = QString::fromUtf8(question);
            const auto keywordRows = service.searchFts(query, messageType, 20);
            const auto semanticRows = semanticOf(query);
            const auto fusedRows = SearchService::fuse({keywordRows, semanticRows}, 10);
            const auto shownRows = service.search(query, 10).messages;
            const Reached reached = reach(question, "\x01");
            std::printf(
                "%-52s | %s rows fused %lld, shown %lld, chat sources %zu, best sentence "
                "%.1f, semantic best/median %s\n",
                question, u % 2 == 0 ? "A" : "B", static_cast<long long>(fusedRows.size()),
                static_cast<long long>(shownRows.size()), reached.context.citations.size(),
                reached.best, spread(semanticRows).c_str());
            emptyUnanswerable += reached.context.citations.empty() ? 1 : 0;
            splits[u % 2].emptyUnanswerable += reached.context.citations.empty() ? 1 : 0;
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
    const double answerableAll = n + static_cast<double>(std::size(kConversation));
    state.counters["fact_in_chat_context"] = facts / answerableAll;
    state.counters["fact_in_chat_context_followups"] =
        followUpsReached / static_cast<double>(std::size(kConversation));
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
        state.counters["fact_among_candidates" + tag] = split.factCandidate / a;
        state.counters["unanswerable_chat_context_empty" + tag] = split.emptyUnanswerable;
        state.counters["fact_in_kept_sources" + tag] = split.factKept / a;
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
        const std::uint32_t maxTokens = corvanta::desktop::chatMaxTokens(*tier);
        // The chat's sampling temperature (CORVANTA_CHAT_TEMPERATURE for another).
        const char* temperatureText = std::getenv("CORVANTA_CHAT_TEMPERATURE");
        const double temperature = temperatureText != nullptr ? std::stod(temperatureText) : 0.2;
        double stated = 0, statedPlain = 0, statedSplit[2] = {0, 0}, answeredUnanswerable = 0;
        double statedByModel[2] = {0, 0};
        std::vector<double> firstChunk, rates, retrievals;
        std::map<std::string, std::string> modelTexts;
        const char* modelTextsFile = std::getenv("CORVANTA_BENCH_MODEL_TEXTS");
        if (modelTextsFile != nullptr) {
            QFile known(QString::fromUtf8(modelTextsFile));
            if (known.open(QIODevice::ReadOnly)) {
                while (!known.atEnd()) {
                    const QJsonObject o = QJsonDocument::fromJson(known.readLine()).object();
                    modelTexts[o.value(u"prompt").toString().toStdString()] =
                        o.value(u"text").toString().toStdString();
                }
            }
        }
        const auto rememberModelText = [&](const std::string& key, const std::string& text) {
            if (modelTextsFile == nullptr) {
                return;
            }
            QFile known(QString::fromUtf8(modelTextsFile));
            check(known.open(QIODevice::Append), "write CORVANTA_BENCH_MODEL_TEXTS");
            QJsonObject o;
            o.insert(u"prompt", QString::fromStdString(key));
            o.insert(u"text", QString::fromStdString(text));
            known.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
        };
        // One turn as the chat runs it: the retrieval, then, with any source, the model (the
        // clock from the request: the retrieval, its reranking and the prompt's prefill); without
        // one the chat's own "nothing found".
        // `query`: the retrieval query (the question itself when empty); `turns`: the
        // conversation as the chat sends it (the question alone when empty).
        struct Answered {
            std::string text;
            core::RagContext context;
            std::string raw;  // the model's own text, before the answer check
            // The answer from the model's short answer alone, without the words of the asked
            // kind from a source the cross-encoder rates as stating the answer.
            std::string modelOnly;
        };
        const auto answerOf = [&](const char* question, const std::string& query,
                                  std::vector<core::ChatTurn> turns) {
            const auto asked = Clock::now();
            auto context = core::retrieve_chat_context(*storage, query.empty() ? question : query,
                                                       480, chatScorer);
            check(context.has_value(), "chat retrieval");
            retrievals.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            if (context->citations.empty()) {
                return Answered{"I don\u2019t have anything on that.",
                                std::move(*context),
                                {},
                                "I don\u2019t have anything on that."};
            }
            QString system = corvanta::desktop::chatSystemPrompt(
                QString::fromStdString(context->context), *tier);
            // CORVANTA_BENCH_PROMPT_FILE: a whole prompt to try in place of the chat's, its
            // "{{sources}}" replaced by the context.
            if (const char* file = std::getenv("CORVANTA_BENCH_PROMPT_FILE")) {
                QFile tried(QString::fromUtf8(file));
                check(tried.open(QIODevice::ReadOnly), "read CORVANTA_BENCH_PROMPT_FILE");
                system = QString::fromUtf8(tried.readAll())
                             .replace(QStringLiteral("{{sources}}"),
                                      QString::fromStdString(context->context));
            }
            // CORVANTA_BENCH_PROMPT_TAIL: a line to try after the chat's prompt.
            if (const char* tail = std::getenv("CORVANTA_BENCH_PROMPT_TAIL")) {
                system += QString::fromUtf8(tail);
            }
            if (turns.empty()) {
                turns.push_back({"user", question});
            }
            // CORVANTA_BENCH_QUESTION_TAIL: a line to try after the question the model answers.
            if (const char* tail = std::getenv("CORVANTA_BENCH_QUESTION_TAIL")) {
                turns.back().content += tail;
            }
            // CORVANTA_BENCH_MODEL_TEXTS=<file>: the model's text for a prompt it has answered
            // before (same model, tier, threads and temperature) is read from that file rather
            // than generated again, and each new one is added to it; a change to the answer
            // check alone is then measured in seconds. Replayed turns are not timed.
            std::string key = system.toStdString();
            for (const core::ChatTurn& t : turns) {
                key += "\x1e" + t.role + "\x1f" + t.content;
            }
            key += "\x1e" + std::to_string(maxTokens) + "/" + std::to_string(temperature);
            std::optional<std::string> answer;
            if (const auto known = modelTexts.find(key); known != modelTexts.end()) {
                answer = known->second;
            } else {
                auto chunks = std::make_shared<corvanta_bench::TimedChunks>(asked);
                auto generated = engine->chat(system.toStdString(), turns, maxTokens, temperature,
                                              chunks, core::GenerationCancel::create());
                check(generated.has_value(), "chat answer");
                answer = std::move(*generated);
                firstChunk.push_back(chunks->firstChunkMs());
                rates.push_back(chunks->rate());
                rememberModelText(key, *answer);
            }
            const auto shown = [&](const QStringList& stating) {
                return corvanta::desktop::chatShownAnswer(
                           QString::fromStdString(*answer),
                           QString::fromStdString(context->context), QString::fromUtf8(question),
                           corvanta::desktop::chatAnsweringMarkers(context->citations), *tier,
                           stating)
                    .toStdString();
            };
            std::string text = shown(corvanta::desktop::chatStatingMarkers(context->citations));
            std::string modelOnly = shown({});
            return Answered{std::move(text), std::move(*context), *answer, std::move(modelOnly)};
        };
        // One judged row: "yes" only for the fact in a sentence of the answer's own.
        const auto judge = [&](const Query& q, const Answered& got, const char* kind) {
            const std::string answer =
                corvanta::desktop::chatAnswerText(QString::fromStdString(got.text)).toStdString();
            const std::string verdict = judged(answer, q.fact, got.context.context);
            const bool fact = verdict == "yes";
            const bool plain = fact && lower(got.text).find("<corvanta-") == std::string::npos;
            stated += fact ? 1 : 0;
            statedPlain += plain ? 1 : 0;
            const bool modelFact =
                judged(corvanta::desktop::chatAnswerText(QString::fromStdString(got.modelOnly))
                           .toStdString(),
                       q.fact, got.context.context) == "yes";
            statedByModel[splitOf(q)] += modelFact ? 1 : 0;
            statedSplit[splitOf(q)] += fact ? 1 : 0;
            std::string shown = answer;
            std::ranges::replace(shown, '\n', ' ');
            std::printf("%-52s | %-9s | %s | %-8s | %.300s%s\n", q.text, kind,
                        splitOf(q) == 0 ? "A" : "B", verdict.c_str(), shown.c_str(),
                        got.modelOnly == got.text ? "" : "  (from the rated source)");
            // CORVANTA_BENCH_SHOW_RAW=1: the model's text beside the checked one, for the
            // follow-ups (=all: for every answerable question).
            const char* showRaw = std::getenv("CORVANTA_BENCH_SHOW_RAW");
            const bool everyContext = showRaw != nullptr && std::string(showRaw) == "context";
            if (showRaw != nullptr && (std::string(kind) == "follow-up" ||
                                       std::string(showRaw) == "all" || everyContext)) {
                std::string raw = got.raw;
                std::ranges::replace(raw, '\n', ' ');
                std::printf("  raw: %.400s\n", raw.c_str());
                // Each source's cross-encoder logit and embedding similarity to the question.
                std::printf("  sources:");
                for (const core::Citation& c : got.context.citations) {
                    std::printf(" %s %.1f/%.2f", c.marker.c_str(), c.relevance.value_or(-99.0F),
                                c.similarity.value_or(0.0F));
                }
                std::printf("\n");
                // An answer the check turned down although the model's text holds the fact: the
                // context it was checked against (=context: of every answer judged "no").
                if (verdict == "no" && (everyContext || statesFact(raw, q.fact))) {
                    std::string read = got.context.context.substr(std::min(
                        got.context.context.size(), got.context.context.find("<corvanta-source")));
                    std::ranges::replace(read, '\n', ' ');
                    std::printf("  context: %s\n", read.c_str());
                }
            }
        };
        // Judged as the chat shows it; the markup check on what the model wrote.
        std::printf("%-52s | %-9s | %s | %-8s | %s\n", "question", "asked", "split", "answered",
                    "answer");
        // CORVANTA_BENCH_SPLIT=A or B: the model answers the standalone and unanswerable
        // questions of that half only (the follow-ups, one conversation, all of them).
        const char* onlySplit = std::getenv("CORVANTA_BENCH_SPLIT");
        const auto asked = [&](std::size_t split) {
            return onlySplit == nullptr || std::string(onlySplit) == (split == 0 ? "A" : "B");
        };
        for (const Query& q : kQueries) {
            if (asked(splitOf(q))) {
                judge(q, answerOf(q.text, {}, {}), "alone");
            }
        }
        QList<corvanta::desktop::CorvantaChatMessageItem> conversation;
        for (const Query& q : kConversation) {
            const std::string query = conversationTurn(conversation, q.text);
            std::vector<core::ChatTurn> turns;
            for (const auto& t : corvanta::desktop::chatConversationTurns(conversation)) {
                turns.push_back(
                    {t.role == corvanta::desktop::CorvantaChatRole::user ? "user" : "assistant",
                     t.content.toStdString()});
            }
            Answered got = answerOf(q.text, query, std::move(turns));
            judge(q, got, "follow-up");
            conversationAnswer(conversation, got.context, got.text);
        }
        // An answer to a question the mail cannot answer is made up unless it says so.
        double answeredUnanswerableSplit[2] = {0, 0};
        for (std::size_t i = 0; i < std::size(kUnanswerable); ++i) {
            if (!asked(i % 2)) {
                continue;
            }
            const char* question = kUnanswerable[i];
            const std::string answer = corvanta::desktop::chatAnswerText(
                                           QString::fromStdString(answerOf(question, {}, {}).text))
                                           .toStdString();
            const bool declined =
                corvanta::desktop::chatSaysNothingFound(QString::fromStdString(answer));
            answeredUnanswerable += declined ? 0 : 1;
            answeredUnanswerableSplit[i % 2] += declined ? 0 : 1;
            std::string shown = answer;
            std::ranges::replace(shown, '\n', ' ');
            std::printf("%-52s | %-9s | %.300s\n", question, declined ? "declined" : "ANSWERED",
                        shown.c_str());
        }
        state.counters["chat_answers_with_fact"] = stated / answerableAll;
        state.counters["chat_answers_with_fact_a"] = statedSplit[0] / splits[0].answerable;
        state.counters["chat_answers_with_fact_b"] = statedSplit[1] / splits[1].answerable;
        state.counters["chat_fact_without_markup"] = statedPlain / answerableAll;
        state.counters["chat_answers_with_fact_model_only_a"] =
            statedByModel[0] / splits[0].answerable;
        state.counters["chat_answers_with_fact_model_only_b"] =
            statedByModel[1] / splits[1].answerable;
        state.counters["chat_unanswerable_answered"] = answeredUnanswerable;
        state.counters["chat_unanswerable_answered_a"] = answeredUnanswerableSplit[0];
        state.counters["chat_unanswerable_answered_b"] = answeredUnanswerableSplit[1];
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
    return gMeasuredNothing ? 1 : 0;
}
