#pragma once

// The inline reply panel's streamed drafts over the application's AI service.

#include "ai/ai_service.hpp"
#include "compose/inline/inline_reply_controller.hpp"

namespace corvanta::desktop {

// Each call runs one `AIService::streamDraftReply` with a new cancellation; the service must
// outlive every run.
DraftReplyStreamer draftReplyStreamerOf(AIService& ai);

// The tier of the model the service writes drafts with (the one chosen for the "best" mode
// among those downloaded); small without one.
DraftModelTier draftModelTierFor(const AIService& ai);

}  // namespace corvanta::desktop
