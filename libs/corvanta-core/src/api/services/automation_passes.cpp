/*
 * Works out which messages each enabled rule should act on, and afterwards records what was done;
 * it does not carry out the actions itself. A caller asks for a plan, applies its runs, records
 * each one, and last acknowledges the pass with the plan's observed_created_at. Planning goes
 * through cheap gates first, then reads a bounded pool of candidates and shares them out among the
 * rules. The calls are tied together only by stored state: the pause flag, the watermark that
 * tells whether newer messages exist, and the ledger pairs that keep a rule from handling a
 * message again.
 */
#include "api/services/automation_passes.hpp"

#include "api/handle_impl.hpp"
#include "api/orderings.hpp"
#include "api/record_access.hpp"
#include "automation/conditions.hpp"
#include "automation/ledger.hpp"
#include "automation/matching.hpp"
#include "automation/passes.hpp"
#include "base/uuid.hpp"
#include "store/common/query.hpp"

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace corvanta_core::api {

namespace {

constexpr std::string_view kPausedKey = "global_paused";
// Held as decimal text. read_watermark and acknowledge_automation_pass must agree on the format,
// since text that cannot be read counts as 0.
constexpr std::string_view kWatermarkKey = "last_seen_message_created_at";

// The stored watermark; 0 when missing, not a decimal number, or not finite (a stored "inf"
// or "nan" would otherwise close the gate for good).
StorageResult<double> read_watermark(const StorageHandle& storage) {
    auto stored = storage.get_automation_state(kWatermarkKey);
    if (!stored) {
        return std::unexpected(std::move(stored.error()));
    }
    if (!*stored) {
        return 0.0;
    }
    const std::string& text = **stored;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text: "12abc" parses as 12 but stops early, so it gives 0.
    // The finite check is needed because from_chars accepts "inf" and "nan" without an error.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return 0.0;
    }
    return value;
}

// Every (rule, message) pair a pass leaves out: those of rule runs of the last 14 days, and
// those of reverted rule runs still in the ledger, so a message the user took back from a rule
// is not handled by it again.
StorageResult<AutomationPairSet> excluded_pairs(const StorageHandle& storage, double now) {
    AutomationPairSet pairs;
    auto recent =
        storage.recent_automation_affected_pairs_for_bridge(now - automation::kRecentPairSeconds);
    if (!recent) {
        return std::unexpected(std::move(recent.error()));
    }
    // The two lists have their own time limits: recent runs use the pair window, reverted ones the
    // ledger's retention time.
    auto reverted =
        storage.reverted_automation_affected_pairs(now - automation::kLedgerRetentionSeconds);
    if (!reverted) {
        return std::unexpected(std::move(reverted.error()));
    }
    // Goes through pointers so that the lists are not copied and their strings can be moved out. A
    // pair found in both lists is kept once.
    for (auto* list : {&*recent, &*reverted}) {
        for (auto& pair : *list) {
            pairs.emplace(std::move(pair.rule_id), std::move(pair.message_id));
        }
    }
    return pairs;
}

// The candidate pool: round-robin pages of each supported rule's prefilter within the budget;
// each message once (its first copy), in the order first read.
StorageResult<std::vector<Message>> gather_candidates(const StorageHandle& storage,
                                                      const std::vector<AutomationRule>& rules,
                                                      std::span<const std::string> own,
                                                      const AutomationPairSet& excluded,
                                                      double now) {
    // One rule's place in its own pages. It points into the caller's rules, which must stay in
    // place while the pool is gathered. offset counts rows read, matches only those the rule could
    // really take.
    struct Cursor {
        const AutomationRule* rule;
        store::MessageFilter filter;
        std::uint32_t offset = 0;
        std::uint32_t matches = 0;
        bool exhausted = false;
    };
    std::vector<Cursor> cursors;
    for (const auto& rule : rules) {
        if (automation::rule_support(rule) == automation::RuleSupport::Supported) {
            cursors.push_back(Cursor{&rule, automation::rule_prefilter(rule, now)});
        }
    }
    std::vector<Message> pool;
    std::unordered_set<std::string> pooled;
    std::uint32_t examined = 0;
    bool open = true;
    // Ends when the budget is spent or when a full round has brought no full page. Taking one page
    // per rule in turn keeps a rule with many hits from using up the budget before the others are
    // read.
    while (open && examined < automation::kCandidateBudget) {
        open = false;
        for (auto& cursor : cursors) {
            if (cursor.exhausted) {
                continue;
            }
            // Tested again within the round, because an earlier rule may have spent the rest. It
            // also keeps the unsigned subtraction below from wrapping.
            if (examined >= automation::kCandidateBudget) {
                break;
            }
            // Looked at before a page is read, so matches can pass the stop by part of a page; a
            // count equal to the stop still reads on.
            if (cursor.matches > automation::kRuleFetchStop) {
                cursor.exhausted = true;
                continue;
            }
            // The last page shrinks to what is left: with a page size of 100 and 30 left, 30 rows
            // are asked for.
            const std::uint32_t limit =
                std::min(automation::kCandidatePageSize, automation::kCandidateBudget - examined);
            cursor.filter.limit = limit;
            cursor.filter.offset = cursor.offset;
            auto page = storage.list_messages(cursor.filter);
            if (!page) {
                return std::unexpected(std::move(page.error()));
            }
            if (page->empty()) {
                cursor.exhausted = true;
                continue;
            }
            const auto read = static_cast<std::uint32_t>(page->size());
            // Counts rows and not distinct messages, so a message read for two rules costs two.
            examined += read;
            cursor.offset += read;
            for (auto& message : *page) {
                // This test only feeds the stop count; the message is pooled either way, since
                // another rule may want it. It must come before the move below, which empties the
                // message.
                if (!excluded.contains({cursor.rule->id, message.id}) &&
                    automation::rule_matches_message(*cursor.rule, message, own, now)) {
                    ++cursor.matches;
                }
                if (pooled.insert(message.id).second) {
                    pool.push_back(std::move(message));
                }
            }
            // A page shorter than asked for means the filter has run out. If the rows end exactly
            // on a page boundary, one more read comes back empty and closes the cursor above.
            if (read < limit) {
                cursor.exhausted = true;
            } else {
                open = true;
            }
        }
    }
    return pool;
}

}  // namespace

