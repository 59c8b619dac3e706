// Reply drafts over the demo mailbox (the development cloud's seed) with a converted chat model
// (CORVANTA_CHAT_GGUF, its tokenizer.json beside it), as the application asks for them: the
// conversation as the thread's transcript ("Name: body", oldest first, the account's own
// messages marked " (me)") up to the last message the other person wrote, the line naming who
// writes to whom (the inline reply's), and the engine's streamed draft reply on the cores the
// process may run on (`taskset` narrows them).
//
// A labelled set of ten conversations, each with the person the reply greets and the account's
// name it is signed with. A draft is right when its first line greets that person (and not the
// account), its last line signs with the account's first name and not with the other person's,
// its body (between them) has three words or more and is no near-duplicate of a message of the
// other person's, and it states no number and no name the conversation does not hold (names:
// the seed's correspondents and any capitalised word inside a sentence). Counters:
// "drafts_right" and its four parts,
// "first_token_ms" (median, from the request to the first streamed chunk: the prompt's prefill)
// and "tokens_per_s" (median, streamed chunks after the first over the time after it).
//
// Without CORVANTA_CHAT_GGUF only the set is built and checked against its labels.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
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
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "compose/inline/inline_reply_controller.hpp"
#include "corvanta/conversation_text.hpp"
#include "corvanta/llm_engine.hpp"
#include "corvanta/text_keys.hpp"
#include "demo/demo_seed.hpp"
#include "timed_chunks.hpp"

namespace {

using corvanta_base::json::Value;
namespace core = corvanta_core;
namespace demo = corvanta_cloud_dev::demo;
using Clock = std::chrono::steady_clock;

constexpr const char* kAccount = "me@corvanta.test";
constexpr const char* kOwnName = "Dev Corvanta";
constexpr const char* kOwnFirst = "Dev";

// The seed's topic, and the person its first conversation (in the seed's order) with at least
// one message of the account's has the last word from.
struct Labelled {
    const char* topic;
    const char* other;  // the reply greets this first name
};

constexpr Labelled kSet[] = {
    {"Team lunch on Friday", "Dmitri"},   {"Invoice 2291", "Sofia"},
    {"Vendor contract renewal", "Greta"}, {"Offsite logistics", "Yara"},
    {"Travel to Lisbon", "Mara"},         {"Migration weekend", "Mara"},
    {"Holiday coverage", "Mara"},         {"New laptop setup", "Felix"},
    {"Mentoring sessions", "Mina"},       {"Release 4.2 checklist", "Quinn"},
};

// Words a draft may capitalise inside a sentence without naming anyone.
const std::set<std::string> kCommonCapitalised = {
    "I",         "I'll",     "I'm",      "I've",      "I'd",    "Monday",  "Tuesday",
    "Wednesday", "Thursday", "Friday",   "Saturday",  "Sunday", "January", "February",
    "March",     "April",    "May",      "June",      "July",   "August",  "September",
    "October",   "November", "December", "Christmas", "PDF",    "API",     "IT",
    "OK",        "PO",       "Q3",       "TLS",       "OKRs",   "Best",    "Thanks",
    "Regards",   "Cheers",   "Kind",     "Hi",        "Hello",  "Dear",    "Hey"};

void check(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

const std::string& text(const Value& v, std::string_view key) {
    static const std::string none;
    const auto* object = v.if_object();
    const Value* member = object != nullptr ? object->find(key) : nullptr;
    const std::string* s = member != nullptr ? member->if_string() : nullptr;
    return s != nullptr ? *s : none;
}

std::string header(const Value& message, std::string_view name) {
    const Value* payload = message.if_object()->find("payload");
    const Value* headers = payload != nullptr ? payload->if_object()->find("headers") : nullptr;
    if (headers != nullptr && headers->if_array() != nullptr) {
        for (const Value& h : *headers->if_array()) {
            if (text(h, "name") == name) {
                return text(h, "value");
            }
        }
    }
    return {};
}

// The decoded text/plain part of a provider message part, depth first.
std::string plainText(const Value& part) {
    if (text(part, "mimeType") == "text/plain") {
        const Value* body = part.if_object()->find("body");
        if (body != nullptr) {
            auto bytes = corvanta_base::base64::decode_url_lenient(text(*body, "data"));
            if (bytes) {
                return {bytes->begin(), bytes->end()};
            }
        }
    }
    const Value* parts = part.if_object()->find("parts");
    if (parts != nullptr && parts->if_array() != nullptr) {
        for (const Value& p : *parts->if_array()) {
            if (std::string found = plainText(p); !found.empty()) {
                return found;
            }
        }
    }
    return {};
}

std::string trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) {
        s.pop_back();
    }
    std::size_t start = 0;
    while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start])) != 0) {
        ++start;
    }
    return s.substr(start);
}

// Words (letters, digits, apostrophes and hyphens inside), in order.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (const char c : text + ' ') {
        const bool inside = std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                            ((c == '\'' || c == '-') && !word.empty());
        if (inside) {
            word += c;
        } else if (!word.empty()) {
            while (!word.empty() && (word.back() == '\'' || word.back() == '-')) {
                word.pop_back();
            }
            out.push_back(word);
            word.clear();
        }
    }
    return out;
}

