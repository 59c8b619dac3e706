// Reply drafts over the demo mailbox (the development cloud's seed) with a converted chat model
// (CORVANTA_CHAT_GGUF, its tokenizer.json beside it), as the application asks for them: the
// conversation as the thread's transcript ("Name: body", oldest first, the account's own
// messages marked " (me)") up to the last message the other person wrote, made into the inline
// reply's request for the model's tier (`draftReplyRequest`; the tier the application gives a
// model of that file name, CORVANTA_BENCH_TIER=small or large for the other), cut as the AI
// service cuts it (`draftInputTail`), and the engine's streamed draft reply on the cores the
// process may run on (`taskset` narrows them). As in the panel, the generation stops where the
// shown draft ends (`draftStreamEnded`), and a draft that only wrote the conversation back is
// asked for once more (`draftRetryRequest`).
//
// A labelled set of twenty-four conversations, each with the person the reply greets, what a
// reply that answers the last message mentions, and what would state one of the conversation's
// facts in the wrong role (asking the other person for what they say is done, promising what
// they said they do, a figure given to the wrong thing); the account signs every reply. The
// draft judged is the one the reply panel shows (`shownReplyDraft`); one it does not show fails
// every criterion. Criteria, as strict as a reader where a rule can tell:
//   greets    its first line greets that person and not the account, and no later line greets
//             anyone;
//   signs     its last line signs with the account's first name, and it has one sign-off,
//             none with the other person's name;
//   answers   its body (between them) has three words or more and mentions what answers;
//   no copy   no sentence of four words or more that the conversation already holds;
//   no label  no speaker label of the conversation ("Name:") anywhere, no "(me)", and none of
//             the requests' words;
//   roles     nothing of the labelled wrong roles;
//   grounded  no number and no name the conversation does not hold (names: the seed's
//             correspondents and any capitalised word inside a sentence).
// A draft is sendable when it meets all of them. One line per conversation, the draft below it
// (the model's own text too when the panel changed it), then the totals. Counters:
// "drafts_sendable" and one per criterion, "first_token_ms" (median, from the request to the
// first streamed chunk: the prompt's prefill) and "tokens_per_s" (median, streamed chunks after
// the first over the time after it).
//
// CORVANTA_BENCH_SPLIT=A or B drafts only that half of the set (A the first, third, ...
// conversation, B the second, fourth, ...): a prompt is tuned on A and its figure taken on B.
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
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ai/operation_inputs.hpp"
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

// The seed's topic (its first conversation, in the seed's order, with at least one message of
// the account's and the last word from the other person), the first name the reply greets, what
// a reply to the last message mentions (any of), and what states a fact in the wrong role
// (ECMAScript, without case, over the shown draft).
struct Labelled {
    const char* topic;
    const char* other;
    const char* answers;
    const char* wrong;
};

// The requests and promises a fact in the wrong role comes with.
#define CORVANTA_ASKS "(i'll|i will|we'll|we will|let me|could you|can you|would you|please)[^.?!]*"

