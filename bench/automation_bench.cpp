// Automation and search fusion hot paths.
//
// The evaluator tests one rule against 1000 messages; its baseline reads the rule's conditions
// 1000 times, so the ratio shows what the tests themselves add to the reading the evaluator
// repeats per message. Fusion of two rankings of 1000 identifiers is set against one pass that
// only hashes and counts the same entries.

// GCC 12 at -O2 reports a false overlap in the std::string copies these fixtures build
// ("w" + std::to_string(i) and the like); the code is sound.
#pragma GCC diagnostic ignored "-Wrestrict"

#include "automation/conditions.hpp"
#include "automation/matching.hpp"
#include "automation/search_fusion.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using corvanta_core::AutomationRule;
using corvanta_core::store::Message;

constexpr double kNow = 1'700'000'000;
constexpr int kMessages = 1000;

AutomationRule bench_rule() {
    AutomationRule rule;
    rule.id = "r";
    rule.entity_type = "message";
    rule.action = "archive";
    rule.action_params = R"({"retroactive":true})";
    rule.source = "manual";
    rule.enabled = true;
    rule.conditions = R"({"v":1,"all":[["sender_domain","equals","example.com"],)"
                      R"(["subject","contains","Invoice"],["label","equals","INBOX"]]})";
    return rule;
}

std::vector<Message> bench_messages() {
    std::vector<Message> out;
    for (int i = 0; i < kMessages; ++i) {
        Message m;
        m.id = "m" + std::to_string(i);
        m.title = i % 2 == 0 ? "Your invoice " + std::to_string(i) : "Weekly news";
        m.sender = "Shop " + std::to_string(i % 7) + " <billing@mail.example.com>";
        m.metadata = R"({"label_ids":["INBOX","CATEGORY_UPDATES"]})";
        m.timestamp = kNow - i;
        out.push_back(std::move(m));
    }
    return out;
}

void BM_ReadConditionsBaseline(benchmark::State& state) {
    const AutomationRule rule = bench_rule();
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            auto parsed = corvanta_core::automation::parse_conditions(rule.conditions);
            benchmark::DoNotOptimize(parsed);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_RuleMatchesMessage(benchmark::State& state) {
    const AutomationRule rule = bench_rule();
    const std::vector<Message> messages = bench_messages();
    const std::vector<std::string> own = {"me@self.example"};
    for (auto _ : state) {
        int matched = 0;
        for (const Message& m : messages) {
            matched += corvanta_core::automation::rule_matches_message(rule, m, own, kNow) ? 1 : 0;
        }
        if (matched != kMessages / 2) {
            throw std::runtime_error("unexpected number of matches");
        }
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

std::vector<std::vector<std::string>> rankings() {
    std::vector<std::string> first;
    std::vector<std::string> second;
    for (int i = 0; i < kMessages; ++i) {
        first.push_back("id" + std::to_string(i));
        second.push_back("id" + std::to_string((i * 7 + 3) % (kMessages + 200)));
    }
    return {first, second};
}

void BM_CountEntriesBaseline(benchmark::State& state) {
    const auto lists = rankings();
    for (auto _ : state) {
        std::unordered_map<std::string, int> seen;
        for (const auto& list : lists) {
            for (const auto& id : list) {
                ++seen[id];
            }
        }
        benchmark::DoNotOptimize(seen.size());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kMessages);
}

void BM_ReciprocalRankFusion(benchmark::State& state) {
    const auto lists = rankings();
    for (auto _ : state) {
        auto fused = corvanta_core::automation::reciprocal_rank_fusion_order(lists, 50, 60);
        benchmark::DoNotOptimize(fused.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kMessages);
}

BENCHMARK(BM_ReadConditionsBaseline);
BENCHMARK(BM_RuleMatchesMessage);
BENCHMARK(BM_CountEntriesBaseline);
BENCHMARK(BM_ReciprocalRankFusion);

}  // namespace

BENCHMARK_MAIN();
