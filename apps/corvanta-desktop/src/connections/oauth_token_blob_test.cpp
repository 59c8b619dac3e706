/*
 * Checks that this program and the core can read each other's token blobs: blobs sealed here are
 * opened by corvanta_core::decode_token_blob, and envelopes sealed with the core's functions are
 * opened by openOAuthTokens. Both directions take their key from the same EncryptionService
 * member, so the derived "oauth" key is the same on either side. Where several inputs share one
 * check, a _data slot fills a table and the slot of the same name runs once per row. The remaining
 * tests pin the JSON text, the expiry boundary, calls without keys and the wording of errors.
 */
#include <QTest>
#include <cstdint>
#include <vector>

#include "connections/oauth_token_blob.hpp"
#include "corvanta/envelope.hpp"
#include "corvanta/oauth_tokens.hpp"
#include "corvanta/storage_handle.hpp"
#include "keys/encryption_service.hpp"

using namespace corvanta::desktop;

namespace {

// A fixed key, so runs are repeatable. Byte i is i * 7 + 1: 1, 8, 15 and so on up to 218 for i =
// 31, which still fits a byte, so all 32 bytes differ.
SecretBytes tokenBlobTestKey() {
    SecretBytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key.mutableBytes()[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return key;
}

// Needs a service that already holds a master key, because the derived key is dereferenced at
// once. The bytes are copied into a vector so that they outlive the local `key`.
std::vector<std::uint8_t> tokenBlobOauthKey(EncryptionService& encryption) {
    auto key = encryption.deriveKey(KeyPurpose::oauth);
    const auto bytes = key->bytes();
    return {bytes.begin(), bytes.end()};
}

// Seals `json` as the core's side would: its envelope, standard Base64.
QString tokenBlobSealedByCore(EncryptionService& encryption, const QByteArray& json) {
    const std::vector<std::uint8_t> key = tokenBlobOauthKey(encryption);
    // The core works on raw bytes, so the JSON's characters are viewed as uint8_t. The span copies
    // nothing and borrows from `json`, which lives through the call.
    auto sealed = corvanta_core::encrypt_envelope(
        key, std::span(reinterpret_cast<const std::uint8_t*>(json.constData()),
                       static_cast<std::size_t>(json.size())));
    // toBase64() without options gives the standard alphabet with "=" padding, the form
    // openOAuthTokens insists on. Base64 is plain ASCII, so fromLatin1 keeps it exactly.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(sealed->data()),
                                          static_cast<qsizetype>(sealed->size()))
                                   .toBase64());
}

}  // namespace

class OAuthTokenBlobTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls init() before each run of a test function, once per data row, so a run does
    // not depend on what an earlier one left in the service.
    void init() { encryption_.setMasterKey(tokenBlobTestKey()); }

    // The texts are compared byte for byte, because key order and left-out fields are part of the
    // shared format. coreOpensOurBlob uses the same rows, so a row added here is also tried
    // against the core.
    void writtenJson_data() {
        QTest::addColumn<OAuthTokens>("tokens");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("minimal") << OAuthTokens{"a", std::nullopt, "Bearer", std::nullopt,
                                                std::nullopt}
                                 << QByteArray("{\"accessToken\":\"a\",\"tokenType\":\"Bearer\"}");
        // The expiry 1700000000.75 must come out as 22:13:20Z: the fraction is cut off, where
        // rounding would give second 21. The quote inside the access token checks JSON escaping.
        QTest::newRow("full, whole seconds")
            << OAuthTokens{"a\"b", "r", "mac", Instant{1700000000.75}, "mail read"}
            << QByteArray(
                   "{\"accessToken\":\"a\\\"b\",\"refreshToken\":\"r\",\"tokenType\":\"mac\","
                   "\"expiresAt\":\"2023-11-14T22:13:20Z\",\"scope\":\"mail read\"}");
        // An expiry of 0 is a value and not an absent field. Code that tested the number instead
        // of the optional would drop "expiresAt" here.
        QTest::newRow("expires_at 0")
            << OAuthTokens{"a", std::nullopt, "Bearer", Instant{0.0}, std::nullopt}
            << QByteArray(
                   "{\"accessToken\":\"a\",\"tokenType\":\"Bearer\","
                   "\"expiresAt\":\"1970-01-01T00:00:00Z\"}");
    }
    void writtenJson() {
        QFETCH(OAuthTokens, tokens);
        QFETCH(QByteArray, json);
        QCOMPARE(encodeOAuthTokensJson(tokens), json);
    }

    // Our blob opened by the core gives the same tokens.
    void coreOpensOurBlob_data() { writtenJson_data(); }
    // Uses `json` for its length alone, to predict the size of the blob; the content is checked
    // through what the core decodes.
    void coreOpensOurBlob() {
        QFETCH(OAuthTokens, tokens);
        QFETCH(QByteArray, json);
        // The size check below, traced for the "minimal" row: 40 bytes of JSON plus 28 make 68,
        // (68 + 2) / 3 is 23 groups, and 4 * 23 gives 92 characters.
        auto blob = sealOAuthTokens(encryption_, tokens);
        QVERIFY(blob);
        // Nonce 12 + tag 16 around the plaintext, in padded Base64.
        QCOMPARE(blob->size(), 4 * ((json.size() + 28 + 2) / 3));
        const std::vector<std::uint8_t> key = tokenBlobOauthKey(encryption_);
        auto opened = corvanta_core::decode_token_blob(key, blob->toStdString());
        QVERIFY(opened);
        QCOMPARE(QString::fromStdString(opened->access_token), tokens.accessToken);
        QCOMPARE(QString::fromStdString(opened->token_type), tokens.tokenType);
        // For the refresh token, the scope and the expiry, presence is compared first: a field
        // left out here must be absent for the core too, not an empty string or 0.
        QCOMPARE(opened->refresh_token.has_value(), tokens.refreshToken.has_value());
        QCOMPARE(opened->scope.has_value(), tokens.scope.has_value());
        QCOMPARE(opened->expires_at.has_value(), tokens.expiresAt.has_value());
        if (tokens.expiresAt) {
            // The blob carries whole seconds, so the expected value is truncated in the same way:
            // 1700000000.75 becomes 1700000000.
            QCOMPARE(*opened->expires_at,
                     static_cast<std::int64_t>(tokens.expiresAt->secondsSince1970));
        }
    }

    // Blobs the core's side seals, opened here: exact tokens or the exact error text.
    void openedBlobs_data() {
        // A non-empty "error" column marks a row that must fail. Such rows fill the token columns
        // with placeholders that openedBlobs never compares.
        QTest::addColumn<QString>("blob");
        QTest::addColumn<QString>("accessToken");
        QTest::addColumn<double>("expiresAt");  // < 0: none
        QTest::addColumn<QString>("error");
        const auto sealed = [this](const char* json) {
            return tokenBlobSealedByCore(encryption_, QByteArray(json));
        };
        // The keys stand in the opposite order to the one encodeOAuthTokensJson writes, so the
        // decoder may not depend on order.
        QTest::newRow("minimal") << sealed("{\"tokenType\":\"Bearer\",\"accessToken\":\"a\"}")
                                 << "a" << -1.0 << QString();
        QTest::newRow("nulls") << sealed(
                                      "{\"accessToken\":\"a\",\"tokenType\":\"Bearer\","
                                      "\"refreshToken\":null,\"expiresAt\":null,\"scope\":null}")
                               << "a" << -1.0 << QString();
        QTest::newRow("Z expiry") << sealed(
                                         "{\"accessToken\":\"a\",\"tokenType\":\"Bearer\","
                                         "\"expiresAt\":\"2023-11-14T22:13:20Z\"}")
                                  << "a" << 1700000000.0 << QString();
        // 00:13:20 on the 15th at +02:00 is 22:13:20 UTC on the 14th, the same instant as in the
        // row above, hence the same 1700000000.
        QTest::newRow("offset expiry") << sealed(
                                              "{\"accessToken\":\"a\",\"tokenType\":\"Bearer\","
                                              "\"expiresAt\":\"2023-11-15T00:13:20+02:00\"}")
                                       << "a" << 1700000000.0 << QString();
        QTest::newRow("fractional expiry")
            << sealed(
                   "{\"accessToken\":\"a\",\"tokenType\":\"Bearer\","
                   "\"expiresAt\":\"2023-11-14T22:13:20.5Z\"}")
            << QString() << 0.0
            << "Failed to retrieve OAuth tokens: \"expiresAt\" is not an ISO 8601 date";
        QTest::newRow("no token type")
            << sealed("{\"accessToken\":\"a\"}") << QString() << 0.0
            << "Failed to retrieve OAuth tokens: \"tokenType\" is missing or not a string";
        // "*" is outside the Base64 alphabet, so a decoder that skipped unknown characters would
        // not give this error.
        QTest::newRow("invalid Base64")
            << "not*base64" << QString() << 0.0
            << "Failed to retrieve OAuth tokens: Invalid base64 token data";
        // Six characters, all from the alphabet, but the length is not a multiple of four and the
        // "=" padding is missing. Strict decoding must refuse it.
        QTest::newRow("unpadded Base64")
            << "YWJj"
               "YQ"
            << QString() << 0.0 << "Failed to retrieve OAuth tokens: Invalid base64 token data";
        // Empty text is valid Base64 for zero bytes, so it gets past that check and fails one step
        // later, when the envelope is opened. That is why the message is a decryption failure and
        // not "Invalid base64 token data".
        QTest::newRow("empty text")
            << QString() << QString() << 0.0
            << "Failed to retrieve OAuth tokens: Decryption failed: " + envelopeShortText();
    }
    void openedBlobs() {
        QFETCH(QString, blob);
        QFETCH(QString, accessToken);
        QFETCH(double, expiresAt);
        QFETCH(QString, error);
        auto tokens = openOAuthTokens(encryption_, blob);
        // The early return matters: a failed result holds no tokens, so the comparisons further
        // down may not run on it.
        if (!error.isEmpty()) {
            QVERIFY(!tokens);
            QCOMPARE(tokens.error().kind, TokenStorageErrorKind::retrievalFailed);
            QCOMPARE(tokens.error().text(), error);
            return;
        }
        // The conditional keeps error() from being called on a result that holds tokens, should
        // the message be evaluated although the check passes.
        QVERIFY2(tokens, tokens ? "" : qPrintable(tokens.error().text()));
        QCOMPARE(tokens->accessToken, accessToken);
        QCOMPARE(tokens->tokenType, QStringLiteral("Bearer"));
        QCOMPARE(tokens->expiresAt.has_value(), expiresAt >= 0);
        if (expiresAt >= 0) {
            QCOMPARE(tokens->expiresAt->secondsSince1970, expiresAt);
        }
    }

    // The core's write-back of a direct refresh, read back here from the row it stored.
    void coreRefreshWriteBackOpensHere_data() {
        QTest::addColumn<bool>("newRefresh");
        QTest::addColumn<bool>("expiresIn");
        QTest::newRow("rotated, expiring") << true << true;
        QTest::newRow("old refresh token kept, no expiry") << false << false;
    }
    void coreRefreshWriteBackOpensHere() {
        QFETCH(bool, newRefresh);
        QFETCH(bool, expiresIn);
        auto storage = corvanta_core::StorageHandle::open_in_memory();
        QVERIFY(storage);
        corvanta_core::Source source;
        source.id = "5f0e8a1c-0000-4000-8000-000000000001";
        source.name = "Mail";
        source.slug = "mail";
        QVERIFY((*storage)->upsert_source(source).has_value());
        corvanta_core::Connection connection;
        connection.id = "5f0e8a1c-0000-4000-8000-000000000002";
        connection.user_id = "5f0e8a1c-0000-4000-8000-000000000003";
        connection.source_id = source.id;
        connection.name = "Work";
        connection.status = "active";
        QVERIFY((*storage)->upsert_connection(connection).has_value());

        const std::vector<std::uint8_t> key = tokenBlobOauthKey(encryption_);
        // The old tokens and the refresh result differ so that the checks show where a value came
        // from: "new" and "mail" come from the refresh, "Bearer" from the old tokens. Without a
        // new refresh token "r1" is kept, while the old expiry of 1 is not carried over.
        const corvanta_core::OAuthTokens old{"old", "r1", "Bearer", 1, std::nullopt};
        corvanta_core::OAuthRefreshResult refreshed{"new", std::nullopt, std::nullopt, std::nullopt,
                                                    "mail"};
        if (newRefresh) {
            refreshed.refresh_token = "r2";
        }
        if (expiresIn) {
            // Seconds counted from the time handed to persist_refreshed_tokens: 1700000000 + 3600
            // gives the 1700003600 expected at the end.
            refreshed.expires_in = 3600;
        }
        (void)corvanta_core::persist_refreshed_tokens(key, **storage, connection, old, refreshed,
                                                      1700000000);
        // The check goes by the stored row and not by the call's result, since the row's text is
        // what openOAuthTokens has to read.
        auto row = (*storage)->get_connection(connection.id);
        QVERIFY(row && row->tokens);
        auto tokens = openOAuthTokens(encryption_, QString::fromStdString(*row->tokens));
        QVERIFY2(tokens, tokens ? "" : qPrintable(tokens.error().text()));
        QCOMPARE(tokens->accessToken, QStringLiteral("new"));
        QCOMPARE(tokens->refreshToken,
                 std::optional<QString>(newRefresh ? QStringLiteral("r2") : QStringLiteral("r1")));
        QCOMPARE(tokens->tokenType, QStringLiteral("Bearer"));
        QCOMPARE(tokens->scope, std::optional<QString>(QStringLiteral("mail")));
        QCOMPARE(tokens->expiresAt,
                 expiresIn ? std::optional<Instant>(Instant{1700003600.0}) : std::nullopt);
    }

    void withoutKeys() {
        // A service of its own, because init() has already given the shared one a key. The blob
        // text is well-formed Base64, so the error can be about the missing keys alone.
        EncryptionService empty;
        const OAuthTokens tokens{"a", std::nullopt, "Bearer", std::nullopt, std::nullopt};
        QCOMPARE(sealOAuthTokens(empty, tokens).error().text(),
                 QStringLiteral("Encryption service not initialized. Please log in."));
        QCOMPARE(openOAuthTokens(empty, QStringLiteral("YWJj")).error().kind,
                 TokenStorageErrorKind::encryptionNotReady);
    }

    void expiry_data() {
        QTest::addColumn<double>("left");  // seconds left; NaN: no expiry
        QTest::addColumn<bool>("expired");
        QTest::newRow("no expiry") << std::nan("") << false;
        // NaN stands for "no expiry" because the other rows need both positive and negative
        // numbers. It never equals itself, so expiry() tests it with std::isnan.
        QTest::newRow("301 s") << 301.0 << false;
        // The bound is inclusive: with exactly 300 s left the tokens already count as expired,
        // with 301 s they do not.
        QTest::newRow("300 s") << 300.0 << true;
        QTest::newRow("299 s") << 299.0 << true;
        QTest::newRow("past") << -10.0 << true;
    }
    void expiry() {
        QFETCH(double, left);
        QFETCH(bool, expired);
        const Instant now{1700000000.0};
        OAuthTokens tokens{"a", std::nullopt, "Bearer", std::nullopt, std::nullopt};
        if (!std::isnan(left)) {
            tokens.expiresAt = Instant{now.secondsSince1970 + left};
        }
        QCOMPARE(tokensExpired(tokens, now), expired);
    }

    void errorTexts() {
        const QUuid id = QUuid::createUuid();
        QCOMPARE(TokenStorageError::storageFailed("x").text(),
                 QStringLiteral("Failed to store OAuth tokens: x"));
        QCOMPARE(TokenStorageError::refreshFailed("x").text(),
                 QStringLiteral("Failed to refresh OAuth tokens: x"));
        QCOMPARE(TokenStorageError::authorizationExpired(id).text(),
                 QStringLiteral("Authorization expired. Please reconnect the account."));
        // The sentence does not mention the connection, so the id has to travel in its own field.
        // A random id rules out a match by accident.
        QCOMPARE(TokenStorageError::authorizationExpired(id).connectionId, id);
        QCOMPARE(TokenStorageError::notFound().text(),
                 QStringLiteral("OAuth tokens not found for this connection"));
    }

  private:
    // The envelope's own text for input shorter than nonce and tag.
    QString envelopeShortText() {
        // The wording is taken from the core at run time, so the "empty text" row follows it when
        // the core rephrases the error.
        const std::vector<std::uint8_t> key = tokenBlobOauthKey(encryption_);
        auto opened = corvanta_core::decrypt_envelope(key, {});
        return QString::fromStdString(opened.error().display());
    }

    EncryptionService encryption_;
};

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(OAuthTokenBlobTest)
#include "oauth_token_blob_test.moc"
