/*
 * Exercises both ends of the master key transfer over a cloud rig, with the device's answers and
 * key pairs fixed by the tests. `ExchangeSide` is the device its own service asks, so a test
 * steers the service by setting plain fields before a call. The new-device tests post a request,
 * put a chosen text on the server as the transfer, then receive; the holder tests call
 * `sendMasterKey` and inspect the requests and transfers on the server. Fixed pairs make a known
 * blob openable, while the holder draws random ones.
 */
#include <qcoro/qcorotask.h>
#include <QTest>

#include <deque>

#include "corvanta/envelope.hpp"
#include "keys/cloud_rig_testutil.hpp"
#include "keys/key_exchange.hpp"
#include "models/strict_base64.hpp"

using namespace corvanta::desktop;
using corvanta_core::provider_http::testing::FakeResponse;
using ExchangeKind = KeyExchangeErrorKind;

namespace {

// RFC 7748 section 6.1: the new device holds Alice's pair, the key holder drew Bob's.
const QByteArray kExchangeAlicePrivate =
    QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
// Opening the golden blob needs just Bob's public key, which is the blob's first 32 bytes. His
// private key serves as a second, different pair for the replacement test.
const QByteArray kExchangeBobPrivate =
    QByteArray::fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
// The master key 20 21 .. 3f sealed for Alice by Bob with the nonce 40 .. 4b, by an independent
// X25519, HKDF and ChaCha20-Poly1305: Bob's public key, nonce, ciphertext, tag.
const QString kExchangeGoldenBlob = QStringLiteral(
    "3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK09AQUJDREVGR0hJSkszomSyGI/tOmAbiYFEtH8GUM/W9DKY86TnY/"
    "wwWgchFX8O9WmDQlmyXAkT/2DFQqs=");
// The same with nothing sealed: 60 bytes whose tag is valid for an empty ciphertext.
const QString kExchangeEmptyBlob = QStringLiteral(
    "3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK09AQUJDREVGR0hJSkvnlljdPiSsNwvqwRLrMQ07");

// This id contains hex letters, so the lower case used in request paths and the upper case
// expected in the log line are both really checked.
const QUuid kExchangeNewDevice(QStringLiteral("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}"));
const QUuid kExchangeHolder(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));

// Counts from 0x20 up to and including 0x3f, which gives 32 bytes, all different, so a shifted or
// truncated key cannot compare equal.
QByteArray exchangeMasterKey() {
    QByteArray key;
    for (int i = 0x20; i < 0x40; ++i) {
        key.append(static_cast<char>(i));
    }
    return key;
}

// Derives the public half from the private one, so the two always match. The result is
// dereferenced unchecked: pass only a private key for which the derivation succeeds.
X25519KeyPair exchangePair(const QByteArray& privateKey) {
    X25519KeyPair pair;
    pair.privateKey = SecretBytes::fromByteArray(privateKey);
    pair.publicKey = *x25519PublicKey(pair.privateKey);
    return pair;
}

// Builds a path such as /account/devices/0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9/key-response. The id
// has no braces and is in lower case; a different spelling would find no requests, and a check for
// an empty list would then pass for the wrong reason.
std::string exchangeDevicePath(const QUuid& device, const char* leaf) {
    return "/account/devices/" + device.toString(QUuid::WithoutBraces).toLower().toStdString() +
           "/" + leaf;
}

// One side of the exchange over the rig's cloud client; pairs come from `pairs` first.
struct ExchangeSide final : KeyExchangeDevice {
    std::deque<X25519KeyPair> pairs;
    std::optional<QUuid> device;
    std::optional<SecretBytes> cached;
    std::optional<QUuid> pairing;
    // Declared last, so the fields the service reads through `deviceId` and the other overrides
    // are built before it and destroyed after it.
    KeyExchangeService service;

    std::optional<QUuid> deviceId() override { return device; }
    std::optional<SecretBytes> cachedMasterKey() override { return cached; }
    std::optional<QUuid> pairingDevice() override { return pairing; }

