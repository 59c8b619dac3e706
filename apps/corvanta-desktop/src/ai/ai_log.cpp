/*
 * Defines the `corvanta.ai` logging category used for the AI messages.
 */
#include "ai/ai_log.hpp"

Q_LOGGING_CATEGORY(lcAi, "corvanta.ai")