// The words of a line, each with whether it starts a sentence (the line's first word, or the
// first after ".", "!", "?" or ":").
std::vector<std::pair<std::string, bool>> sentenceWordsOf(const std::string& line) {
    std::vector<std::pair<std::string, bool>> out;
    std::string word;
    bool starts = true;
    bool next = true;
    for (const char c : line + ' ') {
        const bool inside = std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                            ((c == '\'' || c == '-') && !word.empty());
        if (inside) {
            if (word.empty()) {
                starts = next;
                next = false;
            }
            word += c;
            continue;
        }
        if (!word.empty()) {
            while (!word.empty() && (word.back() == '\'' || word.back() == '-')) {
                word.pop_back();
            }
            out.emplace_back(word, starts);
            word.clear();
        }
        if (c == '.' || c == '!' || c == '?' || c == ':') {
            next = true;
        }
    }
    return out;
}

// Runs of digits.
std::set<std::string> numbersOf(const std::string& text) {
    std::set<std::string> out;
    std::string run;
    for (const char c : text + ' ') {
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            run += c;
        } else if (!run.empty()) {
            out.insert(run);
            run.clear();
        }
    }
    return out;
}

std::vector<std::string> nonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (std::string line = trimmed(text.substr(start, end - start)); !line.empty()) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

bool hasWord(const std::string& text, const std::string& word) {
    const std::vector<std::string> words = wordsOf(text);
    return std::ranges::find(words, word) != words.end();
}

struct Case {
    const Labelled* label = nullptr;
    std::string other;    // the other person's display name
    std::string address;  // the reply's recipient
    std::string transcript;
    std::vector<std::string> otherSaid;  // the other person's messages, without greeting and
                                         // sign-off
};

struct Verdict {
    bool greets = false;
    bool signs = false;
    bool answers = false;  // a body of the user's own, not the other person's words again
    std::vector<std::string> invented;
};

Verdict judge(const Case& c, const std::string& draft, const std::set<std::string>& people) {
    Verdict v;
    const std::vector<std::string> lines = nonEmptyLines(draft);
    const std::string otherFirst = c.label->other;
    if (!lines.empty()) {
        v.greets = hasWord(lines.front(), otherFirst) && !hasWord(lines.front(), kOwnFirst);
        v.signs = hasWord(lines.back(), kOwnFirst) && !hasWord(lines.back(), otherFirst);
    }
    const std::set<std::string> known = numbersOf(c.transcript);
    for (const std::string& n : numbersOf(draft)) {
        if (!known.contains(n)) {
            v.invented.push_back(n);
        }
    }
    const std::vector<std::string> heard = wordsOf(c.transcript + " " + kOwnName);
    const std::set<std::string> said(heard.begin(), heard.end());
    for (const std::string& line : lines) {
        for (const auto& [w, starts] : sentenceWordsOf(line)) {
            if (said.contains(w)) {
                continue;
            }
            const bool person = people.contains(w);
            const bool capitalised = std::isupper(static_cast<unsigned char>(w[0])) != 0 &&
                                     !starts && !kCommonCapitalised.contains(w);
            if (person || capitalised) {
                v.invented.push_back(w);
            }
        }
    }
    // The body: the lines between the greeting and the sign-off (a closing line of three words
    // or fewer ending in a comma, then the name).
    std::vector<std::string> body;
    if (lines.size() > 2) {
        body.assign(lines.begin() + 1, lines.end() - 1);
        if (!body.empty() && body.back().ends_with(',') && wordsOf(body.back()).size() <= 3) {
            body.pop_back();
        }
    }
    std::string bodyText;
    for (const std::string& line : body) {
        bodyText += (bodyText.empty() ? "" : "\n") + line;
    }
    v.answers = wordsOf(bodyText).size() >= 3 &&
                std::ranges::none_of(c.otherSaid, [&](const std::string& theirs) {
                    return core::is_near_duplicate(bodyText, theirs);
                });
    return v;
}