    // The service keeps a reference to this object and the lambdas capture `this` and `rig`, so
    // the rig must outlive the side and the side must stay where it was built. The service's
    // deleted copy constructor enforces the latter.
    explicit ExchangeSide(KeysCloudRig& rig)
        : service(*this, KeyExchangeService::Dependencies{
                             rig.api, [&rig](const QString& line) { rig.log.append(line); },
                             [this]() -> KeyCryptoResult<X25519KeyPair> {
                                 // With the queue empty the pair is random. A test that needs a
                                 // known pair must queue one for each request or send it makes.
                                 if (pairs.empty()) {
                                     return generateX25519KeyPair();
                                 }
                                 X25519KeyPair next = pairs.front();
                                 pairs.pop_front();
                                 return next;
                             }}) {}
};

// The new device with Alice's pair pending, its key request posted.
struct ExchangeNewDevice {
    // Must stay before `side`, whose constructor takes the rig's client and whose service uses it
    // until destroyed.
    KeysCloudRig rig;
    ExchangeSide side{rig};
    // Just queues the pair: nothing is pending or posted until `request` runs, which lets tests
    // change the device or add pairs first.
    ExchangeNewDevice() {
        side.device = kExchangeNewDevice;
        side.pairs.push_back(exchangePair(kExchangeAlicePrivate));
    }
    // `waitFor` spins an event loop until the coroutine ends, so the tests can be written as plain
    // sequential code.
    KeyExchangeResult<void> request() { return QCoro::waitFor(side.service.requestMasterKey()); }
    KeyExchangeResult<std::optional<SecretBytes>> receive() {
        return QCoro::waitFor(side.service.receiveMasterKey());
    }
    // Places the text on the server without a holder and without decoding it, so malformed
    // transfers can be delivered as well.
    void transfer(const QString& text) {
        rig.server.set_key_transfer(
            kExchangeNewDevice.toString(QUuid::WithoutBraces).toLower().toStdString(),
            text.toStdString());
    }
};

// Changes one bit and keeps the length at 92, so the size checks pass and only opening the box can
// fail. `offset` must be 0 to 91: 0 to 31 is the public key, 32 to 43 the nonce, 44 to 75 the
// ciphertext, 76 to 91 the tag.
QString exchangeFlipped(int offset) {
    QByteArray blob = *decodeStrictBase64(kExchangeGoldenBlob);
    blob[offset] = static_cast<char>(blob[offset] ^ 0x01);
    return encodeBase64(blob);
}

}  // namespace

class KeyExchangeTest : public QObject {
    Q_OBJECT
  private slots:
    void receivesTheGoldenTransfer() {
        ExchangeNewDevice d;
        QVERIFY(d.request());
        QVERIFY(d.side.service.hasPendingKeyPair());
        const X25519PublicKey alice = exchangePair(kExchangeAlicePrivate).publicKey;
        // The request carries the bare 32-byte public key in base64, with no prefix or wrapping.
        QCOMPARE(
            d.rig.server.key_request(
                kExchangeNewDevice.toString(QUuid::WithoutBraces).toLower().toStdString()),
            std::optional(encodeBase64(QByteArray(reinterpret_cast<const char*>(alice.data()), 32))
                              .toStdString()));
        d.transfer(kExchangeGoldenBlob);
        const auto key = d.receive();
        QVERIFY2(key, key ? "" : key.error().display().c_str());
        QVERIFY(key->has_value());
        QCOMPARE((*key)->toByteArray(), exchangeMasterKey());
        // A successful receive spends the pair, so another transfer needs a new request.
        QVERIFY(!d.side.service.hasPendingKeyPair());
        QCOMPARE(
            d.rig.log,
            (QStringList{
                QStringLiteral("[KeyExchange] Posted public key, waiting for key transfer..."),
                QStringLiteral("[KeyExchange] Successfully received and unwrapped master key")}));
    }

    // The account's local removal drops the pending pair of every exchange alive, so that a
    // transfer sealed for it can no longer be opened here.
    void removalDropsEveryPendingPair() {
        ExchangeNewDevice first;
        ExchangeNewDevice second;
        QVERIFY(first.request());
        QVERIFY(second.request());
        KeyExchangeService::clearAllPendingKeyPairs();
        QVERIFY(!first.side.service.hasPendingKeyPair());
        QVERIFY(!second.side.service.hasPendingKeyPair());
        first.transfer(kExchangeGoldenBlob);
        const auto key = first.receive();
        QVERIFY(!key);
        // Having no pending pair is reported with the same text as a malformed public key; the
        // transfer on the server plays no part in it.
        QCOMPARE(key.error().description(), QStringLiteral("Invalid public key from server"));
    }

