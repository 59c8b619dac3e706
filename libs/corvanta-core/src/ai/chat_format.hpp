#pragma once

// Chat templates of the on-device language models: one flat prompt string from a system prompt
// and either one user message or a whole chat history, in one of three template families.
// Text that came from users, mail or retrieved sources cannot forge the template's control
// markers: they are replaced before the text is placed. Pure text work.
//
// The Llama3 and MistralInst prompts begin with the begin-of-sequence marker as text, and
// encoding with special tokens adds the tokenizer's own one in front: the doubled marker is
// kept on purpose, as prompt token counts (and the prompt cap) are measured on it.

#include "ai/llm_error.hpp"
#include "corvanta/llm_records.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::ai {

enum class ChatFormat {
    ChatMl,
    Llama3,
    MistralInst,
};

// "ChatMl", "Llama3" or "MistralInst".
[[nodiscard]] std::string_view chat_format_name(ChatFormat format) noexcept;

// The texts of the format's stop tokens, in order of preference.
[[nodiscard]] std::span<const std::string_view> stop_token_texts(ChatFormat format) noexcept;

// The format of a catalogue format name, trimmed of Unicode white space and matched
// lower-cased: "chatml", "qwen", "smollm2"; "llama3", "llama-3", "llama"; "mistral",
// "mistral-inst", "mistralinst". Any other name gives none.
[[nodiscard]] std::optional<ChatFormat> parse_chat_format(std::string_view name);

// What replaces a control marker in placed text.
inline constexpr std::string_view kEscapedControlToken = "[escaped-control-token]";

// Replaces every control marker of the three families ("<|im_start|>", "<|im_end|>",
// "<|begin_of_text|>", "<|start_header_id|>", "<|end_header_id|>", "<|eot_id|>",
// "<|end_of_text|>", "[INST]", "[/INST]", "<s>", "</s>", in this order) with
// kEscapedControlToken. "<|endoftext|>" is left as it is.
[[nodiscard]] std::string escape_control_tokens(std::string_view text);

// The control markers the format's template writes itself ("<|im_start|>" and "<|im_end|>" for
// ChatMl; "<|begin_of_text|>", "<|start_header_id|>", "<|end_header_id|>" and "<|eot_id|>" for
// Llama3; "<s>", "[INST]", "[/INST]" and "</s>" for MistralInst).
[[nodiscard]] std::span<const std::string_view> template_markers(ChatFormat format) noexcept;

// Replaces every occurrence of each of `texts` in `prompt` with kEscapedControlToken, in the
// order given (callers give the longer texts first). For the special tokens of a model's vocabulary
// that the template never writes
// ("<|endoftext|>", a code model's "<repo_name>" and the like): in a rendered prompt, where
// placed text has had the template's own markers escaped already, no text from outside can then
// become a special token.
[[nodiscard]] std::string escape_texts(std::string_view prompt, std::span<const std::string> texts);

// The prompt of one user message. The system prompt and the user text are trimmed of Unicode
// white space and escaped; a system prompt empty after trimming is left out.
[[nodiscard]] std::string render_single_turn(ChatFormat format, std::string_view system_prompt,
                                             std::string_view user_prompt);

// The prompt of a whole history: turns alternate "user", "assistant", ... (roles trimmed,
// compared case-sensitively) and end with a "user" turn. Contents are trimmed and escaped as
// in render_single_turn. Fails, rendering nothing, with "chat history must contain a user
// turn", "invalid chat role at turn <i>: expected <role>" or "chat history must end with a
// user turn".
[[nodiscard]] LlmResult<std::string> render_chat(ChatFormat format, std::string_view system_prompt,
                                                 std::span<const ChatTurn> history);

// Every occurrence of `from` in `text` replaced by `to` (an empty `from` replaces nothing).
[[nodiscard]] std::string replace_all(std::string_view text, std::string_view from,
                                      std::string_view to);

}  // namespace corvanta_core::ai
