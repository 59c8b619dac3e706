/*
 * Gathers from the storage handle the facts the assist deck needs, lets the card rules build the
 * deck from them, and then adds task progress to the meeting-preparation cards. The reads run in a
 * fixed order because later ones depend on earlier ones: open suggestions and recent mail name the
 * conversations, these select the thread rows, and the rows resolve commitments and reply states.
 * The first read that fails ends the run with its error, so no partial deck is returned. Time and
 * zone offset are parameters of the inner entry point; the outer one takes them from the system.
 */
#include "api/services/assist_deck.hpp"

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "api/services/weekly_review_card.hpp"
#include "api/shared_helpers.hpp"
#include "assist/cards_rules.hpp"
#include "assist/deck.hpp"
#include "assist/deck_conversations.hpp"
#include "assist/review_content.hpp"
#include "assist/source_key.hpp"
#include "automation/conditions.hpp"
#include "automation/matching.hpp"
#include "automation/sender_stats.hpp"
#include "base/clock.hpp"
#include "planning/weekly_review.hpp"
#include "store/assist/connect_suggestion.hpp"
#include "store/mail/message.hpp"
#include "store/mail/review_snapshot.hpp"

#include "automation/habits.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <unordered_set>

namespace corvanta_core::api {

namespace {

constexpr double kDay = 86'400;
constexpr std::size_t kMaxPrepTracked = 3;

// The local time zone's offset from UTC at `now`, seconds east.
std::int32_t local_utc_offset(double now) {
    // Fractions of a second are dropped by the cast. The offset is the one in force at that
    // moment, daylight saving included, so a zone two hours east of UTC gives 7200. If the
    // conversion fails, UTC is assumed.
    const auto seconds = static_cast<std::time_t>(now);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return 0;
    }
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

// The thread rows linked to an open task, sorted, each once: one read of every thread link.
// Links to rows outside the listing are harmless: only listed rows reach the cards.
StorageResult<std::vector<std::string>> tracked_thread_ids(
    const StorageHandle& storage, const std::vector<Activity>& activities) {
    // Asks for the links of all threads at once instead of one query per thread; filtering to open
    // tasks then happens in memory.
    ActivityResourceFilter filter;
    filter.resource_type = "thread";
    auto resources = storage.list_activity_resources(filter);
    if (!resources) {
        return std::unexpected(std::move(resources.error()));
    }
    const auto open_tasks = open_task_ids(activities);
    std::vector<std::string> tracked;
    for (auto& resource : *resources) {
        // A link without a resource id names no thread and is passed over.
        if (resource.resource_id && open_tasks.contains(resource.activity_id)) {
            tracked.push_back(std::move(*resource.resource_id));
        }
    }
    // The order is more than cosmetic: commitment_facts searches this list with binary_search,
    // which needs it sorted.
    std::sort(tracked.begin(), tracked.end());
    tracked.erase(std::unique(tracked.begin(), tracked.end()), tracked.end());
    return tracked;
}

// The handle's listing runs first (for no row), so the one-time rebuild of the rows it does
// before its first listing has happened before the deck reads any.
StorageResult<> rebuild_thread_rows_once(const StorageHandle& storage) {
    ThreadFilter none;
    none.exclude_deleted = true;
    // No row is wanted, just the side effect of the call. deck_threads reads the thread repository
    // directly and does not go through this listing, so the step must come before it.
    none.limit = 0;
    if (auto rebuilt = storage.list_threads(none); !rebuilt) {
        return std::unexpected(std::move(rebuilt.error()));
    }
    return {};
}

// The deck's thread rules draw on the inbox thread listing without deleted rows, newest first,
// but none needs all of it: catch-up takes the unread rows of its age window, and the
// conversation and commitment facts look rows up by conversation. One read takes just those
// rows, in the listing's order, so an index over them resolves a (channel, conversation) pair
// exactly as one over the whole listing would, and catch-up sees every row it could card. A
// conversation id that is not UTF-8 cannot travel in the id list; the whole listing is read
// then.
StorageResult<std::vector<Thread>> deck_threads(const StorageHandle& storage,
                                                const AssistConfig& config, double now,
                                                std::vector<std::string> conversations) {
    ThreadFilter filter;
    filter.exclude_deleted = true;
    const auto& threads = HandleFactory::impl(storage).threads;
    // One id that is not valid UTF-8 is enough to switch to the full listing. That costs a larger
    // read but loses no row.
    if (!std::all_of(conversations.begin(), conversations.end(), [](const std::string& id) {
            return corvanta_base::text::is_valid_utf8(id);
        })) {
        return lift(threads.list_summaries(filter));
    }
    // The ids come from commitments and from recent mail, so one conversation can appear many
    // times; sorting brings equal ids together for unique.
    std::sort(conversations.begin(), conversations.end());
    conversations.erase(std::unique(conversations.begin(), conversations.end()),
                        conversations.end());
    // The same window function as the catch-up rule's own module provides, so the bounds of the
    // read follow the configuration in use.
    const auto window = assist::catch_up_window(now, config);
    // The two selections are joined by "or": a row qualifies by being unread within the window or
    // by its conversation id. An old, read thread is thus still found when a commitment points to
    // it.
    return lift(threads.list_summaries_of(
        filter, store::ThreadSelection{.unread_after = window.oldest,
                                       .unread_until = window.newest,
                                       .external_ids = std::move(conversations)}));
}

// Storage failures surface with the same text as a failed read on the handle; the other kinds keep
// their full display text, since their cause alone would not say what went wrong.
CoreStorageError from_automation(const automation::AutomationError& error) {
    if (error.kind == automation::AutomationError::Kind::Storage) {
        // The cause is the database failure's own text, as the handle shows it for its reads.
        return CoreStorageError::other(error.cause);
    }
    return CoreStorageError::other(error.display());
}

// The sender addresses an automation rule already archives, rules newest first.
std::vector<std::string> covered_senders(const std::vector<AutomationRule>& rules) {
    std::vector<std::string> covered;
    for (const auto& rule : rules) {
        // Rules for which no archived sender can be derived add nothing. Two rules for one sender
        // give it twice, as no duplicates are removed here.
        if (auto sender = automation::archived_sender_of_rule(rule)) {
            covered.push_back(std::move(*sender));
        }
    }
    return covered;
}

// The source messages of the open suggestions of kind "commitment", in suggestion order, with
// whether an open task tracks each: one batched message read and one batched link read.
struct CommitmentSources {
    // The source message id of each commitment, when its key names one.
    std::vector<std::optional<std::string>> ids;
    std::map<std::string, Message> messages;
    std::set<std::string> tracked;