    // The rows move through the checks in order: decoding, length, opening, key length.
    // `pendingAfter` states the rule that a pair is kept until a box has opened with it.
    void receiveRefusals_data() {
        QTest::addColumn<QString>("transfer");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("pendingAfter");
        const QByteArray golden = *decodeStrictBase64(kExchangeGoldenBlob);
        // A decoder that skips white space would recover the intact golden blob here, so this row
        // fails unless decoding is strict.
        QTest::newRow("line break in the text")
            << kExchangeGoldenBlob.left(40) + u'\n' + kExchangeGoldenBlob.mid(40)
            << int(ExchangeKind::invalidKeyTransfer) << true;
        QTest::newRow("not base64")
            << QStringLiteral("not*base64") << int(ExchangeKind::invalidKeyTransfer) << true;
        // 32 bytes are a public key with no sealed part at all, which counts as a malformed
        // transfer. From 33 bytes on there is a sealed part, and the error changes to one about
        // its length.
        QTest::newRow("decodes to 32 bytes")
            << encodeBase64(golden.left(32)) << int(ExchangeKind::invalidKeyTransfer) << true;
        QTest::newRow("decodes to 33 bytes")
            << encodeBase64(golden.left(33)) << int(ExchangeKind::sealedBoxTooShort) << true;
        // Leaves 59 - 32 = 27 sealed bytes, one fewer than the 28 that nonce and tag take.
        QTest::newRow("decodes to 59 bytes")
            << encodeBase64(golden.left(59)) << int(ExchangeKind::sealedBoxTooShort) << true;
        // The altered key leads to another shared secret and so another wrapping key; the damage
        // shows up as a tag that does not match.
        QTest::newRow("flipped byte in the public key")
            << exchangeFlipped(5) << int(ExchangeKind::authenticationFailed) << true;
        QTest::newRow("flipped byte in the nonce")
            << exchangeFlipped(32) << int(ExchangeKind::authenticationFailed) << true;
        QTest::newRow("flipped byte in the ciphertext")
            << exchangeFlipped(60) << int(ExchangeKind::authenticationFailed) << true;
        QTest::newRow("flipped byte in the tag")
            << exchangeFlipped(91) << int(ExchangeKind::authenticationFailed) << true;
        // The box opens, so the pair is spent before the length is checked.
        QTest::newRow("empty ciphertext with a valid tag")
            << kExchangeEmptyBlob << int(ExchangeKind::invalidKeyLength) << false;
    }

    void receiveRefusals() {
        QFETCH(QString, transfer);
        QFETCH(int, kind);
        QFETCH(bool, pendingAfter);
        ExchangeNewDevice d;
        QVERIFY(d.request());
        d.transfer(transfer);
        const auto key = d.receive();
        QVERIFY(!key);
        QCOMPARE(int(key.error().kind), kind);
        QCOMPARE(d.side.service.hasPendingKeyPair(), pendingAfter);
        if (kind == int(ExchangeKind::invalidKeyLength)) {
            QCOMPARE(key.error().description(), QStringLiteral("Invalid key length"));
        }
        if (pendingAfter) {
            // The same pair still opens the right transfer.
            d.transfer(kExchangeGoldenBlob);
            const auto retried = d.receive();
            QVERIFY(retried && retried->has_value());
        }
    }

