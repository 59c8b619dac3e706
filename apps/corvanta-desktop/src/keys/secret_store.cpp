/*
 * Keeps named secrets either in the desktop keyring, through QtKeychain, or as files in a private
 * folder. itemName builds the name that is then passed to read, write and remove. A missing item
 * is a successful read with an empty optional; other read and write failures become a
 * KeyDerivationError. Keyring calls block their caller while a job runs on one shared thread, so
 * they are refused on the GUI thread. File calls work on the calling thread and replace a file in
 * one step.
 */
#include "keys/secret_store.hpp"

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <future>

namespace corvanta::desktop {

corvanta_base::error::Format error_format(KeyDerivationErrorKind) noexcept {
    return corvanta_base::error::prefixed("Key storage error: ");
}

KeyDerivationError KeyDerivationError::storage(QString message) {
    KeyDerivationError error;
    error.kind = KeyDerivationErrorKind::storageError;
    error.message = message.toStdString();
    return error;
}

SecretStore::~SecretStore() = default;

// ---- Keyring ----------------------------------------------------------------------------------

namespace {

// QtKeychain jobs need an event loop, and its job queue lives on the thread that first uses
// it: every job of the process runs on this one thread.
class SecretStoreKeyringThread {
  public:
    SecretStoreKeyringThread() {
        thread_.setObjectName(QStringLiteral("keyring"));
        // Queued calls run on the thread their target object belongs to, so moving context_ is
        // what sends the work to thread_.
        context_.moveToThread(&thread_);
        thread_.start();
    }
    ~SecretStoreKeyringThread() {
        // quit() ends the event loop and wait() lasts until the thread has stopped; destroying a
        // QThread that still runs aborts the program.
        thread_.quit();
        thread_.wait();
    }
    SecretStoreKeyringThread(const SecretStoreKeyringThread&) = delete;
    SecretStoreKeyringThread& operator=(const SecretStoreKeyringThread&) = delete;

    // Runs `start(done)` on the keyring thread; `done` is called there once the job finished.
    template <class Result, class Start>
    Result run(Start start) {
        // The promise and start live on this stack frame and are captured by reference, which
        // holds because get() below doesn't return before done has run. Start must therefore call
        // done exactly once: without a call the caller waits forever, and a second set_value
        // throws.
        std::promise<Result> promise;
        auto future = promise.get_future();
        QMetaObject::invokeMethod(
            &context_,
            [&promise, &start] {
                start([&promise](Result r) { promise.set_value(std::move(r)); });
            },
            Qt::QueuedConnection);
        // Must not be reached from the keyring thread itself, where the queued call could not run
        // while this waits.
        return future.get();
    }

  private:
    QThread thread_;
    QObject context_;
};

SecretStoreKeyringThread& secretStoreKeyringThread() {
    // Created on first use, with initialization guarded by the language against concurrent
    // callers, and kept until the process exits.
    static SecretStoreKeyringThread thread;
    return thread;
}

bool secretStoreOnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no GUI thread to protect, so the answer is false.
    return app != nullptr && QThread::currentThread() == app->thread();
}

QString secretStoreStatus(QKeychain::Error error) {
    return QString::number(static_cast<int>(error));
}

// Carries a job's outcome back to the caller's thread; data is filled only when error is NoError.
struct SecretStoreRead {
    QKeychain::Error error = QKeychain::NoError;
    QByteArray data;
};

}  // namespace

// Starts the keyring thread now, so the first read or write finds it in place.
KeyringSecretStore::KeyringSecretStore() {
    (void)secretStoreKeyringThread();
}

KeyringSecretStore::~KeyringSecretStore() = default;

QString KeyringSecretStore::itemName(QStringView baseName, const QString& userSuffix) const {
    // Base "k" with suffix "u1" gives "k.u1"; without a suffix it stays "k".
    if (userSuffix.isEmpty()) {
        return baseName.toString();
    }
    return baseName.toString() + QLatin1Char('.') + userSuffix;
}