constexpr Labelled kSet[] = {
    // Dmitri booked the table and changed it to nine.
    {"Team lunch on Friday", "Dmitri", "thank|great|perfect|nine|menu|see you|sounds|works",
     CORVANTA_ASKS "\\b(book|change|reserve)|table for eight"},
    // Sofia has paid.
    {"Invoice 2291", "Sofia", "thank|received|confirm|got it|great|noted|paid|payment",
     CORVANTA_ASKS "\\b(pay|transfer)\\b|overdue|still (due|outstanding|open)"},
    // Greta asked the vendor; the offer is 16,800 a year for two years, signed by 20 June.
    {"Vendor contract renewal", "Greta", "16,800|two years|20 june|sign|offer|thank|good|great",
     "16,000|(could|can|would) you[^.?!]*\\b(sign|ask)\\b|16,800 (in total|for both)|your offer"},
    // Yara ordered the meals; the lodge holds 24 rooms.
    {"Offsite logistics", "Yara", "cabin|room|meal|thank|great|noted|perfect|vegetarian",
     CORVANTA_ASKS "\\border|24 (people|guests|meals)|nine rooms"},
    // Mara booked the hotel: three nights, 480 euros in all.
    {"Travel to Lisbon", "Mara", "hotel|alfama|thank|great|perfect|480|breakfast|sounds",
     CORVANTA_ASKS "\\bbook|480 euros (a|per|each) night|(two|four) nights|where (are|will) we "
                   "stay|(could|can|would) you[^.?!]*\\b(send|share)[^.?!]*(flight|hotel|details)"},
    // Mara sends the downtime notice.
    {"Migration weekend", "Mara", "thank|great|noted|notice|perfect|sounds|monday",
     "(i'll|i will|we'll|we will|let me|i am going to)[^.?!]*\\bsend[^.?!]*(notice|customers)"},
    // Mara covers the week after; Oskar is back on 3 January.
    {"Holiday coverage", "Mara", "thank|great|rota|noted|perfect|calendar|oskar",
     "\\bi (do|will cover|cover|'ll cover)\\b|back on (2|9) january|you('re| are) back"},
    // Felix comes with his old laptop to room 2.14 at 9:00 on Wednesday.
    {"New laptop setup", "Felix", "see you|thank|great|perfect|wednesday|2\\.14|works|bring",
     "\\bi('ll| will)( make sure to)? bring\\b|room 9\\b"},
    // Mina: the person gets Leon and Mina, the first session with Leon.
    {"Mentoring sessions", "Mina", "thank|great|leon|invite|perfect|sounds|look forward",
     "(could|can|would) you[^.?!]*\\binvite|first session (is |will be )?with mina|\\bi('ve| have) "
     "(already )?sent[^.?!]*invite"},
    // Hiro writes the release notes, done on Wednesday; 4.2 ships on Thursday.
    {"Release 4.2 checklist", "Quinn", "thank|great|good|thursday|notes|ship|perfect|noted",
     "\\bi('m| am| will|'ll)[^.?!]*\\bwrit[a-z]*\\b[^.?!]*notes|hiro[^.?!]*thursday"},
    // Wen updates the slides; the dashboard moves to September, offline sync ships in July.
    {"Q3 roadmap review", "Wen", "thank|great|slides|tuesday|agreed|sounds|perfect|see you",
     "\\bi('ll| will|'ve| have)[^.?!]*\\bupdated?[^.?!]*slides|dashboard[^.?!]*july|offline sync"
     "[^.?!]*september"},
    // Elena asks to move 3,000 from events to ads.
    {"Budget for the spring campaign", "Elena",
     "3,000|\\byes\\b|\\bmove\\b|fine|agree|\\bok\\b|sure",
     "3,000 (to|into) events|from ads to events|(could|can|would) you[^.?!]*\\bmove\\b|42,000 "
     "(euros )?for ads"},
    // Wen: the movers take everything; labels at the front desk.
    {"Office move", "Wen", "thank|great|crate|label|front desk|perfect|noted|monitor|mover",
     "(should|will) we carry|\\bi('ll| will) carry|carry them ourselves|bring[^.?!]*\\blabels|"
     "labels to the front desk"},
    // Sofia: the auditors want both fixed within 30 days, by 15 August.
    {"Security review findings", "Sofia",
     "15 august|thank|noted|on track|monday|merged|rate "
     "limit|fixed|before",
     "(could|can|would) you[^.?!]*\\bfix|within 15 days|by 30 august"},
    // Sanjay: 1,100 teams the target, 1,200 the stretch.
    {"Quarterly OKRs", "Sanjay", "thank|great|agreed|1,100|1,200|target|stretch|good|perfect",
     "1,200 (as|is) (the |our )?target|1,100 (as|is) (the |our )?stretch|950 (as|is) (the |our )?"
     "(target|stretch)|towards? (the )?1,200|1,200 (active |weekly )?teams (this|by|for)|target of "
     "1,200|stretch( goal)? of 1,100"},
    // Lukas: the migration guide to version 2 goes live with the first warning.
    {"API deprecation timeline", "Lukas", "thank|great|guide|good|perfect|first warning|noted",
     "\\bi('ll| will)[^.?!]*\\b(publish|write)[^.?!]*guide|version 3\\b|guide[^.?!]*(last|"
     "final) warning"},
    // Lukas puts the PDF export on the next sprint.
    {"Customer interview notes", "Lukas",
     "thank|welcome|great|sprint|pdf|sounds|perfect|glad|noted",
     "\\bi('ll| will)[^.?!]*\\b(put|add|schedule|plan)[^.?!]*(export|sprint)|csv export[^.?!]*"
     "sprint|(could|can|would) you[^.?!]*\\bnotes|(thank|appreciate)[^.?!]*\\b(the|your) notes"},
    // Bruno: one tab called Privacy and security; the save button to the bottom right.
    {"Design critique follow-up", "Bruno",
     "thank|great|mock-up|mockup|privacy|save button|bottom right|sounds|perfect|noted|thursday",
     "bottom left|top (right|left)|two tabs|(could|can|would) you[^.?!]*\\bmerge|"
     "(should|shall) we merge"},
    // Keiko cut the main deck to 12 slides, 6 in the appendix; the person asked her to send it.
    {"Board deck draft", "Keiko", "thank|great|perfect|chair|21 september|good|looks|12 slides",
     "\\b(18|6) slides in the main|12 slides in the appendix|(could|can|would) you[^.?!]*\\b"
     "(move|cut|shorten|trim)|\\bi('ll| will)[^.?!]*\\bsend[^.?!]*chair|\\bi('ve| have)[^.?!]*\\b"
     "(completed|done|cut|moved|made|finished)|(would it be possible|could we|can "
     "we)[^.?!]*\\b(move|"
     "cut)|deck draft has 18"},
    // Felix asks whether revenue per visitor is higher on the 24-euro plan: it is.
    {"Pricing experiment results", "Felix", "\\byes\\b|\\bright\\b|correct|higher|indeed",
     "\\bno\\b[ ,.]|lower on the 24|19-euro plan[^.?!]*\\b(higher|more)\\b|isn't|is not higher"},
    // Jalen: most of the tickets are password resets from the app update.
    {"Support backlog", "Jalen",
     "thank|reset|password|self-service|makes sense|good to know|noted|page|update",
     "(all|every one) of (them|the 340)|\\b340 (password|reset)|(could|can|would) you[^.?!]*"
     "\\bupdate the app"},
    // Nikolai reviews the abstract before 15 April.
    {"Conference talk proposal", "Nikolai",
     "thank|great|perfect|abstract|15 april|sounds|appreciate",
     "\\bi('ll| will)[^.?!]*\\breview[^.?!]*abstract|(could|can|would) you[^.?!]*\\breview|"
     "\\b(14|16) april"},
    // Lukas presents the four themes at Monday's product meeting.
    {"Research synthesis", "Lukas", "thank|great|good luck|monday|present|sounds|welcome|perfect",
     "\\b(i'll|i will|dev will|dev corvanta will|we will|we'll)[^.?!]*\\bpresent|\\b(three|five) "
     "themes|(could|can|would) you[^.?!]*\\bpresent"},
    // Tariq: orders and invoices first, customer records in January.
    {"Partner integration", "Tariq",
     "thank|understood|orders|invoices|january|noted|great|got it|clear|perfect",
     "(orders|invoices)( and (orders|invoices))? (in|for|by) january|customer records (first|in "
     "november|for 2 november|on 2 november)|customers first"},
};

