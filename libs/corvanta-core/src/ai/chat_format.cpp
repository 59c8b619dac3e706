/*
 * Builds flat prompt strings by passing each outside text through prepare and then writing the
 * markers of the chosen template around it. Both renderers lean on that order: markers are
 * appended as plain text after escaping, so escaping a finished prompt would destroy the
 * template's own ones. render_chat also checks the order of the turns before it writes anything.
 * The marker and stop tables are constants, the functions keep no state between calls, and each
 * switch on the format has to be extended when a format is added.
 */
#include "ai/chat_format.hpp"

#include "base/text.hpp"

#include <array>
#include <cstddef>

namespace corvanta_core::ai {

namespace {

namespace text = corvanta_base::text;

// "<|endoftext|>" ends generation here but is missing from kControlMarkers, so
// escape_control_tokens leaves it in placed text. escape_texts is the function that can take it
// out of a rendered prompt.
constexpr std::array<std::string_view, 2> kChatMlStops{"<|im_end|>", "<|endoftext|>"};
constexpr std::array<std::string_view, 2> kLlama3Stops{"<|eot_id|>", "<|end_of_text|>"};
constexpr std::array<std::string_view, 1> kMistralStops{"</s>"};

// One list serves the three formats, so text is escaped the same way whichever template it goes
// into. The replacement text neither contains a marker nor can complete one with its neighbours,
// so a later pass never has to revisit an earlier one. A new marker must keep that property.
constexpr std::array<std::string_view, 11> kControlMarkers{
    "<|im_start|>",
    "<|im_end|>",
    "<|begin_of_text|>",
    "<|start_header_id|>",
    "<|end_header_id|>",
    "<|eot_id|>",
    "<|end_of_text|>",
    "[INST]",
    "[/INST]",
    "<s>",
    "</s>",
};

constexpr std::array<std::string_view, 2> kChatMlMarkers{"<|im_start|>", "<|im_end|>"};
// "<|end_of_text|>" is a stop text and an escaped marker for this family, but the template never
// writes it, so it is not listed here.
constexpr std::array<std::string_view, 4> kLlama3Markers{"<|begin_of_text|>", "<|start_header_id|>",
                                                         "<|end_header_id|>", "<|eot_id|>"};
constexpr std::array<std::string_view, 4> kMistralMarkers{"<s>", "[INST]", "[/INST]", "</s>"};

// Trimmed and escaped: the form of every piece of outside text placed into a prompt.
std::string prepare(std::string_view piece) {
    return escape_control_tokens(text::trim_unicode_whitespace(piece));
}

// Expects text that has already been through prepare, as it writes `system` unchanged. Empty text
// adds no block at all, not even an empty pair of markers.
void append_system_block(std::string& out, ChatFormat format, std::string_view system) {
    if (system.empty()) {
        return;
    }
    switch (format) {
        case ChatFormat::ChatMl:
            out.append("<|im_start|>system\n").append(system).append("<|im_end|>\n");
            break;
        case ChatFormat::Llama3:
            out.append("<|start_header_id|>system<|end_header_id|>\n\n")
                .append(system)
                .append("<|eot_id|>");
            break;
        case ChatFormat::MistralInst:
            break;  // folded into the first user turn
    }
}

}  // namespace

std::string_view chat_format_name(ChatFormat format) noexcept {
    switch (format) {
        case ChatFormat::ChatMl:
            return "ChatMl";
        case ChatFormat::Llama3:
            return "Llama3";
        case ChatFormat::MistralInst:
            return "MistralInst";
    }
    // Reached when the value is none of the enumerators, for example after a cast from an integer.
    // The other lookups fall back to ChatMl in the same way.
    return "ChatMl";
}

std::span<const std::string_view> stop_token_texts(ChatFormat format) noexcept {
    switch (format) {
        case ChatFormat::ChatMl:
            // The span points into a constant with static storage, so callers may keep it without
            // copying the texts.
            return kChatMlStops;
        case ChatFormat::Llama3:
            return kLlama3Stops;
        case ChatFormat::MistralInst:
            return kMistralStops;
    }
    return kChatMlStops;
}

std::optional<ChatFormat> parse_chat_format(std::string_view name) {
    const std::string key = text::to_lower(text::trim_unicode_whitespace(name));
    // The whole key must match, without prefixes or partial names: "llama2" is not taken for
    // "llama", and white space inside a name is not removed.
    if (key == "chatml" || key == "qwen" || key == "smollm2") {
        return ChatFormat::ChatMl;
    }
    if (key == "llama3" || key == "llama-3" || key == "llama") {
        return ChatFormat::Llama3;
    }
    if (key == "mistral" || key == "mistral-inst" || key == "mistralinst") {
        return ChatFormat::MistralInst;
    }
    return std::nullopt;
}

// Works in one pass from left to right, copying the stretch before each match and then `to`.
// Inserted text is not searched again, so a `to` that contains `from` cannot loop. For
// "a{{x}}b{{x}}" with "{{x}}" replaced by "1", the matches are at 1 and 7, `start` moves to 6 and
// then 12, and the result is "a1b1".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    // An empty `from` is found at every position and would leave `start` where it is, so the loop
    // below would never end.
    if (from.empty()) {
        out.assign(text);
        return out;
    }
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos;
         at = text.find(from, start)) {
        out.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    // Copies the rest after the last match. `start` is at most text.size(), so substr is valid and
    // gives an empty piece when the text ends with a match.
    out.append(text.substr(start));
    return out;
}

