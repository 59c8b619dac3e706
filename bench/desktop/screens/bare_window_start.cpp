// The least a start to a shown window can take: a process that reads as many bytes of the given
// files as the application's start read (read calls, in 1 MiB pieces, each file from its start
// in turn until the count is reached), then opens
// an empty Qt Quick `Window` through a fresh QML engine, and ends at its first frame. The
// caller times it from before the start: the program prints "frame <seconds since the epoch>"
// at the first frame, then "read <bytes>".
//
//   bare_window_start BYTES FILE...
//
// scripts/mailbox-run.sh runs it over the account's files (its database, the search models)
// beside the application's second starts (MAILBOX_START_FLOOR).

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Reads up to `bytes` bytes of `path` from its start; the bytes read, or -1 when the file cannot
// be opened.
long long readStart(const char* path, long long bytes) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    std::vector<char> buffer(1 << 20);
    long long done = 0;
    while (done < bytes) {
        const auto want = static_cast<size_t>(
            std::min<long long>(static_cast<long long>(buffer.size()), bytes - done));
        const ssize_t got = ::read(fd, buffer.data(), want);
        if (got <= 0) {
            break;
        }
        done += got;
    }
    ::close(fd);
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bare_window_start BYTES FILE...\n");
        return 2;
    }
    char* end = nullptr;
    const long long bytes = std::strtoll(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || bytes < 0) {
        std::fprintf(stderr, "bare_window_start: \"%s\" is no byte count\n", argv[1]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    long long read = 0;
    for (int i = 2; i < argc && read < bytes; ++i) {
        const long long got = readStart(argv[i], bytes - read);
        if (got < 0) {
            std::fprintf(stderr, "bare_window_start: %s cannot be opened\n", argv[i]);
            return 1;
        }
        read += got;
    }
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nWindow { width: 1200; height: 800; visible: true }",
                      QUrl(QStringLiteral("bare.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (window == nullptr) {
        std::fprintf(stderr, "bare_window_start: no window: %s\n",
                     qPrintable(component.errorString()));
        return 1;
    }
    bool shown = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [read, &shown] {
        if (shown) {
            return;
        }
        shown = true;
        std::printf("frame %.6f\nread %lld\n",
                    static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1e3, read);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return QGuiApplication::exec();
}
