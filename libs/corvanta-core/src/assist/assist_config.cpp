/*
 * Takes every default from AssistConfig itself by value-initialising it here.
 */
#include "assist/assist_config.hpp"

namespace corvanta_core::assist {

AssistConfig default_assist_config() {
    return AssistConfig{};
}

}  // namespace corvanta_core::assist
