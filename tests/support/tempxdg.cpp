/*
 * Saves the process's XDG variables, points each at its own new folder, and restores them on
 * destruction, before m_dir deletes the folders. Code that reads these variables must run after
 * construction.
 */
#include "support/tempxdg.h"

#include <QDir>

namespace {
// The two arrays pair up by index, so their order and length must match.
const char *const kVars[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};
const char *const kDirs[] = {"config", "data", "cache", "state", "runtime"};
} // namespace

TempXdg::TempXdg()
{
    for (size_t i = 0; i < std::size(kVars); ++i) {
        const QByteArray name(kVars[i]);
        // The flag tells an unset variable from an empty one, so the destructor knows whether to
        // unset it.
        m_saved[name] = {qEnvironmentVariableIsSet(kVars[i]), qgetenv(kVars[i])};
        const QString dir = QDir(m_dir.path()).filePath(QString::fromLatin1(kDirs[i]));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(kVars[i], QFile::encodeName(dir));
    }
}

TempXdg::~TempXdg()
{
    for (const auto &[name, value] : m_saved) {
        if (value.first)
            qputenv(name.constData(), value.second);
        else
            qunsetenv(name.constData());
    }
}

QString TempXdg::configHome() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("config"));
}

QString TempXdg::dataHome() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("data"));
}

QString TempXdg::cacheHome() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("cache"));
}