KeyStoreResult<std::optional<SecretBytes>> KeyringSecretStore::read(const QString& name) {
    // The call waits for the job to finish, which on the GUI thread would freeze the windows.
    if (secretStoreOnGuiThread()) {
        return std::unexpected(
            KeyDerivationError::storage(QStringLiteral("keyring load refused on the GUI thread")));
    }
    SecretStoreRead result = secretStoreKeyringThread().run<SecretStoreRead>([&name](auto done) {
        // The item name serves as both the service and the key; write and remove do the same, so
        // all three address one entry.
        auto* job = new QKeychain::ReadPasswordJob(name);
        // Without a usable keyring the job fails instead of turning to unencrypted storage.
        job->setInsecureFallback(false);
        // The job deletes itself after finishing, so its result has to be copied inside the
        // handler.
        job->setAutoDelete(true);
        job->setKey(name);
        // done is captured by value because the function that received it has returned by the time
        // the job finishes.
        QObject::connect(job, &QKeychain::Job::finished, job, [job, done](QKeychain::Job*) {
            SecretStoreRead r;
            r.error = job->error();
            if (r.error == QKeychain::NoError) {
                r.data = job->binaryData();
            }
            done(std::move(r));
        });
        job->start();
    });
    // Checked ahead of the general error case, so a first run without a stored key isn't taken for
    // a broken keyring.
    if (result.error == QKeychain::EntryNotFound) {
        return std::optional<SecretBytes>();
    }
    if (result.error != QKeychain::NoError) {
        return std::unexpected(KeyDerivationError::storage(QStringLiteral("keyring load failed: ") +
                                                           secretStoreStatus(result.error)));
    }
    SecretBytes bytes = SecretBytes::fromByteArray(result.data);
    wipe(result.data);
    return std::optional<SecretBytes>(std::move(bytes));
}

KeyStoreResult<void> KeyringSecretStore::write(const QString& name, const SecretBytes& bytes) {
    if (secretStoreOnGuiThread()) {
        return std::unexpected(
            KeyDerivationError::storage(QStringLiteral("keyring store refused on the GUI thread")));
    }
    // The Secret Service replaces an item with the same attributes in one step; nothing is
    // deleted first, so a failed write keeps the old value.
    const QKeychain::Error error =
        secretStoreKeyringThread().run<QKeychain::Error>([&name, &bytes](auto done) {
            auto* job = new QKeychain::WritePasswordJob(name);
            job->setInsecureFallback(false);
            job->setAutoDelete(true);
            job->setKey(name);
            QByteArray data = bytes.toByteArray();
            job->setBinaryData(data);
            // If the job shares this buffer, wipe only drops the local reference and the job still
            // has its bytes to write.
            wipe(data);
            QObject::connect(job, &QKeychain::Job::finished, job,
                             [job, done](QKeychain::Job*) { done(job->error()); });
            job->start();
        });
    if (error != QKeychain::NoError) {
        return std::unexpected(KeyDerivationError::storage(
            QStringLiteral("keyring store failed: ") + secretStoreStatus(error)));
    }
    return {};
}

// Reports nothing: the job's error is discarded, and a call on the GUI thread returns with the
// item still stored.
void KeyringSecretStore::remove(const QString& name) {
    if (secretStoreOnGuiThread()) {
        return;
    }
    (void)secretStoreKeyringThread().run<QKeychain::Error>([&name](auto done) {
        auto* job = new QKeychain::DeletePasswordJob(name);
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        job->setKey(name);
        QObject::connect(job, &QKeychain::Job::finished, job,
                         [job, done](QKeychain::Job*) { done(job->error()); });
        job->start();
    });
}

// ---- Files ------------------------------------------------------------------------------------

