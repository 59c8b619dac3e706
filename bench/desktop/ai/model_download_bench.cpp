// A verified model download of 128 MiB from a local HTTPS server (the application's download:
// the stream written to the model folder while it is hashed, then compared and placed), against
// the same transfer written without hashing and against hashing the placed file alone
// (`sha256Hex`, 1 MiB reads). "ratio" is the rate of the hashing done inside the download
// against the rate of hashing the file alone: hash_alone_ms / (download_ms - unhashed_ms).
// "download_then_hash" is (unhashed_ms + hash_alone_ms) / download_ms, the gain over hashing
// the file after the transfer. Each figure is the quickest of the iterations.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "ai/ai_service.hpp"
#include "net/tls_test_server_testutil.hpp"
#include "net/url_session.hpp"

namespace {

using namespace corvanta::desktop;
using Clock = std::chrono::steady_clock;

constexpr qsizetype kModelBytes = qsizetype{128} << 20;

class UnhashedFileSink : public BodySink {
  public:
    explicit UnhashedFileSink(QSaveFile& file) : file_(file) {}
    bool write(const char* data, qsizetype size) override {
        return file_.write(data, size) == size;
    }

  private:
    QSaveFile& file_;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void VerifiedDownload(benchmark::State& state) {
    testing::TlsTestServer server;
    QByteArray body(kModelBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>((i * 2654435761u) >> 24);
    }
    server.on("/model.bin", {200, {}, body});
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    body.clear();
    const UrlSession session(UrlSession::Options{server.caPem()});
    QTemporaryDir scratch;
    AIService::Environment env;
    env.modelsRoot = scratch.path() + QStringLiteral("/Models");
    env.session = &session;
    env.hosts = ModelHubHosts{{QStringLiteral("localhost")}, {}};
    AIService service(std::move(env));
    AIModel model;
    model.id = QStringLiteral("bench");
    model.name = QStringLiteral("Bench");
    model.filename = QStringLiteral("model.bin");
    model.downloadUrl = server.url("/model.bin").toString();
    model.sha256Checksum = digest;
    const QString placed = service.modelPath(model);

    // The quickest of the iterations of each: the machine's other work only adds to a time.
    double downloadSeconds = 1e9;
    double unhashedSeconds = 1e9;
    double hashSeconds = 1e9;
    for (auto _ : state) {
        auto start = Clock::now();
        QSaveFile file(scratch.path() + QStringLiteral("/unhashed.bin"));
        if (!file.open(QIODevice::WriteOnly)) {
            throw std::runtime_error("cannot write");
        }
        UnhashedFileSink sink(file);
        StreamRequest request;
        request.url = server.url("/model.bin");
        const auto response = session.stream(request, sink);
        if (!response || response->status != 200 || !file.commit()) {
            throw std::runtime_error("the plain transfer failed");
        }
        unhashedSeconds = std::min(unhashedSeconds, secondsSince(start));

        QFile::remove(placed);
        start = Clock::now();
        QFuture<AIService::DownloadResult> download = service.downloadModel(model);
        while (!download.isFinished()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        downloadSeconds = std::min(downloadSeconds, secondsSince(start));
        if (!download.result()) {
            throw std::runtime_error("the download failed");
        }

        start = Clock::now();
        const auto alone = sha256Hex(placed);
        hashSeconds = std::min(hashSeconds, secondsSince(start));
        if (!alone || *alone != digest) {
            throw std::runtime_error("the placed file differs");
        }
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["download_ms"] = downloadSeconds * 1e3;
    state.counters["unhashed_ms"] = unhashedSeconds * 1e3;
    state.counters["hash_alone_ms"] = hashSeconds * 1e3;
    state.counters["ratio"] = hashSeconds / std::max(1e-9, downloadSeconds - unhashedSeconds);
    state.counters["download_then_hash"] = (unhashedSeconds + hashSeconds) / downloadSeconds;
}
BENCHMARK(VerifiedDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
