// Tokenizer speed on a 2 KB English paragraph: byte-level BPE with the Llama-3 split (a few
// hundred merges learned from the text itself), BERT WordPiece, and decoding. Each encode is
// reported against the cost of one UTF-8 validation pass over the same text (the baseline every
// encode pays anyway) and against the 1 ms budget per paragraph.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "tokenizer/tokenizer.hpp"
#include "tokenizer/unicode.hpp"

namespace {

namespace tk = corvanta_inference::tokenizer;

// Built on the first call and shared from then on, so merge training, the validation baseline and
// the timed encodes all see the same bytes.
const std::string& paragraph() {
    static const std::string text = [] {
        const std::string base =
            "The quarterly planning meeting has been moved to Thursday at 10:30, because the "
            "design "
            "review on Wednesday ran long and several people asked for more time to prepare. "
            "Please "
            "bring the updated roadmap, the customer feedback summary, and any open questions "
            "about "
            "the migration to the new calendar service. We'll also discuss the hiring plan for Q3, "
            "the budget for the offsite in September (roughly 12,500 EUR), and whether we should "
            "move the weekly sync to a shorter, 25-minute format. If you can't attend, reply to "
            "this "
            "mail with your notes - I'll make sure they're included in the minutes. Café Müller "
            "has "
            "confirmed the room; lunch will be served at 12:45. ";
        std::string t;
        while (t.size() < 2048) {
            t += base;
        }
        // The cut is made at a byte, not a character, and the text holds two-byte letters such as
        // é and ü. If byte 2048 were the first half of one, the loop below would drop it and leave
        // 2047 bytes of valid UTF-8.
        t.resize(2048);
        while (!corvanta_base::text::is_valid_utf8(t)) {
            t.pop_back();
        }
        return t;
    }();
    return text;
}

// Escapes only the quote and the backslash, which is enough for the byte-level symbols passed in:
// that alphabet maps control bytes and the space to printable characters, but keeps these two as
// themselves.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out + "\"";
}

