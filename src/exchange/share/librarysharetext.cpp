/*
 * Packs the selected libraries into a share text and unpacks one again. Writing goes from entries
 * to JSON to the cipher and puts the prefix in front; reading undoes these steps in reverse, and
 * its status tells a malformed text from one that would not decrypt. The async pair runs the same
 * functions on the global thread pool, on copies, so no state is shared with the caller.
 */
#include "exchange/share/librarysharetext.h"

#include "exchange/share/sharecipher.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace LibraryShareText {

QString fileName(qint64 epochMs)
{
    return u"Tavolen_share_"_s + QString::number(epochMs) + u".txt"_s;
}

QString entriesJson(const QList<LibraryShareBean> &entries)
{
    OrderedJson list = OrderedJson::array();
    for (const LibraryShareBean &e : entries)
        if (e.selected)
            list.append(e.toJson());
    return list.toJsonText();
}

std::optional<QString> write(const QList<LibraryShareBean> &entries, const QString &password, const QByteArray &key)
{
    const std::optional<QString> body = ShareCipher::encryptShareText(entriesJson(entries), password.trimmed(), key);
    if (!body)
        return std::nullopt;
    return kPrefix.toString() + *body;
}

ReadResult read(const QString &text, const QString &password, const QByteArray &key)
{
    ReadResult result;
    QString body = text.trimmed();
    if (!body.startsWith(kPrefix)) {
        result.status = ReadResult::Invalid;
        return result;
    }
    // This removes the prefix wherever it occurs, but standard Base64 has no underscore, so a
    // valid body loses nothing.
    body.remove(kPrefix.toString());
    const std::optional<QString> plain = ShareCipher::decryptShareText(body, password.trimmed(), key);
    if (!plain) {
        result.status = ReadResult::DecryptFailed;
        return result;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(plain->toUtf8());
    if (!doc.isArray())
        return result;
    for (const QJsonValue &v : doc.array()) {
        // An entry may be an object or a string that holds one as JSON text; whatever else leaves
        // an empty object for fromJson to judge.
        QJsonObject object;
        if (v.isObject())
            object = v.toObject();
        else if (v.isString())
            object = QJsonDocument::fromJson(v.toString().toUtf8()).object();
        std::optional<LibraryImportBean> entry = LibraryImportBean::fromJson(object);
        if (!entry) {
            // One bad entry refuses the whole text; the entries already read are dropped, so
            // nothing is imported in part.
            result.status = ReadResult::Invalid;
            result.entries.clear();
            return result;
        }
        result.entries << *entry;
    }
    return result;
}

QCoro::Task<std::optional<QString>> writeAsync(QList<LibraryShareBean> entries, QString password, QByteArray key)
{
    auto writing = QtConcurrent::run([entries, password, key] { return write(entries, password, key); });
    co_return co_await writing;
}

QCoro::Task<ReadResult> readAsync(QString text, QString password, QByteArray key)
{
    auto reading = QtConcurrent::run([text, password, key] { return read(text, password, key); });
    co_return co_await reading;
}

} // namespace LibraryShareText