    // The conversation of every found message.
    [[nodiscard]] std::vector<std::string> conversations() const {
        // Messages that were not found have no entry here. Several messages may share a
        // conversation; deck_threads removes such repeats.
        std::vector<std::string> found;
        found.reserve(messages.size());
        for (const auto& [id, message] : messages) {
            found.push_back(assist::conversation_id_of(message.id, message.key, message.thread_id));
        }
        return found;
    }
};

StorageResult<CommitmentSources> commitment_sources(
    const StorageHandle& storage, const std::vector<AssistSuggestion>& suggestions,
    const std::vector<Activity>& activities) {
    CommitmentSources sources;
    std::vector<std::string> ids;
    for (const auto& suggestion : suggestions) {
        if (suggestion.kind != "commitment") {
            continue;
        }
        // Stored even when the key names no message. With three commitments of which the second
        // has none, ids holds first, empty, third; leaving the gap out would give the second
        // commitment the third one's message.
        sources.ids.push_back(assist::source_key_prefix(suggestion.source_key));
        if (sources.ids.back()) {
            ids.push_back(*sources.ids.back());
        }
    }
    // Nothing to look up: the result keeps its empty entries and both reads below are saved.
    if (ids.empty()) {
        return sources;
    }
    auto loaded = storage.get_messages_lightweight(ids);
    if (!loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    for (auto& message : *loaded) {
        // The id is copied first because the message, which owns it, is moved into the map by the
        // same call.
        std::string id = message.id;
        sources.messages.emplace(std::move(id), std::move(message));
    }
    ActivityResourceFilter filter;
    filter.resource_type = "message";
    filter.resource_ids = ids;
    auto links = storage.list_activity_resources(filter);
    if (!links) {
        return std::unexpected(std::move(links.error()));
    }
    const auto open_tasks = open_task_ids(activities);
    for (auto& link : *links) {
        // A link counts when its task is open; a message linked just to finished tasks stays
        // untracked.
        if (link.resource_id && open_tasks.contains(link.activity_id)) {
            sources.tracked.insert(std::move(*link.resource_id));
        }
    }
    return sources;
}

// One fact per open suggestion of kind "commitment": its source message's conversation and
// thread, and whether an open task tracks the message or the thread.
std::vector<assist::CommitmentFact> commitment_facts(
    const std::vector<AssistSuggestion>& suggestions, const CommitmentSources& sources,
    const std::vector<Thread>& threads, const std::vector<std::string>& tracked_threads) {
    // Tests the ids and not the messages, so a commitment whose message is missing still gets a
    // fact.
    if (sources.ids.empty()) {
        // No commitment: the thread index below would be built for nothing.
        return {};
    }
    // The channel is part of the key because the same conversation id may occur in two channels.
    // The map holds pointers into the caller's vector, which is not changed while they are in use.
    std::map<std::pair<std::optional<std::string>, std::string>, const Thread*> thread_rows;
    for (const auto& thread : threads) {
        if (thread.external_id) {
            // Assignment replaces an earlier entry, so of two rows with the same key the one later
            // in the listing is kept.
            thread_rows[{thread.channel_id, *thread.external_id}] = &thread;
        }
    }

    std::vector<assist::CommitmentFact> facts;
    std::size_t next = 0;
    for (const auto& suggestion : suggestions) {
        if (suggestion.kind != "commitment") {
            continue;
        }
        // Advances once per commitment, which matches how commitment_sources filled the list. Both
        // loops must go over the same suggestions in the same order with the same test on the
        // kind.
        const auto& source = sources.ids[next++];
        assist::CommitmentFact fact;
        fact.id = suggestion.id;
        fact.kind = suggestion.kind;
        fact.source_key = suggestion.source_key;
        fact.title = suggestion.title;
        fact.detail = suggestion.detail;
        fact.status = suggestion.status;
        fact.created_at = suggestion.created_at;
        if (source) {
            if (const auto found = sources.messages.find(*source);
                found != sources.messages.end()) {
                const Message& message = found->second;
                // Set as soon as the message is found, whether or not a thread row exists for it;
                // the thread id below needs both.
                fact.conversation_id =
                    assist::conversation_id_of(message.id, message.key, message.thread_id);
                fact.channel_id = message.channel_id;
                if (const auto thread = thread_rows.find({fact.channel_id, *fact.conversation_id});
                    thread != thread_rows.end()) {
                    fact.thread_id = thread->second->id;
                }
            }
            // A link to the message itself is enough. Otherwise the thread must be known and
            // appear in the sorted list, so a task linked to the conversation as a whole also
            // counts.
            fact.tracked =
                sources.tracked.contains(*source) ||
                (fact.thread_id && std::binary_search(tracked_threads.begin(),
                                                      tracked_threads.end(), *fact.thread_id));
        }
        facts.push_back(std::move(fact));
    }
    return facts;
}

// The learned rule proposals over the triage events of the last 90 days.
StorageResult<std::vector<automation::HabitSuggestion>> habit_candidates(
    const StorageHandle& storage, const std::vector<AutomationRule>& rules,
    const std::vector<automation::SenderStat>& stats, const AssistConfig& config, double now,
    std::int32_t utc_offset_seconds) {
    auto events = storage.recent_triage_events_for_bridge(now - automation::kHabitWindowSeconds);
    if (!events) {
        return std::unexpected(std::move(events.error()));
    }
    // Without events there is nothing to learn from, so the sets and thresholds below are not
    // built.
    if (events->empty()) {
        return std::vector<automation::HabitSuggestion>{};
    }
    std::unordered_set<std::string> covered;
    // Takes conditions of enabled rules, so a disabled rule does not hold back a proposal.
    // Addresses and domains share one set, in lower case, and a condition whose value is not a
    // string is skipped.
    for (const auto& condition : automation::enabled_rule_conditions(rules)) {
        if ((condition.field == automation::kFieldSenderEmail ||
             condition.field == automation::kFieldSenderDomain) &&
            condition.value.if_string() != nullptr) {
            covered.insert(corvanta_base::text::ascii_lower(*condition.value.if_string()));
        }
    }
    // The set of noisy senders is derived from the same statistics that are passed on to the
    // mining, with the minimum message count from the configuration.
    const auto noisy_set = automation::noisy_sender_emails(stats, config.noisy_sender_min_messages);
    const std::unordered_set<std::string> noisy(noisy_set.begin(), noisy_set.end());
    automation::HabitThresholds thresholds;
    thresholds.archive_unread_min_events = config.habit_archive_unread_min_events;
    thresholds.trash_on_sight_min_events = config.habit_trash_on_sight_min_events;
    thresholds.archive_domain_min_events = config.habit_archive_domain_min_events;
    thresholds.archive_domain_min_senders = config.habit_archive_domain_min_senders;
    thresholds.snooze_weekend_min_events = config.habit_snooze_weekend_min_events;
    // A share between 0 and 1, fixed here, while the other thresholds come from the configuration.
    // At 0.8, eight of ten is the proportion it stands for.
    thresholds.weekend_share = 0.8;
    thresholds.mark_read_min_events = config.habit_mark_read_min_events;
    return automation::mine_habits(*events, stats, covered, noisy, utc_offset_seconds, thresholds,
                                   now);
}

// Every cached connection suggestion, whatever its status, best first.
StorageResult<std::vector<ConnectSuggestionInput>> connect_suggestions(
    const StorageHandle& storage) {
    // Each row is moved field by field into the input type of the card rules, which keeps the
    // store's row type out of them. Status and snooze time go along, so the rules can decide what
    // to show.
    auto rows =
        lift(store::ConnectSuggestionRepository(HandleFactory::impl(storage).database).list_all());
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    std::vector<ConnectSuggestionInput> inputs;
    inputs.reserve(rows->size());
    for (auto& row : *rows) {
        ConnectSuggestionInput input;
        input.source_slug = std::move(row.source_slug);
        input.source_name = std::move(row.source_name);
        input.score = row.score;
        input.match_count = row.match_count;
        input.last_seen_at = row.last_seen_at;
        input.status = std::move(row.status);
        input.snooze_until = row.snooze_until;
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// The progress of the first open task linked to the thread, in link order.
StorageResult<std::optional<assist::AssistProgress>> tracked_progress(
    const StorageHandle& storage, const std::vector<Activity>& activities,
    const std::string& thread_id) {
    ActivityResourceFilter filter;
    filter.resource_type = "thread";
    // Narrows the query to this one thread, unlike tracked_thread_ids, which reads the links of
    // all.
    filter.resource_id = thread_id;
    auto resources = storage.list_activity_resources(filter);
    if (!resources) {
        return std::unexpected(std::move(resources.error()));
    }
    const auto open_tasks = open_task_ids(activities);
    for (const auto& resource : *resources) {
        if (!open_tasks.contains(resource.activity_id)) {
            continue;
        }
        // The result is used without a check against end(): open_tasks is drawn from the same
        // activities, so an id found in it is also found here. Passing two different lists would
        // break that.
        const auto task =
            std::find_if(activities.begin(), activities.end(),
                         [&](const Activity& a) { return a.id == resource.activity_id; });
        ActivityItemFilter items_filter;
        items_filter.activity_id = task->id;
        auto items = storage.list_activity_items(items_filter);
        if (!items) {
            return std::unexpected(std::move(items.error()));
        }
        assist::AssistProgress progress;
        progress.activity_id = task->id;
        progress.activity_title = task->title;
        progress.status = task->status;
        // For a task with five items of which two are completed this gives 2 of 5; a task without
        // items gives 0 of 0, so a reader must not divide by the total unchecked.
        progress.items_total = static_cast<std::uint32_t>(items->size());
        progress.items_done = static_cast<std::uint32_t>(
            std::count_if(items->begin(), items->end(),
                          [](const ActivityItem& item) { return item.is_completed; }));
        // Ends the search at the first open task, so further tasks linked to the same thread are
        // not reported.
        return progress;
    }
    // An empty optional is a success: the thread has no open task. Storage failures are returned
    // as errors above.
    return std::optional<assist::AssistProgress>{};
}

// Attaches to each meeting-preparation card the open tasks of its attendees' threads, at most
// three, each task once, in attendee order.
StorageResult<> attach_prep_progress(const StorageHandle& storage,
                                     const std::vector<Activity>& activities,
                                     std::vector<AssistCard>& cards) {
    for (auto& card : cards) {
        for (const auto& attendee : card.prep_attendees) {
            // Tested before the reads, so a card that is full costs no more queries for its
            // remaining attendees.
            if (!attendee.thread_id || card.prep_tracked.size() >= kMaxPrepTracked) {
                continue;
            }
            auto progress = tracked_progress(storage, activities, *attendee.thread_id);
            if (!progress) {
                return std::unexpected(std::move(progress.error()));
            }
            // Two attendees' threads may belong to one task. If the attendees lead in turn to
            // tasks A, A, B, C and D, the card gets A, B and C: the repeat takes no place and D
            // comes after the limit.
            if (*progress && std::none_of(card.prep_tracked.begin(), card.prep_tracked.end(),
                                          [&](const assist::AssistProgress& p) {
                                              return p.activity_id == (*progress)->activity_id;
                                          })) {
                card.prep_tracked.push_back(std::move(**progress));
            }
        }
    }
    return {};
}

}  // namespace

StorageResult<std::vector<AssistCard>> assist_cards_at(
    const StorageHandle& storage, const std::vector<std::string>& dismissed_keys,
    const AssistConfig& config, double now, std::int32_t utc_offset_seconds) {
    const auto& database = HandleFactory::impl(storage).database;

    // One listing of activities serves every step below, so they agree on which tasks are open.
    auto activities = storage.list_activities(ActivityFilter{});
    if (!activities) {
        return std::unexpected(std::move(activities.error()));
    }
    if (auto rebuilt = rebuild_thread_rows_once(storage); !rebuilt) {
        return std::unexpected(std::move(rebuilt.error()));
    }
    auto own = lift(automation::self_addresses(database));
    if (!own) {
        return std::unexpected(std::move(own.error()));
    }
    std::vector<store::RecentEmailRow> recent;
    // Reply states are worked out against the user's own addresses. With none known, the mail read
    // is skipped and no reply state is produced, while the rest of the deck is still built.
    if (!own->empty()) {
        // The limit is given in days and the database wants seconds: 14 days, for example, reach
        // back 1,209,600 seconds from now.
        const double since = now - static_cast<double>(config.reply_max_age_days) * kDay;
        auto rows = lift(store::recent_email_rows(*database, since));
        if (!rows) {
            return std::unexpected(std::move(rows.error()));
        }
        recent = std::move(*rows);
    }
    auto suggestions = storage.list_assist_suggestions("open");
    if (!suggestions) {
        return std::unexpected(std::move(suggestions.error()));
    }
    // Has to come before the thread read, because the conversations of these messages tell it
    // which rows to fetch.
    auto sources = commitment_sources(storage, *suggestions, *activities);
    if (!sources) {
        return std::unexpected(std::move(sources.error()));
    }
    std::vector<std::string> conversation_ids = sources->conversations();
    for (const auto& row : recent) {
        // Uses the same derivation of the conversation id as the commitments do, so both kinds of
        // lookup match the fetched rows in the same way.
        conversation_ids.push_back(assist::conversation_id_of(row.id, row.key, row.thread_id));
    }
    auto threads = deck_threads(storage, config, now, std::move(conversation_ids));
    if (!threads) {
        return std::unexpected(std::move(threads.error()));
    }
    std::vector<assist::ConversationReplyState> conversations;
    if (!own->empty()) {
        // Must run before the addresses are moved into the facts below.
        conversations = assist::conversation_reply_states(recent, *threads, *own);
    }

    assist::AssistFacts facts;
    facts.self_addresses = std::move(*own);
    facts.utc_offset_seconds = utc_offset_seconds;
    // From here on the suggestions live in the facts. The move keeps their order, which the ids
    // collected in sources rely on.
    facts.behavior_suggestions = std::move(*suggestions);
    auto tracked = tracked_thread_ids(storage, *activities);
    if (!tracked) {
        return std::unexpected(std::move(tracked.error()));
    }
    facts.tracked_thread_ids = std::move(*tracked);
    auto contacts = storage.list_contacts(ContactFilter{});
    if (!contacts) {
        return std::unexpected(std::move(contacts.error()));
    }
    facts.contacts = std::move(*contacts);
    // Goes through the handle's cache with the addresses already in the facts, so those have to be
    // filled in first.
    auto stats =
        HandleFactory::impl(storage).sender_stats_cache.get(database, facts.self_addresses, now);
    if (!stats) {
        return std::unexpected(from_automation(stats.error()));
    }
    facts.sender_stats = std::move(*stats);
    auto rules = storage.list_automation_rules();
    if (!rules) {
        return std::unexpected(std::move(rules.error()));
    }
    facts.covered_senders = covered_senders(*rules);
    // Needs the sorted thread ids and the suggestions from the facts, and the thread rows fetched
    // for these very conversations.
    facts.commitments =
        commitment_facts(facts.behavior_suggestions, *sources, *threads, facts.tracked_thread_ids);
    auto habits =
        habit_candidates(storage, *rules, facts.sender_stats, config, now, utc_offset_seconds);
    if (!habits) {
        return std::unexpected(std::move(habits.error()));
    }
    facts.habit_candidates = std::move(*habits);
    auto suggestions_cached = connect_suggestions(storage);
    if (!suggestions_cached) {
        return std::unexpected(std::move(suggestions_cached.error()));
    }
    facts.connect_suggestions = std::move(*suggestions_cached);
    // Comes after the habit mining because the review is told whether there are any proposals.
    auto review = weekly_review_card_window(storage, *activities, utc_offset_seconds,
                                            !facts.habit_candidates.empty(), now);
    if (!review) {
        return std::unexpected(std::move(review.error()));
    }
    facts.review_window = std::move(*review);

    auto cards = assist::build_assist_deck(*activities, *threads, conversations, facts,
                                           dismissed_keys, now, config);
    // Done after the deck is built, so links and items are read just for attendees of cards that
    // are in it.
    if (auto attached = attach_prep_progress(storage, *activities, cards); !attached) {
        return std::unexpected(std::move(attached.error()));
    }
    return cards;
}

StorageResult<std::vector<AssistCard>> assist_cards(const StorageHandle& storage,
                                                    const std::vector<std::string>& dismissed_keys,
                                                    const AssistConfig& config) {
    // One whole-second time is used for both the cards and the zone offset, so the two cannot fall
    // on different sides of a clock change.
    const double now = std::floor(corvanta_base::clock::now_seconds());
    return assist_cards_at(storage, dismissed_keys, config, now, local_utc_offset(now));
}

}  // namespace corvanta_core::api