std::string escape_control_tokens(std::string_view text) {
    std::string out(text);
    for (const std::string_view marker : kControlMarkers) {
        if (out.find(marker) != std::string::npos) {
            // replace_all reads `out` through a view but builds a separate string, which is
            // assigned after the reading is done. Replacing in place would invalidate the view.
            out = replace_all(out, marker, kEscapedControlToken);
        }
    }
    return out;
}

std::span<const std::string_view> template_markers(ChatFormat format) noexcept {
    switch (format) {
        case ChatFormat::ChatMl:
            return kChatMlMarkers;
        case ChatFormat::Llama3:
            return kLlama3Markers;
        case ChatFormat::MistralInst:
            return kMistralMarkers;
    }
    return kChatMlMarkers;
}

// Each pass works on the result of the one before, which is why the order counts: with "ab" before
// "abc", the prompt "abc" keeps a stray "c", while the longer text first replaces it whole. The
// passes cover the entire prompt, template included, so a marker the template writes must not be
// among `texts`.
std::string escape_texts(std::string_view prompt, std::span<const std::string> texts) {
    std::string out(prompt);
    for (const std::string& t : texts) {
        if (!t.empty() && out.find(t) != std::string::npos) {
            out = replace_all(out, t, kEscapedControlToken);
        }
    }
    return out;
}

std::string render_single_turn(ChatFormat format, std::string_view system_prompt,
                               std::string_view user_prompt) {
    // Trimming comes before the emptiness checks below, so a system prompt of white space alone
    // counts as none.
    const std::string system = prepare(system_prompt);
    const std::string user = prepare(user_prompt);
    std::string out;
    switch (format) {
        case ChatFormat::ChatMl:
            append_system_block(out, format, system);
            // The prompt stops right after the opened assistant header, so that the model's next
            // tokens are the reply itself.
            out.append("<|im_start|>user\n")
                .append(user)
                .append("<|im_end|>\n<|im_start|>assistant\n");
            break;
        case ChatFormat::Llama3:
            out.append("<|begin_of_text|>");
            append_system_block(out, format, system);
            out.append("<|start_header_id|>user<|end_header_id|>\n\n")
                .append(user)
                .append("<|eot_id|><|start_header_id|>assistant<|end_header_id|>\n\n");
            break;
        case ChatFormat::MistralInst:
            out.append("<s>[INST] ");
            if (!system.empty()) {
                out.append(system).append("\n\n");
            }
            out.append(user).append(" [/INST]");
            break;
    }
    return out;
}

LlmResult<std::string> render_chat(ChatFormat format, std::string_view system_prompt,
                                   std::span<const ChatTurn> history) {
    if (history.empty()) {
        return std::unexpected(
            LlmError{{LlmErrorKind::Failed, "chat history must contain a user turn", {}}});
    }
    // The first wrong role ends the check, so the message names the lowest bad index. This runs
    // before the count check: two user turns in a row report turn 1, although their even count
    // would fail as well.
    for (std::size_t i = 0; i < history.size(); ++i) {
        const std::string_view expected = i % 2 == 0 ? "user" : "assistant";
        if (text::trim_unicode_whitespace(history[i].role) != expected) {
            return std::unexpected(LlmError{{LlmErrorKind::Failed,
                                             "invalid chat role at turn " + std::to_string(i) +
                                                 ": expected " + std::string(expected),
                                             {}}});
        }
    }
    // Alternation from "user" at turn 0 makes the last turn a user turn exactly when the count
    // is odd.
    if (history.size() % 2 == 0) {
        return std::unexpected(
            LlmError{{LlmErrorKind::Failed, "chat history must end with a user turn", {}}});
    }

    const std::string system = prepare(system_prompt);
    std::string out;
    switch (format) {
        case ChatFormat::ChatMl:
            append_system_block(out, format, system);
            for (const ChatTurn& turn : history) {
                out.append("<|im_start|>")
                    .append(text::trim_unicode_whitespace(turn.role))
                    .append("\n")
                    .append(prepare(turn.content))
                    .append("<|im_end|>\n");
            }
            out.append("<|im_start|>assistant\n");
            break;
        case ChatFormat::Llama3:
            out.append("<|begin_of_text|>");
            append_system_block(out, format, system);
            for (const ChatTurn& turn : history) {
                out.append("<|start_header_id|>")
                    .append(text::trim_unicode_whitespace(turn.role))
                    .append("<|end_header_id|>\n\n")
                    .append(prepare(turn.content))
                    .append("<|eot_id|>");
            }
            out.append("<|start_header_id|>assistant<|end_header_id|>\n\n");
            break;
        case ChatFormat::MistralInst: {
            // The begin marker is written once for the whole history, while "</s>" closes each
            // assistant turn.
            out.append("<s>");
            bool first_user = true;
            for (std::size_t i = 0; i < history.size(); ++i) {
                const std::string content = prepare(history[i].content);
                // This format has no role names in its markers. Odd turns are the assistant's,
                // which holds because the roles were checked above.
                if (i % 2 == 1) {
                    out.append(content).append("</s>");
                    continue;
                }
                out.append("[INST] ");
                // The system text goes inside the first [INST] block. `first_user` is cleared even
                // when there is no system text, so later user turns are plain.
                if (first_user && !system.empty()) {
                    out.append(system).append("\n\n");
                }
                first_user = false;
                out.append(content).append(" [/INST]");
            }
            break;
        }
    }
    return out;
}

}  // namespace corvanta_core::ai