    void receiveWithoutARequestOrDevice() {
        ExchangeNewDevice d;
        // The transfer is in place before the first receive, so the refusal can come only from the
        // missing pair.
        d.transfer(kExchangeGoldenBlob);
        const auto none = d.receive();
        QVERIFY(!none);
        QCOMPARE(none.error().description(), QStringLiteral("Invalid public key from server"));

        d.side.device.reset();
        const auto request = d.request();
        QVERIFY(!request);
        QCOMPARE(request.error().description(), QStringLiteral("Device not registered"));
        QVERIFY(!d.side.service.hasPendingKeyPair());  // no pair made
        // Neither a device id nor a pair exists now, and the missing id is the one reported: it is
        // checked first.
        QCOMPARE(d.receive().error().kind, ExchangeKind::noDeviceId);
        // Covers all three calls above: each refusal happens before anything goes over the
        // network.
        QVERIFY(d.rig.server.http().requests().empty());
    }

    // A missing transfer and an unreachable cloud both give an empty success and keep the pair, so
    // a caller can simply ask again later.
    void nothingYetIsNoError() {
        ExchangeNewDevice d;
        QVERIFY(d.request());
        const auto missing = d.receive();  // 404: nothing posted for it yet
        QVERIFY(missing && !missing->has_value());
        const QString base = d.rig.base;
        d.rig.base = QStringLiteral("http://127.0.0.1:1");  // nothing listens there
        const auto down = d.receive();
        QVERIFY(down && !down->has_value());
        QVERIFY(d.side.service.hasPendingKeyPair());
        d.rig.base = base;
        d.transfer(kExchangeGoldenBlob);
        const auto key = d.receive();
        QVERIFY(key && key->has_value());
    }

    void aNewRequestReplacesThePendingPair() {
        ExchangeNewDevice d;
        // Queued behind Alice's pair, so the first request draws hers and the second draws this
        // one.
        d.side.pairs.push_back(exchangePair(kExchangeBobPrivate));
        QVERIFY(d.request());
        QVERIFY(d.request());             // Bob's pair replaces Alice's
        d.transfer(kExchangeGoldenBlob);  // sealed for Alice
        const auto key = d.receive();
        QVERIFY(!key);
        QCOMPARE(key.error().kind, ExchangeKind::authenticationFailed);
        QVERIFY(d.side.service.hasPendingKeyPair());
        d.side.service.clearPendingKeyPair();
        // The same transfer is still on the server; the error changes from a failed opening to a
        // missing pair, which shows that the clear took effect.
        QCOMPARE(d.receive().error().kind, ExchangeKind::invalidPublicKey);
    }

