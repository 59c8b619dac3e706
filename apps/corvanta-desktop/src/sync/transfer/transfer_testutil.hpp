#pragma once

// Shared by the transfer tests: a capture of the "app" log lines, from any thread.

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>
#include <cstring>

namespace corvanta::desktop::testing {

class TransferLogCapture {
  public:
    TransferLogCapture() {
        QMutexLocker lock(&mutex());
        current() = this;
        previous() = qInstallMessageHandler(&TransferLogCapture::handle);
    }
    ~TransferLogCapture() {
        QMutexLocker lock(&mutex());
        qInstallMessageHandler(previous());
        current() = nullptr;
    }
    TransferLogCapture(const TransferLogCapture&) = delete;
    TransferLogCapture& operator=(const TransferLogCapture&) = delete;

    [[nodiscard]] QStringList lines() const {
        QMutexLocker lock(&mutex());
        return lines_;
    }
    void clear() {
        QMutexLocker lock(&mutex());
        lines_.clear();
    }

  private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        QMutexLocker lock(&mutex());
        if (current() != nullptr && context.category != nullptr &&
            std::strcmp(context.category, "app") == 0) {
            current()->lines_.push_back(text);
            return;
        }
        if (previous() != nullptr) {
            previous()(type, context, text);
        }
    }
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static TransferLogCapture*& current() {
        static TransferLogCapture* c = nullptr;
        return c;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler p = nullptr;
        return p;
    }

    QStringList lines_;
};

}  // namespace corvanta::desktop::testing