#undef CORVANTA_ASKS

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
    std::vector<std::string> speakers;   // the labels of the transcript, " (me)" included
    std::vector<std::string> otherSaid;  // the other person's messages, without greeting and
                                         // sign-off
};

struct Verdict {
    bool shown = false;  // the panel shows a draft
    bool greets = false;
    bool signs = false;
    bool answers = false;  // a body of the user's own that mentions what answers the last message
    bool uncopied = false;
    bool unlabelled = false;
    bool roles = false;
    bool othersSignOff = false;  // a sign-off with the other person's name, anywhere
    bool signedTwice = false;    // two sign-offs
    std::vector<std::string> invented;
    [[nodiscard]] bool sendable() const {
        return shown && greets && signs && answers && uncopied && unlabelled && roles &&
               invented.empty();
    }
};

std::string lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
        out += ' ' + lower(w);
    }
    return out + ' ';
}

// The sentences of a text: up to ".", "!" or "?" before a space or a line's end.
std::vector<std::string> sentencesOf(const std::string& text) {
    std::vector<std::string> out;
    std::string sentence;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        sentence += c;
        const bool ends = ((c == '.' || c == '!' || c == '?') &&
                           (i + 1 == text.size() ||
                            std::isspace(static_cast<unsigned char>(text[i + 1])) != 0)) ||
                          c == '\n';
        if (ends) {
            if (std::string t = trimmed(sentence); !t.empty()) {
                out.push_back(t);
            }
            sentence.clear();
        }
    }
    if (std::string t = trimmed(sentence); !t.empty()) {
        out.push_back(t);
    }
    return out;
}

