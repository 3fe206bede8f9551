/*
 * Turns each call into a numbered request: the callback waits under its number, a signal carries
 * the number out, and answer() uses it to find the callback again.
 */
#include "ui/shell/filepickers.h"

using namespace Qt::StringLiterals;

void WindowFilePickers::pickFilesByExtension(const QStringList &extensions, PathsDone done)
{
    const int request = ++m_next;
    m_pending.insert(request, std::move(done));
    QStringList filters;
    for (const QString &e : extensions)
        filters << u"*."_s + e;
    Q_EMIT openRequested(request, filters);
}

void WindowFilePickers::chooseSavePath(const QString &title, const QString &proposedName, PathsDone done)
{
    const int request = ++m_next;
    m_pending.insert(request, std::move(done));
    Q_EMIT saveRequested(request, title, proposedName);
}

void WindowFilePickers::answer(int request, const QStringList &paths)
{
    // take() removes the entry before the callback runs, so a repeated or unknown number yields an
    // empty function and is ignored.
    const PathsDone done = m_pending.take(request);
    if (!done)
        return;
    if (paths.isEmpty())
        done(std::nullopt);
    else
        done(paths);
}
