#pragma once

// Shared by the store's tests: the log lines of the store's category, captured.

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstring>

namespace corvanta::desktop::testing {

// Captures the lines of the "corvanta.store" category while it lives; other categories go to
// the handler that was installed before.
class StoreLogCapture {
  public:
    StoreLogCapture() {
        QMutexLocker lock(&mutex());
        current() = this;
        previous() = qInstallMessageHandler(&StoreLogCapture::handle);
    }
    ~StoreLogCapture() {
        QMutexLocker lock(&mutex());
        qInstallMessageHandler(previous());
        current() = nullptr;
    }
    StoreLogCapture(const StoreLogCapture&) = delete;
    StoreLogCapture& operator=(const StoreLogCapture&) = delete;

    QStringList lines() const {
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
            std::strcmp(context.category, "corvanta.store") == 0) {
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
    static StoreLogCapture*& current() {
        static StoreLogCapture* c = nullptr;
        return c;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler h = nullptr;
        return h;
    }

    QStringList lines_;
};

}  // namespace corvanta::desktop::testing