// Learns `count` byte-level merges from the paragraph's words and writes a tokenizer.json.
std::string trained_byte_level_json(int count) {
    const auto& alphabet = tk::unicode::ByteLevelAlphabet::instance();
    // Each distinct word, as its current list of symbols, with the number of times it occurs.
    // Counting pairs over distinct words weighted by n gives the same totals as walking the whole
    // text.
    std::map<std::vector<std::string>, int> words;
    const std::string& text = paragraph();
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Searching from pos + 1 keeps a space at the head of the word it precedes and makes each
        // round advance: "The quarterly" gives "The" and " quarterly". The split pattern likewise
        // lets a space lead a run of letters.
        std::size_t end = text.find(' ', pos + 1);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::vector<std::string> symbols;
        for (std::size_t i = pos; i < end; ++i) {
            symbols.emplace_back(alphabet.encoded(static_cast<unsigned char>(text[i])));
        }
        ++words[symbols];
        pos = end;
    }
    // A symbol's position here becomes its id in the JSON. The 256 single bytes come first, so any
    // input byte has a token, and the first learned merge gets id 256.
    std::vector<std::string> vocab;
    for (int b = 0; b < 256; ++b) {
        vocab.emplace_back(alphabet.encoded(static_cast<unsigned char>(b)));
    }
    std::vector<std::pair<std::string, std::string>> merges;
    for (int m = 0; m < count; ++m) {
        // Recounted from scratch for each merge, since the previous one changed the neighbours of
        // the symbols it joined.
        std::map<std::pair<std::string, std::string>, int> pairs;
        for (const auto& [w, n] : words) {
            for (std::size_t i = 0; i + 1 < w.size(); ++i) {
                pairs[{w[i], w[i + 1]}] += n;
            }
        }
        const std::pair<std::string, std::string>* best = nullptr;
        // Starting at 1 with a strict comparison means a pair must occur at least twice to be
        // merged. On a tie the first pair in the map's sorted order wins, so training gives the
        // same result on every run.
        int best_n = 1;
        for (const auto& [p, n] : pairs) {
            if (n > best_n) {
                best = &p;
                best_n = n;
            }
        }
        // No pair repeats any more, so fewer than `count` merges may be returned.
        if (best == nullptr) {
            break;
        }
        const auto chosen = *best;
        merges.push_back(chosen);
        vocab.push_back(chosen.first + chosen.second);
        // The symbol lists are map keys and cannot be edited in place, so the words are rebuilt.
        // The scan runs left to right and skips the consumed right half: merging (a, a) in "a a a"
        // gives "aa a".
        std::map<std::vector<std::string>, int> next;
        for (const auto& [w, n] : words) {
            std::vector<std::string> out;
            for (std::size_t i = 0; i < w.size(); ++i) {
                if (i + 1 < w.size() && w[i] == chosen.first && w[i + 1] == chosen.second) {
                    out.push_back(chosen.first + chosen.second);
                    ++i;
                } else {
                    out.push_back(w[i]);
                }
            }
            next[out] += n;
        }
        words = std::move(next);
    }
    // The special token takes the first id after the vocabulary, 656 if all 400 merges are found,
    // and the post-processor's ids must repeat that number. In these raw strings a doubled
    // backslash stays doubled, and JSON parsing then reduces it to the single one the pattern
    // needs.
    std::string json = R"({"added_tokens": [{"id": )" + std::to_string(vocab.size()) +
                       R"(, "content": "<|begin_of_text|>", "special": true, "normalized": false}],
      "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
        {"type": "Split", "pattern": {"Regex": "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+"}, "behavior": "Isolated"},
        {"type": "ByteLevel", "add_prefix_space": false, "use_regex": false}]},
      "post_processor": {"type": "TemplateProcessing",
        "single": [{"SpecialToken": {"id": "<|begin_of_text|>", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}],
        "pair": [{"Sequence": {"id": "A", "type_id": 0}}, {"Sequence": {"id": "B", "type_id": 1}}],
        "special_tokens": {"<|begin_of_text|>": {"id": "<|begin_of_text|>", "ids": [)" +
                       std::to_string(vocab.size()) + R"(], "tokens": ["<|begin_of_text|>"]}}},
      "decoder": {"type": "ByteLevel"},
      "model": {"type": "BPE", "ignore_merges": false, "vocab": {)";
    for (std::size_t i = 0; i < vocab.size(); ++i) {
        if (i > 0) {
            json += ", ";
        }
        json += quote(vocab[i]) + ": " + std::to_string(i);
    }
    json += R"(}, "merges": [)";
    // Order matters: in BPE a merge's position in this list is its rank, and lower ranks are
    // applied first.
    for (std::size_t i = 0; i < merges.size(); ++i) {
        if (i > 0) {
            json += ", ";
        }
        // Appended in turn: GCC 12 reports a false overlap for "[" + std::string at -O2.
        json.append("[")
            .append(quote(merges[i].first))
            .append(", ")
            .append(quote(merges[i].second))
            .append("]");
    }
    return json + "]}}";
}

// WordPiece over the paragraph's lower-cased words, with every letter as a ## continuation.
std::string wordpiece_json() {
    std::string vocab = R"("[PAD]": 0, "[UNK]": 1, "[CLS]": 2, "[SEP]": 3)";
    // Ids 0 to 3 are the special tokens above. The 31 words take 4 to 34, the letters 35 to 86,
    // and the punctuation and digits 87 to 122.
    int id = 4;
    for (const char* w :
         {"the",  "planning", "meeting", "has",    "been",     "moved", "to",       "thursday",
          "at",   "because",  "design",  "review", "on",       "and",   "people",   "for",
          "more", "time",     "please",  "bring",  "customer", "new",   "calendar", "we",
          "ll",   "also",     "plan",    "in",     "cafe",     "room",  "with"}) {
        vocab += ", \"" + std::string(w) + "\": " + std::to_string(id++);
    }
    // Each letter is listed both as a word start and as a continuation, so a word of plain letters
    // missing from the list is still spelled out instead of becoming [UNK]: "weekly" matches "we",
    // then ##e ##k ##l ##y.
    for (char c = 'a'; c <= 'z'; ++c) {
        vocab += ", \"" + std::string(1, c) + "\": " + std::to_string(id++);
        vocab += ", \"##" + std::string(1, c) + "\": " + std::to_string(id++);
    }
    for (const char* p : {",", ".", "(", ")", "-", ";", ":", "'", "0", "1", "2", "3", "4", "5", "6",
                          "7", "8", "9"}) {
        vocab += ", \"" + std::string(p) + "\": " + std::to_string(id++);
        vocab += ", \"##" + std::string(p) + "\": " + std::to_string(id++);
    }
    // The ids 2 and 3 given here for [CLS] and [SEP] must agree with those in the vocabulary
    // string. Truncation caps the encoding at 128 tokens.
    return R"({"added_tokens": [{"id": 2, "content": "[CLS]", "special": true}, {"id": 3, "content": "[SEP]", "special": true}],
      "normalizer": {"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true, "lowercase": true},
      "pre_tokenizer": {"type": "BertPreTokenizer"},
      "post_processor": {"type": "BertProcessing", "sep": ["[SEP]", 3], "cls": ["[CLS]", 2]},
      "truncation": {"max_length": 128, "strategy": "LongestFirst"},
      "decoder": {"type": "WordPiece"},
      "model": {"type": "WordPiece", "unk_token": "[UNK]", "vocab": {)" +
           vocab + "}}}";
}

// Turns a parse error into an exception carrying its message, so no benchmark goes on to time a
// tokenizer that failed to load.
tk::Tokenizer load(const std::string& json) {
    auto t = tk::Tokenizer::from_json(json);
    if (!t) {
        throw std::runtime_error(t.error().display());
    }
    return std::move(*t);
}

// Mean time of one validation over 2000 rounds, measured anew on each call so that it comes from
// about the same moment as the figure it is compared with.
double seconds_per_validation() {
    const std::string& text = paragraph();
    const auto start = std::chrono::steady_clock::now();
    constexpr int kRounds = 2000;
    bool ok = true;
    for (int i = 0; i < kRounds; ++i) {
        // Together with ClobberMemory this makes the compiler assume the text may have changed
        // between rounds. Otherwise it could validate once and reuse the answer.
        benchmark::DoNotOptimize(text.data());
        // The && would skip the remaining validations after a failure, but paragraph() returns
        // only valid text, so all rounds do the work.
        ok = ok && corvanta_base::text::is_valid_utf8(text);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(ok);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
           kRounds;
}

void report(benchmark::State& state, double seconds_per_paragraph) {
    state.counters["us_per_2KB"] = seconds_per_paragraph * 1e6;
    // A budget of 1 ms: 250 µs per paragraph reports 0.25, and anything above 1 is over budget.
    state.counters["fraction_of_1ms_budget"] = seconds_per_paragraph / 1e-3;
    state.counters["ratio_to_utf8_validation"] = seconds_per_paragraph / seconds_per_validation();
    // Total bytes over all iterations, from which the library derives its bytes-per-second figure.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * paragraph().size()));
}

// Runs the benchmark loop under its own clock and returns the mean seconds per call, which
// report() needs as a number for its ratios. Setup must be done before the call, or it would be
// counted.
template <typename Fn>
double timed(benchmark::State& state, Fn&& fn) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fn();
    }
    const double total =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound of 1 avoids a division by zero if no iteration ran.
    return total / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

void BM_EncodeByteLevelBpe(benchmark::State& state) {
    // Static because the library may call this function several times while it settles on an
    // iteration count, and training is slow. The argument is therefore read only on the first
    // call: a second ->Arg value would still run with the first tokenizer.
    static const tk::Tokenizer t = load(trained_byte_level_json(static_cast<int>(state.range(0))));
    const double s = timed(state, [&] {
        auto e = t.encode(paragraph(), true);
        benchmark::DoNotOptimize(e);
    });
    report(state, s);
}
BENCHMARK(BM_EncodeByteLevelBpe)->Arg(400);

void BM_EncodeWordPiece(benchmark::State& state) {
    static const tk::Tokenizer t = load(wordpiece_json());
    const double s = timed(state, [&] {
        auto e = t.encode(paragraph(), true);
        benchmark::DoNotOptimize(e);
    });
    report(state, s);
}
BENCHMARK(BM_EncodeWordPiece);

void BM_DecodeByteLevelBpe(benchmark::State& state) {
    // The same 400 merges as the encode benchmark, so both directions are timed on the same
    // vocabulary.
    static const tk::Tokenizer t = load(trained_byte_level_json(400));
    // Encoded once, outside the timed loop, so that only decoding is measured.
    const auto ids = t.encode(paragraph(), true).value().ids;
    const double s = timed(state, [&] {
        auto text = t.decode(ids, true);
        benchmark::DoNotOptimize(text);
    });
    report(state, s);
}
BENCHMARK(BM_DecodeByteLevelBpe);

}  // namespace

BENCHMARK_MAIN();
