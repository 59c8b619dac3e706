/*
 * Serves prepared replies over TLS from one background thread. The constructor makes the
 * certificate and the listening socket and then starts the thread, which takes one client at a
 * time, reads its request head and answers from the table. The test's thread and the server's
 * share the replies, counts and heads under one mutex. The destructor stops the loop and waits for
 * it.
 */
#include "net/tls_test_server_testutil.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>
#include <algorithm>
#include <utility>

namespace corvanta::desktop::testing {

// Frees the context with the server; SSL_CTX_free accepts null, so a context that was not created
// is no special case.
struct TlsTestServer::Tls {
    SSL_CTX* context = nullptr;
    ~Tls() { SSL_CTX_free(context); }
};

namespace {

// A self-signed P-256 certificate that is its own authority, for localhost and 127.0.0.1.
std::pair<X509*, EVP_PKEY*> makeTlsTestCertificate() {
    // The caller takes ownership of both the key and the certificate.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (key == nullptr || cert == nullptr) {
        qFatal("cannot make a test key");
    }
    // The field counts from zero: 2 stands for X.509 version 3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until a day from now, so small clock differences do no harm.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24L * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("download test"), -1, -1, 0);
    // Issuer equal to subject makes the certificate its own authority.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] :
         {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
          std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
          std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}}) {
        // X509_add_ext stores a copy, so the extension is freed in each round.
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Has to come last: the signature covers the names, dates, key and extensions set above, and a
    // later change would break it.
    X509_sign(cert, key, EVP_sha256());
    return {cert, key};
}

}  // namespace

TlsTestServer::TlsTestServer() : tls_(std::make_unique<Tls>()) {
    auto [cert, key] = makeTlsTestCertificate();
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // Points data into the BIO's own memory, so the bytes are copied into caPem_ before the BIO is
    // freed.
    const long size = BIO_get_mem_data(bio, &data);
    caPem_ = QByteArray(data, static_cast<qsizetype>(size));
    BIO_free(bio);
    tls_->context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(tls_->context, cert);
    SSL_CTX_use_PrivateKey(tls_->context, key);
    // The context holds its own references to the certificate and the key, so these can go.
    X509_free(cert);
    EVP_PKEY_free(key);

    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the kernel choose a free one; getsockname below reads back
    // which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        qFatal("cannot listen on the loopback interface");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, since the thread uses the context and the socket at once.
    thread_ = std::thread([this] { serve(); });
}

TlsTestServer::~TlsTestServer() {
    // Wakes the pending accept.
    ::shutdown(fd_, SHUT_RDWR);
    // Joined before the descriptor is closed, so that serve never calls accept on a closed or
    // reused number. A client being served is finished first.
    thread_.join();
    ::close(fd_);
}

QUrl TlsTestServer::url(const QByteArray& path, const QString& host) const {
    return QUrl(
        QStringLiteral("https://%1:%2%3").arg(host).arg(port_).arg(QString::fromUtf8(path)));
}

// Replaces an earlier entry for the path and may be called while the server runs; a request
// already looked up keeps its own copy.
void TlsTestServer::on(const QByteArray& path, Reply reply) {
    const std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

// The path is given without a query, as serveOne strips it before counting. Paths answered with
// 404 are counted too.
int TlsTestServer::count(const QByteArray& path) const {
    const std::lock_guard lock(mutex_);
    const auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

QList<QByteArray> TlsTestServer::requestHeads() const {
    const std::lock_guard lock(mutex_);
    return heads_;
}

void TlsTestServer::serve() {
    for (;;) {
        const int client = ::accept(fd_, nullptr, nullptr);
        // The destructor's shutdown arrives here as a failed accept and ends the thread.
        if (client < 0) {
            return;
        }
        serveOne(client);
        ::close(client);
    }
}

void TlsTestServer::serveOne(int client) {
    SSL* ssl = SSL_new(tls_->context);
    SSL_set_fd(ssl, client);
    // A client that rejects the certificate ends here and leaves neither a count nor a head.
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return;
    }
    QByteArray head;
    char buffer[4096];
    // Reads up to the blank line that ends the head. A client that closes early leaves a partial
    // head, which is still recorded.
    while (!head.contains("\r\n\r\n")) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        head.append(buffer, n);
    }
    // "GET /a?x=1 HTTP/1.1" gives the target /a?x=1 and the path /a.
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray target = words.size() > 1 ? words.at(1) : QByteArray();
    const QByteArray path =
        target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    Reply reply{404, {}, "not found"};
    {
        // The reply is copied under the lock and sent after its release, so a slow client does not
        // hold up on or count. Recording comes before sending: a test that has its response
        // already sees the request counted.
        const std::lock_guard lock(mutex_);
        heads_.append(head);
        ++counts_[path];
        if (const auto it = replies_.find(path); it != replies_.end()) {
            reply = it->second;
        }
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
    for (const auto& [name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
    }
    if (reply.announceLength) {
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    // The head, then the body from where it is kept, without a copy of it.
    for (const QByteArray* piece : {&out, &reply.body}) {
        // SSL_write takes an int length, so a large body goes out in pieces of at most 1 MiB.
        qsizetype sent = 0;
        while (sent < piece->size()) {
            const int n =
                SSL_write(ssl, piece->constData() + sent,
                          static_cast<int>(std::min<qsizetype>(piece->size() - sent, 1 << 20)));
            if (n <= 0) {
                break;
            }
            sent += n;
        }
    }
    // Sends TLS's closing notice, by which a client can tell the end of a body without a length
    // from a broken connection.
    SSL_shutdown(ssl);
    SSL_free(ssl);
}

}  // namespace corvanta::desktop::testing
