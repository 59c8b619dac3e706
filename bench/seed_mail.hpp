#pragma once

// Message bodies of realistic size for the benchmarks' accounts: the development cloud's grown
// demo mailbox (demo_seed.hpp: a text and an HTML part each, the text's length log-normal with a
// median of about 900 characters), made from its fixed seed, so every run stores the same
// bodies. Each body is the stored `data` column the mail capability's mapping makes of a
// message's payload ({"html": ..., "text": ...}).

#include "base/json.hpp"
#include "demo/demo_seed.hpp"
#include "transform/transform.hpp"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_bench {

// The first start the seed is dated from (fixed, so the bodies never change with the clock).
inline constexpr std::int64_t kSeedStartMs = 1'790'000'000'000;
inline constexpr const char* kSeedAccount = "bench@corvanta.test";

// `count` bodies, oldest message first; below the seed's own size its bodies repeat.
inline std::vector<std::string> seeded_bodies(std::size_t count) {
    namespace demo = corvanta_cloud_dev::demo;
    demo::SeedData seed = demo::make_seed(kSeedStartMs, kSeedAccount, 1, count);
    std::vector<std::string> bodies;
    bodies.reserve(seed.messages.size());
    for (corvanta_base::json::Value& message : seed.messages) {
        const corvanta_base::json::Value* payload = message.if_object()->find("payload");
        if (payload == nullptr) {
            throw std::runtime_error("a seeded message has no payload");
        }
        auto data = corvanta_core::transform::apply("parse_gmail_body", {}, *payload);
        if (!data) {
            throw std::runtime_error("a seeded message's body does not read");
        }
        auto text = corvanta_base::json::write_sorted(*data);
        if (!text) {
            throw std::runtime_error("a seeded message's body does not write");
        }
        bodies.push_back(std::move(*text));
        message = corvanta_base::json::Value();
    }
    if (bodies.size() >= count) {
        bodies.resize(count);
        return bodies;
    }
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(bodies[i % bodies.size()]);
    }
    return out;
}

}  // namespace corvanta_bench