namespace {

// Read refuses a larger file with EFBIG before it allocates memory for it.
constexpr qint64 kSecretStoreFileCap = 64 * 1024;

QString secretStoreErrno(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Creates the folder 0700, or tightens an existing one to 0700.
bool secretStorePrivateFolder(const QString& directory, int& error) {
    const QByteArray path = QFile::encodeName(directory);
    // mkpath also succeeds when the folder already exists, so both cases reach the chmod below.
    if (!QDir().mkpath(directory)) {
        // Qt doesn't promise to set errno, so EACCES stands in when it is zero and the message
        // still names an error.
        error = errno != 0 ? errno : EACCES;
        return false;
    }
    if (::chmod(path.constData(), 0700) != 0) {
        error = errno;
        return false;
    }
    return true;
}

}  // namespace

FileSecretStore::FileSecretStore(QString directory) : directory_(std::move(directory)) {}

QString FileSecretStore::itemName(QStringView baseName, const QString& userSuffix) const {
    // Base "k" gives "devkey-k.bin", and with suffix "u1" it gives "devkey-u1-k.bin": here the
    // suffix comes before the base.
    if (userSuffix.isEmpty()) {
        return QStringLiteral("devkey-") + baseName.toString() + QStringLiteral(".bin");
    }
    return QStringLiteral("devkey-") + userSuffix + QLatin1Char('-') + baseName.toString() +
           QStringLiteral(".bin");
}

KeyStoreResult<std::optional<SecretBytes>> FileSecretStore::read(const QString& name) {
    const QByteArray path = QFile::encodeName(directory_ + QLatin1Char('/') + name);
    // O_NOFOLLOW makes the open fail if the name is a symbolic link, and O_CLOEXEC keeps the
    // descriptor out of programs started later.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::optional<SecretBytes>();
        }
        return std::unexpected(KeyDerivationError::storage(
            QStringLiteral("Dev key file read failed: ") + secretStoreErrno(errno)));
    }
    struct stat info {};
    int statError = 0;
    // Asks the open descriptor and not the path, so the checks apply to the very file that is read
    // below.
    if (::fstat(fd, &info) != 0) {
        statError = errno;
    } else if (!S_ISREG(info.st_mode)) {
        statError = EINVAL;
    } else if (info.st_size > kSecretStoreFileCap) {
        statError = EFBIG;
    }
    if (statError != 0) {
        const int error = statError;
        ::close(fd);
        return std::unexpected(KeyDerivationError::storage(
            QStringLiteral("Dev key file read failed: ") + secretStoreErrno(error)));
    }
    // An empty file skips the loop and returns an empty SecretBytes, which is different from the
    // empty optional of a missing file.
    SecretBytes bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // read may deliver less than asked: if 60 bytes arrive as 40 and 20, the second round
    // continues at offset 40.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.mutableBytes().data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A return of 0 means the file ended before the size seen earlier. That sets no errno,
            // so EIO is reported.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return std::unexpected(KeyDerivationError::storage(
                QStringLiteral("Dev key file read failed: ") + secretStoreErrno(error)));
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return std::optional<SecretBytes>(std::move(bytes));
}

KeyStoreResult<void> FileSecretStore::write(const QString& name, const SecretBytes& bytes) {
    const auto fail = [](int error) {
        return std::unexpected(KeyDerivationError::storage(
            QStringLiteral("Dev key file write failed: ") + secretStoreErrno(error)));
    };
    int folderError = 0;
    // Comes first because the temporary file is created inside this folder.
    if (!secretStorePrivateFolder(directory_, folderError)) {
        return fail(folderError);
    }
    const QByteArray target = QFile::encodeName(directory_ + QLatin1Char('/') + name);
    // Lies beside the target so that rename stays within one file system. mkostemp writes the
    // final name over the six X characters, so the array must be modifiable.
    QByteArray temporary = target + ".tmp-XXXXXX";
    // mkstemp creates the file 0600 with O_EXCL: never readable by anyone else, not even briefly.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return fail(errno);
    }
    // The error arrives as an argument, read from errno before close and unlink can change it.
    // Usable only while fd is still open.
    const auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(error);
    };
    if (::fchmod(fd, 0600) != 0) {
        return abandon(errno);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.bytes().data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return abandon(n < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the target
    // name on an incomplete file.
    if (::fsync(fd) != 0) {
        return abandon(errno);
    }
    // The descriptor counts as gone even after a failed close, so this path only unlinks: a second
    // close might hit a descriptor another thread has just opened.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return fail(error);
    }
    // Until this call the old file is untouched, and readers see either the old content or the
    // new, never a mixture.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return fail(error);
    }
    // Syncing the folder makes the rename itself survive a crash. The new file is already in place
    // by then, so a failure here doesn't turn the write into an error.
    const int dirFd =
        ::open(QFile::encodeName(directory_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

// The result is ignored, so removing a name that doesn't exist is no error.
void FileSecretStore::remove(const QString& name) {
    (void)::unlink(QFile::encodeName(directory_ + QLatin1Char('/') + name).constData());
}

}  // namespace corvanta::desktop