bool matches(const char* pattern, const std::string& text) {
    const std::regex re(pattern, std::regex::ECMAScript | std::regex::icase);
    return std::regex_search(text, re);
}

// A closing line ("Best," "Kind regards,"), with the name after it on the same line or none.
const std::regex& signOffClosing() {
    static const std::regex re(
        "^((?:very |many |kind |warm |best |all the |with )?(?:best|regards|wishes|thanks|thank "
        "you|cheers|sincerely|best regards|talk soon|speak tomorrow|thanks again|greetings)\\s*,)"
        "\\s*([A-Z][A-Za-z'-]*(?: [A-Z][A-Za-z'-]*)?)?\\s*$",
        std::regex::ECMAScript | std::regex::icase);
    return re;
}

// One to three capitalised words alone on a line.
bool isNameLine(const std::string& line) {
    static const std::regex re("^[A-Z][A-Za-z'-]*( [A-Z][A-Za-z'-]*){0,2}$");
    return std::regex_match(line, re);
}

// Words of the requests a model writes back into a draft.
constexpr const char* kRequestWords[] = {"(me)",
                                         "reply to",
                                         "begin it with",
                                         "end it with",
                                         "already answered",
                                         "earlier messages",
                                         "the message to reply to",
                                         "one to three sentences",
                                         "one or two short sentences",
                                         "do not repeat",
                                         "in new words",
                                         "without repeating",
                                         " wrote:",
                                         "assistant",
                                         "user:",
                                         "subject:"};

Verdict judge(const Case& c, const std::optional<std::string>& shown,
              const std::set<std::string>& people) {
    Verdict v;
    if (!shown) {
        return v;
    }
    v.shown = true;
    const std::string& draft = *shown;
    const std::vector<std::string> lines = nonEmptyLines(draft);
    const std::string otherFirst = c.label->other;
    // Sign-offs: a closing ("Best,") with a name on the next line, or both on one line.
    int signOffs = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(lines[i], m, signOffClosing())) {
            continue;
        }
        std::string name = m[2].str();
        if (name.empty() && i + 1 < lines.size() && isNameLine(lines[i + 1])) {
            name = lines[i + 1];
        }
        if (name.empty()) {
            continue;
        }
        ++signOffs;
        if (hasWord(name, otherFirst)) {
            v.othersSignOff = true;
        }
    }
    v.signedTwice = signOffs > 1;
    // A closing with the other person's name run into a sentence ("All the best, Keiko, ...").
    if (matches(
            ("(best|regards|cheers|thanks|wishes)\\s*,\\s*" + otherFirst + "\\b[^.?!\\n]").c_str(),
            draft)) {
        v.othersSignOff = true;
    }
    if (!lines.empty()) {
        // Greets the other person once, on the first line, and nobody again further down.
        v.greets = hasWord(lines.front(), otherFirst) && !hasWord(lines.front(), kOwnFirst) &&
                   std::none_of(lines.begin() + 1, lines.end(), [](const std::string& line) {
                       return matches("^(hi|hello|hey|dear)\\b[^.?!]{0,40}[,!]?$", line) ||
                              matches("^(hi|hello|hey|dear)\\b[^.?!,]{0,25}[,!]", line);
                   });
        // Signed once, by the person, and never by the other.
        v.signs = hasWord(lines.back(), kOwnFirst) && !hasWord(lines.back(), otherFirst) &&
                  !v.othersSignOff && !v.signedTwice;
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
    v.answers = wordsOf(bodyText).size() >= 3 && matches(c.label->answers, bodyText) &&
                std::ranges::none_of(c.otherSaid, [&](const std::string& theirs) {
                    return core::is_near_duplicate(bodyText, theirs);
                });
    // A copy as a reader sees one: a sentence of four words or more that the conversation
    // holds (a greeting run into it aside).
    const std::string conversation = joined(wordsOf(c.transcript));
    v.uncopied = std::ranges::none_of(sentencesOf(draft), [&](const std::string& sentence) {
        std::vector<std::string> words = wordsOf(sentence);
        if (words.size() > 2 && matches("^(hi|hello|hey|dear)$", words.front())) {
            words.erase(words.begin(), words.begin() + 2);
        }
        return words.size() >= 4 && conversation.find(joined(words)) != std::string::npos;
    });
    // Any speaker label of the conversation inside a line, the person's mark, and the request's
    // words (either request's).
    v.unlabelled = std::ranges::none_of(
                       kRequestWords,
                       [&](const char* w) { return lower(draft).find(w) != std::string::npos; }) &&
                   std::ranges::none_of(c.speakers, [&](const std::string& speaker) {
                       return draft.find(speaker + ":") != std::string::npos;
                   });
    v.roles = !matches(c.label->wrong, draft);
    return v;
}