    // The holder seals for the paired device's request; each send has its own pair and nonce.
    void holderSendsToThePairedDevice() {
        // Both sides share one rig, and with it one server and one log, so what one posts the
        // other can read.
        KeysCloudRig rig;
        ExchangeSide newDevice(rig);
        newDevice.device = kExchangeNewDevice;
        newDevice.pairs.push_back(exchangePair(kExchangeAlicePrivate));
        QVERIFY(QCoro::waitFor(newDevice.service.requestMasterKey()));

        ExchangeSide holder(rig);
        holder.device = kExchangeHolder;
        holder.cached = SecretBytes::fromByteArray(exchangeMasterKey());
        holder.pairing = kExchangeNewDevice;
        const std::string device =
            kExchangeNewDevice.toString(QUuid::WithoutBraces).toLower().toStdString();
        std::vector<std::string> transfers;
        for (int i = 0; i < 2; ++i) {
            const auto sent = QCoro::waitFor(holder.service.sendMasterKey(kExchangeNewDevice));
            QVERIFY2(sent, sent ? "" : sent.error().display().c_str());
            // Read after each send, since the server is asked by device alone and the second
            // transfer goes to the same device.
            transfers.push_back(*rig.server.key_transfer(device));
        }
        QVERIFY(transfers[0] != transfers[1]);
        for (const std::string& text : transfers) {
            const QByteArray blob = *decodeStrictBase64(QString::fromStdString(text));
            QCOMPARE(blob.size(), 92);
            // Opens the blob by hand, without `receiveMasterKey`, so that a layout mistake made
            // alike in sending and receiving would still show. Bytes 0 to 31 are the peer key; the
            // 60 from offset 32 are nonce 12, ciphertext 32 and tag 16.
            const auto key = keyExchangeWrappingKey(
                SecretBytes::fromByteArray(kExchangeAlicePrivate),
                std::span(reinterpret_cast<const std::uint8_t*>(blob.constData()), 32));
            QVERIFY(key);
            const auto opened = corvanta_core::decrypt_envelope(
                key->bytes(),
                std::span(reinterpret_cast<const std::uint8_t*>(blob.constData()) + 32, 60));
            QVERIFY(opened);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(opened->data()), 32),
                     exchangeMasterKey());
        }
        const auto received = QCoro::waitFor(newDevice.service.receiveMasterKey());
        QVERIFY(received && received->has_value());
        QCOMPARE((*received)->toByteArray(), exchangeMasterKey());

        // Also proves that transfers are posted to this path, without which the check for no such
        // requests in `holderRefusals` would mean nothing.
        QVERIFY(!rig.server.http()
                     .requests_to(exchangeDevicePath(kExchangeNewDevice, "key-response"))
                     .empty());
        QCOMPARE(rig.log.count(QStringLiteral("[KeyExchange] Wrapped and sent master key to device "
                                              "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9")),
                 2);
    }

    void holderRefusals_data() {
        QTest::addColumn<QString>("pairing");  // "target", "other" or "none"
        QTest::addColumn<bool>("cached");
        QTest::addColumn<QString>("publicKey");  // the key request's answer; empty: 404
        QTest::addColumn<QString>("error");
        // Has the right length and encoding, so the rows that use it unchanged can be refused only
        // for the pairing or the cached key.
        const QString good = encodeBase64(QByteArray(32, '\x09'));
        QTest::newRow("no pairing")
            << "none" << true << good << "Device is not the one being paired";
        QTest::newRow("another device is being paired")
            << "other" << true << good << "Device is not the one being paired";
        QTest::newRow("no cached key") << "target" << false << good << "Master key not available";
        QTest::newRow("31-byte public key")
            << "target" << true << encodeBase64(QByteArray(31, '\x09'))
            << "Invalid public key from server";
        QTest::newRow("33-byte public key")
            << "target" << true << encodeBase64(QByteArray(33, '\x09'))
            << "Invalid public key from server";
        // Without the blank this is a well-formed 32-byte key, so strict decoding alone causes the
        // refusal.
        QTest::newRow("public key with a blank")
            << "target" << true << good.left(8) + u' ' + good.mid(8)
            << "Invalid public key from server";
        // The 404 that means "nothing yet" to a receiver is an error for the holder, who gets the
        // cloud's own text.
        QTest::newRow("no key request") << "target" << true << QString() << "Resource not found";
    }

    void holderRefusals() {
        QFETCH(QString, pairing);
        QFETCH(bool, cached);
        QFETCH(QString, publicKey);
        QFETCH(QString, error);
        KeysCloudRig rig;
        ExchangeSide holder(rig);
        holder.device = kExchangeHolder;
        if (cached) {
            holder.cached = SecretBytes::fromByteArray(exchangeMasterKey());
        }
        if (pairing == QLatin1String("target")) {
            holder.pairing = kExchangeNewDevice;
        } else if (pairing == QLatin1String("other")) {
            // The holder's own id stands for any device that is not the target. With "none" the
            // field stays empty.
            holder.pairing = kExchangeHolder;
        }
        const std::string readPath = exchangeDevicePath(kExchangeNewDevice, "key-request");
        if (!publicKey.isEmpty()) {
            rig.server.http().script(
                readPath,
                {FakeResponse::text(R"({"public_key":")" + publicKey.toStdString() + R"("})", 200,
                                    "application/json")});
        }
        const auto sent = QCoro::waitFor(holder.service.sendMasterKey(kExchangeNewDevice));
        QVERIFY(!sent);
        QCOMPARE(sent.error().description(), error);
        QVERIFY(rig.server.http()
                    .requests_to(exchangeDevicePath(kExchangeNewDevice, "key-response"))
                    .empty());
        // Pairing and cached key are checked before the cloud is asked. The row "no cached key"
        // therefore expects 0 reads, and "31-byte public key" exactly 1.
        const bool asked = pairing == QLatin1String("target") && cached;
        QCOMPARE(rig.server.http().requests_to(readPath).size(), std::size_t(asked ? 1 : 0));
    }
};

QTEST_GUILESS_MAIN(KeyExchangeTest)
#include "key_exchange_test.moc"
