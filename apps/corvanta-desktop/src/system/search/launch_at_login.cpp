/*
 * Turns start at login on and off by writing or removing a desktop entry in the autostart folder.
 * The file itself is the state: setEnabled changes it and status reads it back from the same
 * entryPath, with nothing remembered in between. A change made to the file by another program
 * therefore shows in the next status call.
 */
#include "system/search/launch_at_login.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <expected>

#include "log/app_log.hpp"

namespace corvanta::desktop {

namespace {

// An Exec argument: in double quotes, with `"`, `` ` ``, `$` and `\` escaped by a backslash,
// then the string-value escape of each backslash; a literal "%" is "%%".
QString quotedExecArgument(const QString& argument) {
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    // Has to follow the loop, since it also doubles the backslashes added there: a$b becomes a\$b
    // and then a\\$b, and a single backslash in the path ends up as four.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Whether the entry's [Desktop Entry] group sets Hidden=true.
bool entryHidden(QFile& file) {
    bool inEntry = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            // Keys of other groups in the same file do not count, so the flag is set anew at each
            // group header.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // A line without "=" or starting with it has no key. A commented line such as "#
        // Hidden=true" yields the key "# Hidden" and does not match.
        if (inEntry && eq > 0 && line.left(eq).trimmed() == "Hidden") {
            return line.mid(eq + 1).trimmed() == "true";
        }
    }
    return false;
}

}  // namespace

// An empty argument selects the default. The default executable comes from QCoreApplication, so
// the application object must exist by then.
LaunchAtLoginService::LaunchAtLoginService(QString autostartFolder, QString executable)
    : folder_(autostartFolder.isEmpty()
                  ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/autostart")
                  : std::move(autostartFolder)),
      executable_(executable.isEmpty() ? QCoreApplication::applicationFilePath()
                                       : std::move(executable)) {}

QString LaunchAtLoginService::entryPath() const {
    return folder_ + QLatin1Char('/') + QLatin1String(kEntryName);
}

QByteArray LaunchAtLoginService::entryText(const QString& executable) {
    return QByteArrayLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Corvanta\n"
               "Comment=Mail, calendar, contacts and tasks in one workspace\n"
               "Exec=") +
           quotedExecArgument(executable).toUtf8() +
           QByteArrayLiteral(
               "\n"
               "Icon=corvanta-desktop\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n");
}

bool LaunchAtLoginService::setEnabled(bool enabled) {
    // Each failing step returns its error text, so logging and the false result are handled in one
    // place below.
    const auto result = [&]() -> std::expected<void, QString> {
        const QString path = entryPath();
        if (enabled) {
            if (!QDir().mkpath(folder_)) {
                return std::unexpected(QStringLiteral("cannot create the folder ") + folder_);
            }
            // QSaveFile writes to a temporary file and replaces the entry at commit, so a failed
            // write leaves an earlier entry whole.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(entryText(executable_)) < 0 ||
                !file.commit()) {
                return std::unexpected(path + QStringLiteral(": ") + file.errorString());
            }
            return {};
        }
        QFile file(path);
        // exists follows links and is false for one whose target is gone; the isSymLink test makes
        // sure such a link is removed too. With neither, the entry is already absent and that
        // counts as success.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            return {};
        }
        if (!file.remove()) {
            return std::unexpected(path + QStringLiteral(": ") + file.errorString());
        }
        return {};
    }();
    if (!result) {
        appLog(QStringLiteral("[LaunchAtLoginService] setEnabled(") +
               (enabled ? QStringLiteral("true") : QStringLiteral("false")) +
               QStringLiteral(") failed: ") + result.error());
        return false;
    }
    return true;
}

LaunchAtLoginService::Status LaunchAtLoginService::status() const {
    QFile file(entryPath());
    // A missing entry, a folder of that name and an unreadable file are all reported as not
    // registered.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
        return Status::notRegistered;
    }
    // An entry with Hidden=true counts as deleted under the desktop entry rules, although the file
    // is there.
    return entryHidden(file) ? Status::notRegistered : Status::enabled;
}

}  // namespace corvanta::desktop
