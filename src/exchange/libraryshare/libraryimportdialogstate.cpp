/*
 * Reads a share text from the input field, or from the link given there, and turns it into an
 * import run. Picking a file only fills the field, so its text takes the same path as a pasted one
 * once the import is asked for. The fetch, the decryption and the file read run as tasks whose
 * results come back to callbacks tied to the dialog. The busy flag keeps picking and importing
 * from overlapping, and the cancel token is cancelled when the dialog goes.
 */
#include "exchange/libraryshare/libraryimportdialogstate.h"

#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "exchange/share/librarysharetext.h"

#include <QCoroFuture>
#include <QFile>
#include <QPointer>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

// What an import attempt came to: a toast, or entries to import (a fetch: the text).
struct LibraryImportOutcome
{
    QString toast;
    std::optional<QList<LibraryImportBean>> entries;
    QString text;
};

LibraryImportOutcome libraryImportFailure(const QString &toast)
{
    LibraryImportOutcome outcome;
    outcome.toast = toast;
    return outcome;
}

// The candidate text behind a link: one GET with no header of ours; the body read as UTF-8
// whatever its content type.
QCoro::Task<LibraryImportOutcome> libraryImportFetch(LibraryShareDeps deps, QString link, CancelTokenPtr cancel)
{
    const QString failed = translate(u"data_get_fail"_s);
    if (!deps.http)
        co_return libraryImportFailure(failed + u", "_s);
    HttpClientPtr client = deps.http->getClient();
    HttpRequest request;
    request.url = link;
    request.timeoutMs = deps.fetchTimeoutMs;
    request.maxBodyBytes = LibraryShare::kMaxTextBytes;
    request.cancel = cancel;
    auto sending = client->send(request);
    const HttpResponse response = co_await std::move(sending);
    if (!response.error.isEmpty())
        co_return libraryImportFailure(failed + u", "_s + Redact::text(response.error));
    if (!response.valid) {
        // Both remaining values go in with one arg call, so a percent sequence in the status text
        // is not taken for the place marker of the address.
        const QString error =
            u"HTTP %1 %2 from %3"_s.arg(response.status.value_or(0)).arg(response.statusText, Redact::url(link));
        co_return libraryImportFailure(failed + u", "_s + error);
    }
    if (response.status != 200)
        co_return libraryImportFailure(failed + u","_s + QString::number(response.status.value_or(0)));
    LibraryImportOutcome fetched;
    fetched.text = QString::fromUtf8(response.body);
    co_return fetched;
}

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references could dangle once it suspends.
QCoro::Task<LibraryImportOutcome> libraryImportRead(LibraryShareDeps deps, QString source, QString password,
                                                    CancelTokenPtr cancel)
{
    QString text = source;
    // A share text starts with its own prefix, so it cannot be taken for a link. Whatever does not
    // begin with these four lower-case letters is read as share text.
    if (source.startsWith(u"http"_s)) {
        auto fetching = libraryImportFetch(deps, source, cancel);
        LibraryImportOutcome fetched = co_await std::move(fetching);
        if (!fetched.toast.isEmpty())
            co_return fetched;
        text = fetched.text;
    }
    auto reading = LibraryShareText::readAsync(text, password, LibraryShare::shareKey(deps));
    const LibraryShareText::ReadResult read = co_await std::move(reading);
    switch (read.status) {
    case LibraryShareText::ReadResult::Invalid:
        co_return libraryImportFailure(translate(u"import_data_invalid"_s));
    case LibraryShareText::ReadResult::DecryptFailed:
        co_return libraryImportFailure(translate(u"data_decrypt_fail"_s));
    case LibraryShareText::ReadResult::Ok:
        break;
    }
    LibraryImportOutcome outcome;
    // An empty list is still a success: entries is then set but holds nothing, and importData
    // starts a run with it.
    outcome.entries = read.entries;
    co_return outcome;
}

// A picked file as text: none when it cannot be read, is larger than the import takes or is
// not valid UTF-8.
std::optional<QString> libraryImportReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asks for one byte over the limit: a file of exactly 4194304 bytes passes, while a larger one
    // yields 4194305 and is refused without being read whole.
    const QByteArray bytes = file.read(LibraryShare::kMaxTextBytes + 1);
    if (bytes.size() > LibraryShare::kMaxTextBytes || file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoding happens in this conversion to QString, so the decoder's error state can be
    // asked only after it.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

LibraryImportDialogState::LibraryImportDialogState(LibraryShareDeps deps, QObject *parent)
    : LibraryImportSource(parent)
    , m_deps(deps)
    , m_pickers(deps.pickers ? deps.pickers : new WindowFilePickers(this))
    , m_cancel(std::make_shared<CancelToken>())
{
}

LibraryImportDialogState::~LibraryImportDialogState()
{
    // A link still loading has nobody to answer.
    m_cancel->cancel();
}

void LibraryImportDialogState::setDataSource(const QString &value)
{
    if (value == m_dataSource)
        return;
    m_dataSource = value;
    Q_EMIT dataSourceChanged();
}

void LibraryImportDialogState::setPassword(const QString &value)
{
    if (value == m_password)
        return;
    m_password = value;
    Q_EMIT passwordChanged();
}

void LibraryImportDialogState::pickFile()
{
    if (m_busy)
        return;
    // Stays set through both the picker and the file read, so each way out that still has the
    // dialog must clear it.
    setBusy(true);
    QPointer<LibraryImportDialogState> self(this);
    m_pickers->pickFilesByExtension({u"txt"_s}, [self](std::optional<QStringList> paths) {
        if (!self)
            return;
        const QString path = paths && !paths->isEmpty() ? paths->first() : QString();
        if (path.isEmpty()) {
            self->setBusy(false);
            self->toast(translate(u"file_read_fail"_s));
            return;
        }
        auto reading = QtConcurrent::run([path] { return libraryImportReadFile(path); });
        // The future is a parameter, not a capture: this temporary lambda is gone by the time the
        // coroutine resumes, but parameters live in the coroutine's frame.
        auto task = [](QFuture<std::optional<QString>> f) -> QCoro::Task<std::optional<QString>> {
            co_return co_await f;
        }(std::move(reading));
        QCoro::connect(std::move(task), self.data(), [self](const std::optional<QString> &text) {
            self->setBusy(false);
            if (!text) {
                self->toast(translate(u"file_read_fail"_s));
                return;
            }
            self->setDataSource(*text);
        });
    });
}

void LibraryImportDialogState::importData()
{
    if (m_busy)
        return;
    const QString source = m_dataSource.trimmed();
    if (source.isEmpty()) {
        toast(translate(u"input_data_source"_s));
        return;
    }
    setBusy(true);
    auto task = libraryImportRead(m_deps, source, m_password.trimmed(), m_cancel);
    QCoro::connect(std::move(task), this, [this](const LibraryImportOutcome &outcome) {
        setBusy(false);
        if (!outcome.entries) {
            toast(outcome.toast);
            return;
        }
        // No parent is passed, so the run is not deleted along with this dialog, which is asked to
        // close next.
        auto *run = new LibraryImportRun(m_deps.library, *outcome.entries);
        // importReady is still sent from this object, so a closeRequested handler must not delete
        // it on the spot.
        Q_EMIT closeRequested();
        Q_EMIT importReady(run);
    });
}

void LibraryImportDialogState::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void LibraryImportDialogState::toast(const QString &message) const
{
    libraryPageToast(m_deps.library, message);
}
