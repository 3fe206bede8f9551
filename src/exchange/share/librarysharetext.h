#pragma once

#include "library/records/libraryimportbean.h"
#include "library/records/librarysharebean.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The one-line text that carries a list of libraries between installations: "Tavolen_" and the
// Base64 of the encrypted compact JSON array of the entries.
namespace LibraryShareText {

inline constexpr QStringView kPrefix = u"Tavolen_";

// "Tavolen_share_<epoch ms>.txt".
QString fileName(qint64 epochMs);

// The compact JSON array of the selected entries, in list order.
QString entriesJson(const QList<LibraryShareBean> &entries);

// The text of the selected entries with a password (trimmed here); none when the cipher refuses
// the key or the password. The same entries and password give the same text every time.
std::optional<QString> write(const QList<LibraryShareBean> &entries, const QString &password, const QByteArray &key);

struct ReadResult
{
    enum Status {
        Ok,
        // Not a share text (no prefix), or an entry holds a value of the wrong kind.
        Invalid,
        // Not Base64, wrong password or key, padding that does not check.
        DecryptFailed,
    };
    Status status = Ok;
    // With Ok: the entries in the text's order; none for a plaintext that is not a JSON array.
    QList<LibraryImportBean> entries;
};

// Reads a candidate text with a password (both trimmed here).
ReadResult read(const QString &text, const QString &password, const QByteArray &key);

// The same two steps off the UI thread.
QCoro::Task<std::optional<QString>> writeAsync(QList<LibraryShareBean> entries, QString password, QByteArray key);
QCoro::Task<ReadResult> readAsync(QString text, QString password, QByteArray key);

} // namespace LibraryShareText
