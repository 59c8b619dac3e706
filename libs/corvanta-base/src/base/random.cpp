#include "base/random.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace corvanta_base::random {

namespace {

// OpenSSL is set up before main, without its clean-up at exit: that clean-up runs from `atexit`
// and would free the library's state while threads that static destructors join later (the
// runtime's executors) may still use it; whatever such a thread then allocated was leaked or
// touched freed memory. The state now lives until the process ends. Only the first set-up call
// decides this, hence before main.
[[gnu::constructor]] void set_up_openssl_without_exit_cleanup() {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

RandomError unavailable() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    std::string message = "random source unavailable: RAND_bytes failed";
    if (code != 0) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        message += " (";
        message += buf;
        message += ")";
    }
    return RandomError{RandomError::Kind::Unavailable, std::move(message)};
}

}  // namespace

std::expected<void, RandomError> fill_random(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        auto chunk = std::min<std::size_t>(out.size(), INT_MAX);
        if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) {
            return std::unexpected(unavailable());
        }
        out = out.subspan(chunk);
    }
    return {};
}

std::expected<std::vector<std::uint8_t>, RandomError> random_bytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    if (auto filled = fill_random(bytes); !filled) {
        return std::unexpected(std::move(filled.error()));
    }
    return bytes;
}

}  // namespace corvanta_base::random