std::vector<Case> buildSet(const demo::SeedData& seed, std::set<std::string>& people) {
    std::map<std::string, std::vector<const Value*>> threads;  // in the seed's order
    std::vector<std::string> order;
    for (const Value& m : seed.messages) {
        const std::string& thread = text(m, "threadId");
        if (!threads.contains(thread)) {
            order.push_back(thread);
        }
        threads[thread].push_back(&m);
        if (!header(m, "List-Id").empty()) {
            continue;
        }
        for (const char* name : {"From", "To"}) {
            for (const std::string& w : wordsOf(core::extract_name(header(m, name)))) {
                people.insert(w);
            }
        }
    }
    people.erase(kOwnFirst);
    people.erase("Corvanta");
    std::vector<Case> cases;
    std::string mislabelled;
    for (const Labelled& label : kSet) {
        bool found = false;
        for (const std::string& thread : order) {
            std::vector<const Value*> messages = threads[thread];
            if (header(*messages.front(), "Subject").find(label.topic) == std::string::npos ||
                header(*messages.front(), "Subject").find('#') != std::string::npos) {
                continue;
            }
            std::ranges::stable_sort(messages, [](const Value* a, const Value* b) {
                return std::stod(text(*a, "internalDate")) < std::stod(text(*b, "internalDate"));
            });
            const auto mine = [](const Value* m) {
                return core::extract_email(header(*m, "From")) == kAccount;
            };
            // Up to the other person's last message, which the reply answers.
            while (!messages.empty() && mine(messages.back())) {
                messages.pop_back();
            }
            if (messages.size() < 2 || std::ranges::none_of(messages, mine)) {
                continue;
            }
            Case c;
            c.label = &label;
            c.address = header(*messages.back(), "From");
            c.other = core::extract_name(c.address);
            std::string transcript;
            for (const Value* m : messages) {
                std::string speaker = core::extract_name(header(*m, "From"));
                if (mine(m)) {
                    speaker += " (me)";
                }
                const std::string said = trimmed(plainText(*m->if_object()->find("payload")));
                transcript += (transcript.empty() ? "" : "\n\n") + speaker + ": " + said;
                if (!mine(m)) {
                    std::vector<std::string> lines = nonEmptyLines(said);
                    std::string matter;
                    for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
                        matter += (matter.empty() ? "" : "\n") + lines[i];
                    }
                    c.otherSaid.push_back(matter);
                }
            }
            c.transcript = transcript;
            if (c.other.rfind(label.other, 0) != 0) {
                mislabelled += std::string(label.topic) + ": the reply goes to " + c.other +
                               ", labelled " + label.other + "\n";
            }
            cases.push_back(std::move(c));
            found = true;
            break;
        }
        check(found, std::string("no conversation for ") + label.topic);
    }
    check(mislabelled.empty(), mislabelled);
    return cases;
}

void BM_ReplyDraftDemoMailbox(benchmark::State& state) {
    const demo::SeedData seed = demo::make_seed(1'767'225'600'000, kAccount, 1);
    std::set<std::string> people;
    const std::vector<Case> cases = buildSet(seed, people);
    const char* gguf = std::getenv("CORVANTA_CHAT_GGUF");
    std::shared_ptr<core::LlmEngine> engine;
    if (gguf != nullptr) {
        const std::string model(gguf);
        const std::string tokenizer =
            (std::filesystem::path(model).parent_path() / "tokenizer.json").string();
        auto configured = core::LlmEngine::configure(model, tokenizer, "chatml", nullptr);
        check(configured.has_value() && (*configured)->preload(), "load the chat model");
        engine = *configured;
    }
    int greets = 0, signs = 0, answers = 0, clean = 0, right = 0;
    std::vector<double> firstToken, rates;
    for (auto _ : state) {
        for (const Case& c : cases) {
            const QString asked = corvanta::desktop::draftReplyConversation(
                QString::fromStdString(c.transcript), QString::fromStdString(c.address),
                QString::fromLatin1(kOwnName));
            if (!engine) {
                std::printf("== %s: to %s\n%s\n\n", c.label->topic, c.other.c_str(),
                            asked.toStdString().c_str());
                continue;
            }
            const auto started = Clock::now();
            auto sink = std::make_shared<corvanta_bench::TimedChunks>(started);
            auto draft = engine->stream_draft_reply(asked.toStdString(), sink,
                                                    core::GenerationCancel::create());
            check(draft.has_value(), "draft a reply");
            firstToken.push_back(sink->firstChunkMs());
            rates.push_back(sink->rate());
            const Verdict v = judge(c, *draft, people);
            greets += v.greets ? 1 : 0;
            signs += v.signs ? 1 : 0;
            clean += v.invented.empty() ? 1 : 0;
            answers += v.answers ? 1 : 0;
            const bool ok = v.greets && v.signs && v.answers && v.invented.empty();
            right += ok ? 1 : 0;
            std::string invented;
            for (const std::string& w : v.invented) {
                invented += (invented.empty() ? "" : ",") + w;
            }
            std::printf(
                "== %s: to %s | greets %s | signs %s | answers %s | invented [%s] | %s | "
                "%.0f ms, %.1f tokens/s, %d chunks\n%s\n\n",
                c.label->topic, c.other.c_str(), v.greets ? "yes" : "no", v.signs ? "yes" : "no",
                v.answers ? "yes" : "no", invented.c_str(), ok ? "RIGHT" : "wrong",
                sink->firstChunkMs(), sink->rate(), sink->chunks(), draft->c_str());
        }
    }
    const double n = static_cast<double>(cases.size());
    state.counters["conversations"] = n;
    if (engine) {
        state.counters["drafts_right"] = right / n;
        state.counters["greets_other"] = greets / n;
        state.counters["signs_as_user"] = signs / n;
        state.counters["answers_as_user"] = answers / n;
        state.counters["nothing_invented"] = clean / n;
        state.counters["first_token_ms"] = corvanta_bench::median(firstToken);
        state.counters["tokens_per_s"] = corvanta_bench::median(rates);
    }
}
BENCHMARK(BM_ReplyDraftDemoMailbox)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
