/*
 * Turns reply states and threads into three kinds of cards: replies the user owes, replies the
 * user is waiting for, and unread threads. Each rule derives a time window from now and the
 * config, gathers the entries inside it as pointers, has keep_first_in_order sort and cut them,
 * then fills one card per survivor. The windows are strict at the old end and inclusive at the
 * recent end. The two reply rules share their selection and common card fields, while
 * catch_up_cards reads threads and puts the newest first.
 */
#include "assist/cards_rules.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <functional>

namespace corvanta_core::assist {

namespace {

constexpr double kCardsConversationDay = 86'400;
constexpr double kCardsConversationHour = 3'600;

// Trimming serves only the emptiness test; a subject with any visible text is returned as it
// stands, outer whitespace included.
std::string subject_or_placeholder(const std::string& subject) {
    if (corvanta_base::text::trim_unicode_whitespace(subject).empty()) {
        return "(no subject)";
    }
    return subject;
}

// A conversation without a channel still needs a channel part in its key, so the key reads like
// "awaitreply:unscoped:conv-2:" followed by the time.
std::string scope_of(const std::optional<std::string>& channel_id) {
    return channel_id ? *channel_id : std::string("unscoped");
}

// Orders `picked` (pointers into one array, in array order) as a stable sort by `before` would,
// and keeps the first `limit`; only those are put in order when the list is longer.
template <class T, class Before>
void keep_first_in_order(std::vector<const T*>& picked, std::size_t limit, Before before) {
    // This branch also takes an empty list. Past it, limit is below the size, which keeps begin()
    // + limit inside the range.
    if (limit >= picked.size()) {
        std::stable_sort(picked.begin(), picked.end(), before);
        return;
    }
    // Among equal keys the earlier element goes first, as the stable sort keeps them.
    std::partial_sort(picked.begin(), picked.begin() + static_cast<std::ptrdiff_t>(limit),
                      picked.end(), [&](const T* a, const T* b) {
                          // partial_sort promises nothing about equal keys, so ties fall back to
                          // the address, which rises with the index because the pointers lead into
                          // one array. If elements 0 and 2 share the first key and limit is 1,
                          // element 0 is kept. std::less gives pointers a total order.
                          return before(a, b) || (!before(b, a) && std::less<>{}(a, b));
                      });
    picked.resize(limit);
}

// The first `limit` states that pass `eligible`, oldest `last_at` first (stable).
std::vector<const ConversationReplyState*> select_oldest_first(
    std::span<const ConversationReplyState> states,
    const std::function<bool(const ConversationReplyState&)>& eligible, std::size_t limit) {
    // The pointers lead into the caller's span, so the result is valid only while that storage
    // lives and stays in place.
    std::vector<const ConversationReplyState*> picked;
    for (const auto& state : states) {
        if (eligible(state)) {
            picked.push_back(&state);
        }
    }
    keep_first_in_order(picked, limit,
                        [](const auto* a, const auto* b) { return a->last_at < b->last_at; });
    return picked;
}

// Fills what both reply rules have in common; kind, key, detail and why are left for the caller to
// set.
AssistCard conversation_card(const ConversationReplyState& state) {
    AssistCard card;
    card.title = subject_or_placeholder(state.subject);
    card.thread_id = state.thread_id;
    card.conversation_id = state.conversation_id;
    card.channel_id = state.channel_id;
    card.preview = card_preview(state.preview);
    card.occurred_at = state.last_at;
    return card;
}

}  // namespace

std::vector<AssistCard> awaiting_reply_cards(std::span<const ConversationReplyState> states,
                                             double now, const AssistConfig& config,
                                             std::size_t limit) {
    // With a maximum of 14 days and a minimum of 24 hours, a message one second short of 14 days
    // old gives a card, one exactly 14 days old does not, and one exactly 24 hours old does.
    const double oldest =
        now - static_cast<double>(config.reply_max_age_days) * kCardsConversationDay;
    const double newest =
        now - static_cast<double>(config.reply_min_age_hours) * kCardsConversationHour;
    const auto picked = select_oldest_first(
        states,
        [&](const ConversationReplyState& state) {
            // earlier_from_me keeps out conversations the user never wrote in. last_from_me must
            // be false here and true in waiting_on_them_cards, so a single state never yields both
            // kinds of card.
            return !state.last_from_me && state.earlier_from_me && oldest < state.last_at &&
                   state.last_at <= newest;
        },
        limit);
    std::vector<AssistCard> cards;
    cards.reserve(picked.size());
    for (const auto* state : picked) {
        AssistCard card = conversation_card(*state);
        card.kind = "awaiting_reply";
        // The time of the last message is part of the key, so the key identifies this wait and not
        // the conversation as a whole.
        card.key = "awaitreply:" + scope_of(state->channel_id) + ":" + state->conversation_id +
                   ":" + key_seconds(state->last_at);
        card.detail = state->counterpart_name.value_or("They") +
                      " is waiting on your reply — unanswered " +
                      reply_age_phrase(now, state->last_at) + ".";
        card.why =
            "They sent the last message in a conversation you've replied to before, and it's "
            "gone unanswered.";
        cards.push_back(std::move(card));
    }
    return cards;
}

std::vector<AssistCard> waiting_on_them_cards(std::span<const ConversationReplyState> states,
                                              double now, const AssistConfig& config,
                                              std::size_t limit) {
    const double oldest =
        now - static_cast<double>(config.reply_max_age_days) * kCardsConversationDay;
    const double newest =
        now - static_cast<double>(config.nudge_min_age_days) * kCardsConversationDay;
    const auto picked = select_oldest_first(
        states,
        [&](const ConversationReplyState& state) {
            // earlier_from_me plays no part here: a lone first message without an answer qualifies
            // just as a long exchange does.
            return state.last_from_me && oldest < state.last_at && state.last_at <= newest;
        },
        limit);
    std::vector<AssistCard> cards;
    cards.reserve(picked.size());
    for (const auto* state : picked) {
        AssistCard card = conversation_card(*state);
        card.kind = "waiting_on_them";
        card.key = "waitingon:" + scope_of(state->channel_id) + ":" + state->conversation_id + ":" +
                   key_seconds(state->last_at);
        card.detail =
            "No reply since you wrote " + reply_age_phrase(now, state->last_at) + " — nudge them?";
        card.why = "You sent the last message in this conversation and haven't heard back.";
        cards.push_back(std::move(card));
    }
    return cards;
}

CatchUpWindow catch_up_window(double now, const AssistConfig& config) {
    return {
        .oldest = now - static_cast<double>(config.catch_up_max_age_days) * kCardsConversationDay,
        .newest =
            now - static_cast<double>(config.catch_up_min_age_hours) * kCardsConversationHour};
}

std::vector<AssistCard> catch_up_cards(std::span<const Thread> threads, double now,
                                       const AssistConfig& config, std::size_t limit) {
    // The names bind by position, so this relies on CatchUpWindow declaring oldest before newest.
    // With the two swapped, the test below would describe an empty window.
    const auto [oldest, newest] = catch_up_window(now, config);
    std::vector<const Thread*> picked;
    for (const auto& thread : threads) {
        if (thread.status == "active" && !thread.is_all_read && oldest < thread.latest_message_at &&
            thread.latest_message_at <= newest) {
            picked.push_back(&thread);
        }
    }
    keep_first_in_order(picked, limit, [](const Thread* a, const Thread* b) {
        // The order is the reverse of the reply rules, so a small limit drops the oldest unread
        // threads and not the newest.
        return a->latest_message_at > b->latest_message_at;
    });
    std::vector<AssistCard> cards;
    cards.reserve(picked.size());
    for (const auto* thread : picked) {
        AssistCard card;
        card.kind = "catch_up";
        card.key = "catchup:" + thread->id + ":" + key_seconds(thread->latest_message_at);
        card.title = "Catch up on “" + subject_or_placeholder(thread->subject) + "”";
        card.detail = "Unread " + reply_age_phrase(now, thread->latest_message_at) + ".";
        card.why = "This conversation has been sitting unread in your inbox for more than a day.";
        card.thread_id = thread->id;
        // A thread without an external id falls back to its own id, so conversation_id is set
        // either way.
        card.conversation_id = thread->external_id ? *thread->external_id : thread->id;
        card.channel_id = thread->channel_id;
        card.preview = card_preview(thread->preview);
        card.occurred_at = thread->latest_message_at;
        cards.push_back(std::move(card));
    }
    return cards;
}

}  // namespace corvanta_core::assist
