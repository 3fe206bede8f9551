/*
 * Turns the libraries the user has chosen into one share text and puts it on the clipboard or in a
 * file. The list is read from the store once; after that the choice lives in the entries held
 * here, and every change to it is announced so the view can reread the list. Both exports share
 * one path that encrypts on a worker thread and then continues here with the text. The busy flag
 * turns away a second export while a text is being made or a save path is being chosen.
 */
#include "exchange/libraryshare/libraryexportdialogstate.h"

#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "exchange/share/librarysharetext.h"
#include "library/records/librarytype.h"
#include "library/store/librarystore.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>

using namespace Qt::StringLiterals;

// Without shared pickers it makes its own, a child of this object and so deleted with it.
LibraryExportDialogState::LibraryExportDialogState(LibraryShareDeps deps, QObject *parent)
    : QObject(parent)
    , m_deps(deps)
    , m_pickers(deps.pickers ? deps.pickers : new WindowFilePickers(this))
{
}

void LibraryExportDialogState::loadLibraries()
{
    if (m_loadStarted)
        return;
    // Set before the read starts, so a second call while it is still pending does not read again.
    m_loadStarted = true;
    if (!m_deps.library.store) {
        m_loaded = true;
        Q_EMIT entriesChanged();
        return;
    }
    auto task = m_deps.library.store->exportList();
    QCoro::connect(std::move(task), this, [this](const DbResult<QList<LibraryShareBean>> &result) {
        if (result.ok())
            m_entries = result.value();
        else
            AppLogger::warning(u"资源库读取失败 => "_s + result.error());
        // Set after a failed read too: the list then stays empty and the failure is only logged.
        m_loaded = true;
        Q_EMIT entriesChanged();
    });
}

void LibraryExportDialogState::toggle(int index)
{
    if (index < 0 || index >= m_entries.size())
        return;
    m_entries[index].selected = !m_entries.at(index).selected;
    Q_EMIT entriesChanged();
}

void LibraryExportDialogState::selectAll()
{
    for (LibraryShareBean &e : m_entries)
        e.selected = true;
    Q_EMIT entriesChanged();
}

void LibraryExportDialogState::notSelectAll()
{
    for (LibraryShareBean &e : m_entries)
        e.selected = false;
    Q_EMIT entriesChanged();
}

void LibraryExportDialogState::setPassword(const QString &value)
{
    if (value == m_password)
        return;
    m_password = value;
    Q_EMIT passwordChanged();
}

void LibraryExportDialogState::buildText(std::function<void(const QString &)> done)
{
    if (m_busy)
        return;
    const bool anyChosen = std::any_of(m_entries.cbegin(), m_entries.cend(), [](const auto &e) { return e.selected; });
    if (!anyChosen) {
        toast(translate(u"no_select_export"_s));
        return;
    }
    setBusy(true);
    // The entries and the password are copied into the task, so changing either meanwhile does not
    // alter this text.
    auto task = LibraryShareText::writeAsync(m_entries, m_password, LibraryShare::shareKey(m_deps));
    QCoro::connect(std::move(task), this, [this, done = std::move(done)](const std::optional<QString> &text) {
        // Busy ends before done runs, because the file export sets it again for its picker;
        // clearing it afterwards would undo that.
        setBusy(false);
        if (!text) {
            toast(translate(u"encrypt_fail"_s));
            return;
        }
        done(*text);
    });
}

void LibraryExportDialogState::exportToClipboard()
{
    buildText([this](const QString &text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
        // The toast below still uses this object, so a closeRequested handler must not delete it
        // during the signal.
        Q_EMIT closeRequested();
        toast(translate(u"export_to_clipboard_success"_s));
    });
}

void LibraryExportDialogState::exportToFile()
{
    buildText([this](const QString &text) {
        const QString name = LibraryShareText::fileName(QDateTime::currentMSecsSinceEpoch());
        setBusy(true);
        // The picker may answer after this object has gone, so its callback checks the pointer
        // before touching anything.
        QPointer<LibraryExportDialogState> self(this);
        m_pickers->chooseSavePath(translate(u"select_save_path"_s), name,
                                  [self, text](std::optional<QStringList> paths) {
                                      if (!self)
                                          return;
                                      self->setBusy(false);
                                      // A missing answer and an empty list both become an empty
                                      // path, which counts as cancelled: no toast, nothing
                                      // written.
                                      const QString path = paths && !paths->isEmpty() ? paths->first() : QString();
                                      AppLogger::debug(u"用户选择的文件路径："_s + path);
                                      if (path.isEmpty()) {
                                          AppLogger::debug(u"用户取消保存操作"_s);
                                          return;
                                      }
                                      self->saveTo(path, text);
                                  });
    });
}

void LibraryExportDialogState::saveTo(const QString &path, const QString &text)
{
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write
    // leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        AppLogger::warning(u"分享文件写入失败 => "_s + path + u": "_s + file.errorString());
        toast(translate(u"file_save_fail"_s));
        return;
    }
    toast(translate(u"file_export_success"_s, {{u"n"_s, path}}));
    Q_EMIT fileExported(path);
}

QVariantList LibraryExportDialogState::entriesForView() const
{
    QVariantList out;
    for (const LibraryShareBean &e : m_entries)
        out << QVariantMap{{u"type"_s, e.type},
                           {u"icon"_s, libraryTypeIcon(e.type)},
                           {u"name"_s, e.name.value_or(QString())},
                           {u"url"_s, e.url.value_or(QString())},
                           {u"selected"_s, e.selected}};
    return out;
}

void LibraryExportDialogState::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void LibraryExportDialogState::toast(const QString &message) const
{
    libraryPageToast(m_deps.library, message);
}
