#pragma once

// Shared by the tests: the log lines of one category, captured.

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstring>

namespace corvanta::desktop::testing {

// Captures the lines of one log category while it lives, from any thread; other categories go
// to the handler that was installed before. One capture at a time.
class CategoryLogCapture {
  public:
    explicit CategoryLogCapture(const char* category) : category_(category) {
        QMutexLocker lock(&mutex());
        current() = this;
        previous() = qInstallMessageHandler(&CategoryLogCapture::handle);
    }
    ~CategoryLogCapture() {
        QMutexLocker lock(&mutex());
        qInstallMessageHandler(previous());
        current() = nullptr;
    }
    CategoryLogCapture(const CategoryLogCapture&) = delete;
    CategoryLogCapture& operator=(const CategoryLogCapture&) = delete;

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
            std::strcmp(context.category, current()->category_) == 0) {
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
    static CategoryLogCapture*& current() {
        static CategoryLogCapture* c = nullptr;
        return c;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler h = nullptr;
        return h;
    }

    const char* category_;
    QStringList lines_;
};

// The store's category, "corvanta.store".
class StoreLogCapture : public CategoryLogCapture {
  public:
    StoreLogCapture() : CategoryLogCapture("corvanta.store") {}
};

}  // namespace corvanta::desktop::testing