// Works on its arguments alone and reads no storage. Both lists are taken by value because they
// are sorted here, and that order decides who wins: an earlier rule claims its messages and later
// rules cannot have them. With cap 2 and rules A and B both matching m1, m2 and m3, A takes m1 and
// m2, and B gets m3. Ids within candidates should be distinct, as gather_candidates makes them.
std::vector<PlannedRun> plan_rule_runs(std::vector<AutomationRule> rules,
                                       std::vector<Message> candidates,
                                       std::span<const std::string> own_addresses,
                                       const AutomationPairSet& excluded, std::size_t cap,
                                       double now) {
    order_rules_for_pass(rules);
    order_messages_for_pass(candidates);
    std::unordered_set<std::string> claimed;
    std::vector<PlannedRun> runs;
    for (const auto& rule : rules) {
        std::vector<std::string> taken;
        for (const auto& message : candidates) {
            if (taken.size() >= cap) {
                break;
            }
            if (claimed.contains(message.id) || excluded.contains({rule.id, message.id}) ||
                !automation::rule_matches_message(rule, message, own_addresses, now)) {
                continue;
            }
            taken.push_back(message.id);
        }
        if (taken.empty()) {
            continue;
        }
        // Claimed only once the rule is done. A rule that took nothing has been skipped by now and
        // gives no run.
        claimed.insert(taken.begin(), taken.end());
        PlannedRun run;
        run.rule_id = rule.id;
        run.rule_name = rule.name;
        run.action = rule.action;
        run.action_params = rule.action_params;
        // Needs the count before taken is moved out on the next line.
        run.detail = automation::automation_run_detail(rule, taken.size());
        run.message_ids = std::move(taken);
        runs.push_back(std::move(run));
    }
    return runs;
}

