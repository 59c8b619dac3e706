// Reads arbitrary bytes as every response body the cloud client decodes: list envelopes of
// sources, prompts and connections, wrapped-key lists and wrapped keys, discovery answers
// and webhook registration answers. Nothing may crash; a
// body either decodes or gives a Decode error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cloud/request.hpp"
#include "cloud/wire_records.hpp"

namespace {

void expect_decode_error(const corvanta_core::ApiError& error) {
    if (error.kind != corvanta_core::ApiErrorKind::Decode) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace cloud = corvanta_core::cloud;
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    if (auto keys = cloud::decode_wrapped_key_list(body); !keys) {
        expect_decode_error(keys.error());
    }
    if (auto key = cloud::decode_wrapped_key(body); !key) {
        expect_decode_error(key.error());
    }
    if (auto channels = cloud::decode_discover_response(body); !channels) {
        expect_decode_error(channels.error());
    }
    if (auto ack = cloud::decode_webhook_ack(body); !ack) {
        expect_decode_error(ack.error());
    }
    auto parsed = cloud::parse_body(body);
    if (!parsed) {
        expect_decode_error(parsed.error());
        return 0;
    }
    auto items = cloud::list_items(*parsed);
    if (!items) {
        expect_decode_error(items.error());
        return 0;
    }
    if (auto sources = cloud::decode_sources(*items); !sources) {
        expect_decode_error(sources.error());
    }
    if (auto prompts = cloud::decode_prompts(*items); !prompts) {
        expect_decode_error(prompts.error());
    }
    if (auto connections = cloud::decode_connections(*items); !connections) {
        expect_decode_error(connections.error());
    }
    return 0;
}
