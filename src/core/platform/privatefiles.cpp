/*
 * Makes files and folders owner-only through POSIX calls. makeFolder and restrictFile create a
 * missing entry with the narrow mode at once and hand an existing one to closeToOthers, which
 * strips the extra bits.
 */
#include "core/platform/privatefiles.h"

#include "core/log/applogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

// Reads errno, so it has to run straight after the call that failed.
void warn(const QString &path)
{
    AppLogger::warning(u"cannot make "_s + path + u" private: "_s + QString::fromLocal8Bit(std::strerror(errno)));
}

// Takes group and other bits off an existing entry; false when it is missing.
bool closeToOthers(const QString &path, const QByteArray &name)
{
    struct stat st = {};
    if (::stat(name.constData(), &st) != 0)
        return false;
    // 07777 drops the file-type bits that st_mode also carries; the owner's bits stay, so 0644
    // becomes 0600 and 0750 becomes 0700. A failed chmod is only logged, as the entry still
    // exists.
    if ((st.st_mode & kOthers) != 0 && ::chmod(name.constData(), st.st_mode & 07777 & ~kOthers) != 0)
        warn(path);
    return true;
}

} // namespace

bool PrivateFiles::makeFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    if (QFileInfo(path).isDir())
        return closeToOthers(path, name);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Private from its creation on; the chmod gives back owner bits an unusual umask took.
    if (::mkdir(name.constData(), S_IRWXU) == 0) {
        if (::chmod(name.constData(), S_IRWXU) != 0)
            warn(path);
        return true;
    }
    // EEXIST here means something appeared after the isDir check; a plain file at `path` gives
    // false.
    return errno == EEXIST && QFileInfo(path).isDir() && closeToOthers(path, name);
}

void PrivateFiles::restrictFile(const QString &path)
{
    if (path.isEmpty())
        return;
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL joins the existence test and the creation in one step, so an existing file is never
    // opened here.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // closeToOthers can still find nothing after EEXIST, for instance at a dangling symbolic
        // link.
        if (errno != EEXIST || !closeToOthers(path, name))
            warn(path);
        return;
    }
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        warn(path);
    ::close(fd);
}

void PrivateFiles::restrictIfPresent(const QString &path)
{
    if (!path.isEmpty())
        closeToOthers(path, QFile::encodeName(path));
}
