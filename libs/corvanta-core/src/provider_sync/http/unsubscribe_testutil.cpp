/*
 * Builds an unsubscribe sender whose target rules permit loopback http, setting that flag on
 * otherwise default rules and taking over the given resolver.
 */
#include "provider_sync/http/unsubscribe_testutil.hpp"

#include <utility>

namespace corvanta_core::provider_http {

UnsubscribeTargetRules UnsubscribeTestAccess::loopback_allowed() {
    UnsubscribeTargetRules rules;
    rules.allow_loopback_http_ = true;
    return rules;
}

UnsubscribeSender loopback_unsubscribe_sender(Resolver resolver) {
    return UnsubscribeSender(std::move(resolver), UnsubscribeTestAccess::loopback_allowed());
}

}  // namespace corvanta_core::provider_http
