/*
 * Exposes envelope encryption, decryption and master key generation under public types. Each
 * function calls its crypto counterpart and passes the outcome through to_public, which moves the
 * bytes out on success and rebuilds the error on failure.
 */
#include "corvanta/envelope.hpp"

#include "crypto/envelope.hpp"

#include <utility>

namespace corvanta_core {

namespace {

// There is no default label, so compilers that warn about unhandled enumerators can point out a
// new kind. Until it gets a case, it would be reported as NonceGenerationFailed.
CoreEnvelopeErrorKind public_kind(crypto::EnvelopeErrorKind kind) {
    switch (kind) {
        case crypto::EnvelopeErrorKind::InvalidKeyLength:
            return CoreEnvelopeErrorKind::InvalidKeyLength;
        case crypto::EnvelopeErrorKind::CiphertextTooShort:
            return CoreEnvelopeErrorKind::CiphertextTooShort;
        case crypto::EnvelopeErrorKind::DecryptionFailed:
            return CoreEnvelopeErrorKind::DecryptionFailed;
        case crypto::EnvelopeErrorKind::NonceGenerationFailed:
            break;
    }
    return CoreEnvelopeErrorKind::NonceGenerationFailed;
}

EnvelopeResult<std::vector<std::uint8_t>> to_public(
    std::expected<crypto::Bytes, crypto::CoreEnvelopeError>&& result) {
    if (!result) {
        auto& error = result.error();
        // The inner braces fill the kind and message and leave the third member empty; length and
        // os_error are then set by name.
        CoreEnvelopeError out{{public_kind(error.kind), std::move(error.message), {}}};
        out.length = error.length;
        out.os_error = std::move(error.os_error);
        return std::unexpected(std::move(out));
    }
    return std::move(*result);
}

}  // namespace

EnvelopeResult<std::vector<std::uint8_t>> encrypt_envelope(
    std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext) {
    return to_public(crypto::exported::encrypt_envelope(key, plaintext));
}

EnvelopeResult<std::vector<std::uint8_t>> decrypt_envelope(std::span<const std::uint8_t> key,
                                                           std::span<const std::uint8_t> combined) {
    return to_public(crypto::exported::decrypt_envelope(key, combined));
}

EnvelopeResult<std::vector<std::uint8_t>> generate_master_key() {
    return to_public(crypto::exported::generate_master_key());
}

}  // namespace corvanta_core
