/*
 * Writes the music queue as JSON text and reads it back. encode joins the songs' own records into
 * an array by hand; decode first tries the record type's list reader and walks the array entry by
 * entry only when that gives nothing.
 */
#include "music/queue/musicplaylistcodec.h"

#include "music/mediaartaddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// A path of the machine (a local-folder song) rather than an address of some server.
bool isLocalPath(const QString &url)
{
    if (url.startsWith(u'/'))
        return true;
    const QUrl u(url);
    return u.scheme().isEmpty() || u.isLocalFile();
}

} // namespace

namespace MusicPlayListCodec {

QByteArray encode(const QList<MusicBean> &songs)
{
    QByteArray out;
    out.reserve(songs.size() * 512);
    out += '[';
    bool first = true;
    for (const MusicBean &song : songs) {
        OrderedJson entry = song.toJson();
        // Only the saved entry loses the address; the queue's song keeps its own.
        if (song.url && !isLocalPath(*song.url))
            entry.insert(u"url"_s, nullptr);
        if (song.cover && addressCarriesCredential(*song.cover))
            entry.insert(u"cover"_s, nullptr);
        if (!first)
            out += ',';
        first = false;
        out += entry.toJson();
    }
    out += ']';
    return out;
}

QList<MusicBean> decode(QByteArray text, QString *error)
{
    if (text.trimmed().isEmpty())
        return {};
    if (std::optional<QList<MusicBean>> songs = MusicBean::listFromJsonText(text))
        return std::move(*songs);
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    // Text such as "{}" parses without an error yet is no array, hence the second message. `error`
    // is written without a null test, so callers must pass a string.
    if (!doc.isArray()) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString() : u"expected a JSON array"_s;
        return {};
    }
    const QJsonArray items = doc.array();
    QList<MusicBean> songs;
    songs.reserve(items.size());
    for (const QJsonValue &item : items) {
        if (std::optional<MusicBean> song = MusicBean::fromJson(item))
            songs.append(std::move(*song));
    }
    return songs;
}

} // namespace MusicPlayListCodec