StorageResult<AutomationPlan> automation_plan(const StorageHandle& storage, double now,
                                              bool force) {
    // Comes before the pause check, so the repair happens even while automation is paused, and a
    // failed repair stops the plan.
    if (auto repaired = storage.repair_pending_automation_dispatch(); !repaired) {
        return std::unexpected(std::move(repaired.error()));
    }
    auto paused = storage.get_automation_state(kPausedKey);
    if (!paused) {
        return std::unexpected(std::move(paused.error()));
    }
    // Only the exact text "true" pauses; a missing key or any other text lets the pass go on.
    if (*paused && **paused == "true") {
        return AutomationPlan{};
    }
    auto rules = storage.list_enabled_automation_rules();
    if (!rules) {
        return std::unexpected(std::move(rules.error()));
    }
    // Read before the candidates. If 100 is observed and a message stamped 105 arrives during the
    // pass, acknowledging 100 still leaves the gate open for it next time.
    auto latest = storage.latest_message_automation_watermark();
    if (!latest) {
        return std::unexpected(std::move(latest.error()));
    }
    AutomationPlan plan;
    plan.observed_created_at = latest->value_or(0.0);
    // The observed time is already set, so the caller can acknowledge a pass that had no rules.
    if (rules->empty()) {
        return plan;
    }
    auto watermark = read_watermark(storage);
    if (!watermark) {
        return std::unexpected(std::move(watermark.error()));
    }
    // Without force, a pass needs a message newer than the watermark: at 100, an observed 100
    // stops here and 101 goes on. Rules that depend on message age skip this gate, since a message
    // can come to match them just by getting older.
    if (!force && !rules_need_message_age(*rules) && !(plan.observed_created_at > *watermark)) {
        return plan;
    }
    auto excluded = excluded_pairs(storage, now);
    if (!excluded) {
        return std::unexpected(std::move(excluded.error()));
    }
    auto own = automation::self_addresses(HandleFactory::impl(storage).database);
    if (!own) {
        return std::unexpected(to_core_error(own.error()));
    }
    auto candidates = gather_candidates(storage, *rules, *own, *excluded, now);
    if (!candidates) {
        return std::unexpected(std::move(candidates.error()));
    }
    plan.runs = plan_rule_runs(std::move(*rules), std::move(*candidates), *own, *excluded,
                               automation::kPerRuleCap, now);
    return plan;
}

StorageResult<> acknowledge_automation_pass(const StorageHandle& storage,
                                            double observed_created_at) {
    auto current = read_watermark(storage);
    if (!current) {
        return std::unexpected(std::move(current.error()));
    }
    // The watermark does not go back: with 200 stored, an observed 150 writes 200 again and 250
    // writes 250. NaN keeps the stored value.
    const double next =
        std::isnan(observed_created_at) ? *current : std::max(*current, observed_created_at);
    // The shortest decimal that reads back to the same double, never with an exponent.
    char buffer[400];
    // Fixed form can be long, over 300 characters for very large or very small doubles, which is
    // why the buffer is so big.
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, next, std::chars_format::fixed);
    if (error != std::errc{}) {
        return std::unexpected(CoreStorageError::other("automation watermark cannot be written"));
    }
    // to_chars adds no closing null, so the length has to come from end.
    return storage.set_automation_state(kWatermarkKey, std::string_view(buffer, end - buffer));
}

StorageResult<std::optional<AutomationRun>> record_automation_run(
    const StorageHandle& storage, std::string_view rule_id, std::string_view action,
    std::string_view detail, const std::vector<std::string>& affected_ids, double ran_at) {
    // Nothing affected is a success with no run, so the ledger gets no empty rows.
    if (affected_ids.empty()) {
        return std::optional<AutomationRun>{};
    }
    // The same cap that automation_plan uses, so a planned run fits whole; exactly the cap is
    // accepted.
    if (affected_ids.size() > automation::kPerRuleCap) {
        return std::unexpected(CoreStorageError::other("automation run exceeds the per-pass cap"));
    }
    auto id = corvanta_base::uuid::new_v4_string();
    if (!id) {
        return std::unexpected(CoreStorageError::other(id.error().display()));
    }
    auto ids = store::json_text_array(affected_ids);
    if (!ids) {
        return std::unexpected(to_core_error(ids.error()));
    }
    AutomationRun run;
    run.id = std::move(*id);
    run.rule_id = std::string(rule_id);
    run.kind = "rule";
    run.action = std::string(action);
    run.detail = std::string(detail);
    // Taken from the same list as the JSON text in affected_ids, so the count and the ids agree.
    run.affected_count = static_cast<std::int64_t>(affected_ids.size());
    run.affected_ids = std::move(*ids);
    run.ran_at = ran_at;
    // The run is handed back only after it has been stored, so a caller that gets one can rely on
    // its id being in the ledger.
    if (auto recorded = storage.record_rule_automation_run(run); !recorded) {
        return std::unexpected(std::move(recorded.error()));
    }
    return std::optional<AutomationRun>{std::move(run)};
}

}  // namespace corvanta_core::api