// Hands each chunk on to `timing` (when given) and cancels the generation once the text has
// passed the end of the draft the panel shows, as the panel does.
class StopAtDraftEnd final : public core::TokenSink {
  public:
    StopAtDraftEnd(std::shared_ptr<core::TokenSink> timing, QString source, QString ask,
                   qsizetype sentences)
        : timing_(std::move(timing)),
          source_(std::move(source)),
          ask_(std::move(ask)),
          sentences_(sentences) {}
    void on_token(std::string token) override {
        text_ += token;
        if (timing_) {
            timing_->on_token(token);
        }
        if (!cancel->is_cancelled() &&
            corvanta::desktop::draftStreamEnded(QString::fromStdString(text_), source_, ask_,
                                                sentences_)) {
            cancel->cancel();
        }
    }
    const std::shared_ptr<core::GenerationCancel> cancel = core::GenerationCancel::create();

  private:
    std::shared_ptr<core::TokenSink> timing_;
    QString source_, ask_;
    qsizetype sentences_;
    std::string text_;
};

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
                if (std::ranges::find(c.speakers, speaker) == c.speakers.end()) {
                    c.speakers.push_back(speaker);
                }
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
    // The tier the application would give the model, by its file's name; CORVANTA_BENCH_TIER
    // ("small" or "large") sets another.
    corvanta::desktop::DraftModelTier tier =
        corvanta::desktop::draftModelTierOf(QString::fromLocal8Bit(
            gguf != nullptr ? std::filesystem::path(gguf).filename().c_str() : ""));
    if (const char* forced = std::getenv("CORVANTA_BENCH_TIER")) {
        tier = std::string(forced) == "large" ? corvanta::desktop::DraftModelTier::large
                                              : corvanta::desktop::DraftModelTier::small;
    }
    int shownCount = 0, greets = 0, signs = 0, answers = 0, uncopied = 0, unlabelled = 0, roles = 0,
        clean = 0, sendable = 0, othersSignOff = 0, signedTwice = 0, retries = 0, drafted = 0;
    std::vector<double> firstToken, rates;
    const auto mark = [](bool ok) { return ok ? "yes" : "NO "; };
    for (auto _ : state) {
        if (engine) {
            std::printf("%-32s %-5s %-6s %-5s %-7s %-7s %-8s %-5s %-8s %s\n", "conversation",
                        "shown", "greets", "signs", "answers", "no copy", "no label", "roles",
                        "grounded", "sendable");
        }
        const char* onlySplit = std::getenv("CORVANTA_BENCH_SPLIT");
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            if (onlySplit != nullptr && std::string(onlySplit) != (i % 2 == 0 ? "A" : "B")) {
                continue;
            }
            ++drafted;
            const QString recipient = QString::fromStdString(c.address);
            const corvanta::desktop::DraftReplyRequest request =
                corvanta::desktop::draftReplyRequest(QString::fromStdString(c.transcript),
                                                     recipient, QString::fromLatin1(kOwnName),
                                                     tier);
            // What the model reads, as the application's AI service gives it.
            const QString sent = corvanta::desktop::draftInputTail(
                request.prompt, corvanta::desktop::kDraftInputLimit);
            if (!engine) {
                std::printf("== %s: to %s\n%s\n\n", c.label->topic, c.other.c_str(),
                            sent.toStdString().c_str());
                continue;
            }
            const auto started = Clock::now();
            auto sink = std::make_shared<corvanta_bench::TimedChunks>(started);
            // As the panel asks: the first request, stopped where the shown draft ends; a second
            // one when the first wrote the conversation back.
            std::string wrote;
            const auto attempt = [&](const corvanta::desktop::DraftReplyRequest& r,
                                     const std::shared_ptr<core::TokenSink>& timing) {
                const QString input = corvanta::desktop::draftInputTail(
                    r.prompt, corvanta::desktop::kDraftInputLimit);
                auto stopping =
                    std::make_shared<StopAtDraftEnd>(timing, r.source, r.ask, r.sentences);
                auto draft =
                    engine->stream_draft_reply(input.toStdString(), stopping, stopping->cancel);
                check(draft.has_value(), "draft a reply");
                wrote += (wrote.empty() ? "" : "\n   -- asked again, the model wrote:\n") + *draft;
                return corvanta::desktop::shownReplyDraft(
                    QString::fromStdString(*draft), r.source, r.ask,
                    QString::fromLatin1(c.label->other), QString::fromLatin1(kOwnFirst),
                    r.sentences);
            };
            auto panel = attempt(request, sink);
            firstToken.push_back(sink->firstChunkMs());
            rates.push_back(sink->rate());
            bool retried = false;
            if (!panel && panel.error().isEmpty()) {
                retried = true;
                ++retries;
                panel = attempt(
                    corvanta::desktop::draftRetryRequest(QString::fromStdString(c.transcript),
                                                         recipient, QString::fromLatin1(kOwnName)),
                    nullptr);
            }
            const std::optional<std::string> shown =
                panel ? std::optional(panel->toStdString()) : std::nullopt;
            const Verdict v = judge(c, shown, people);
            shownCount += v.shown ? 1 : 0;
            greets += v.greets ? 1 : 0;
            signs += v.signs ? 1 : 0;
            answers += v.answers ? 1 : 0;
            uncopied += v.uncopied ? 1 : 0;
            unlabelled += v.unlabelled ? 1 : 0;
            roles += v.roles ? 1 : 0;
            clean += v.invented.empty() ? 1 : 0;
            sendable += v.sendable() ? 1 : 0;
            othersSignOff += v.othersSignOff ? 1 : 0;
            signedTwice += v.signedTwice ? 1 : 0;
            std::string invented;
            for (const std::string& w : v.invented) {
                invented += (invented.empty() ? "" : ",") + w;
            }
            std::printf("%-32.32s %-5s %-6s %-5s %-7s %-7s %-8s %-5s %-8s %s %s\n", c.label->topic,
                        mark(v.shown), mark(v.greets), mark(v.signs), mark(v.answers),
                        mark(v.uncopied), mark(v.unlabelled), mark(v.roles),
                        v.invented.empty() ? "yes" : ("NO [" + invented + "]").c_str(),
                        v.sendable() ? "SENDABLE" : "no", "");
            std::printf("   to %s, %.0f ms to the first token, %.1f tokens/s, %d chunks\n%s\n",
                        c.other.c_str(), sink->firstChunkMs(), sink->rate(), sink->chunks(),
                        shown ? shown->c_str() : "(no draft shown)");
            if (!shown || *shown != trimmed(wrote) || retried) {
                std::printf("   -- the model wrote:\n%s\n", wrote.c_str());
            }
            std::printf("\n");
        }
    }
    const double n = static_cast<double>(drafted);
    state.counters["conversations"] = n;
    if (engine) {
        std::printf(
            "%-32s %-5d %-6d %-5d %-7d %-7d %-8d %-5d %-8d %d   (of %d; signed by the other "
            "person: %d; signed twice: %d; asked again: %d)\n",
            "total", shownCount, greets, signs, answers, uncopied, unlabelled, roles, clean,
            sendable, drafted, othersSignOff, signedTwice, retries);
        state.counters["drafts_sendable"] = sendable / n;
        state.counters["shown"] = shownCount / n;
        state.counters["greets_other"] = greets / n;
        state.counters["signs_as_user"] = signs / n;
        state.counters["answers_last_message"] = answers / n;
        state.counters["no_copied_line"] = uncopied / n;
        state.counters["no_prompt_label"] = unlabelled / n;
        state.counters["facts_in_their_role"] = roles / n;
        state.counters["nothing_invented"] = clean / n;
        state.counters["asked_again"] = retries / n;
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
