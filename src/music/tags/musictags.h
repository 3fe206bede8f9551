#pragma once

#include "library/records/librarybean.h"
#include "core/http/canceltoken.h"
#include "library/records/musicbean.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

class HttpClientFactory;

// A path or address names an audio file (FileTypeUtil's audio test under the name the music code
// uses): false for none; the lower-cased extension before any "?" is an audio one, or else the
// text holds one anywhere, case kept (".flac.part").
bool isAudioFile(const std::optional<QString> &pathOrAddress);

// A tag text decoded with the wrong character set: at least a tenth of its UTF-16 units are
// control characters (U+0000..U+001F, U+007F), U+FFFD or U+25A1. None or empty is not garbled.
bool isGarbledText(const std::optional<QString> &text);

// What a file's tags say; a text is unset when the tag does not carry it.
struct MusicTagRecord
{
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QString> lyrics;
    QList<QByteArray> pictures; // image bytes, in the tag's order

    // One line for the debug log: the texts, and of the pictures only their sizes.
    QString describe() const;
};

// The tags of an audio file held in memory, the format told by its content. Blocking (run it on
// a worker); none, with `error` set, when the format is unknown or the file carries no tag.
std::optional<MusicTagRecord> readTagRecord(const QByteArray &bytes, QString *error);
// The same from a local file, read by the tag reader as it needs.
std::optional<MusicTagRecord> readTagRecordFromFile(const QString &path, QString *error);

// The song with its empty name, cover, artist, album and lyrics filled from the tags, each only
// when the tag carries it and it is not garbled. The cover becomes the base64 text of the first
// picture; the artist one ArtistBean of the song's library.
MusicBean applyMusicTags(MusicBean song, const MusicTagRecord &tags);

// The head of a remote audio file that is fetched for its tags: bytes 0..302399.
inline constexpr qint64 kAudioHeadBytes = 302'400;

// The first kAudioHeadBytes of a remote file (fewer when it is shorter): one GET asking for that
// range, with `headers` on top (a header of the same name replaces the range), every status
// below 400 taken. Reading stops at the head whatever the server sends. None, logged, when the
// transfer fails or the address names no file.
QCoro::Task<std::optional<QByteArray>> downloadAudioHead(HttpClientFactory *http, QString address,
                                                         QMap<QString, QString> headers,
                                                         std::optional<int> timeoutMs = std::nullopt,
                                                         CancelTokenPtr cancel = nullptr);

// Where a song's tags may be read from.
struct MusicTagSource
{
    HttpClientFactory *http = nullptr;
    // The song's library. A local path is read only for a local-folder library and only below
    // its folder; any other address that is not http(s) is left unread.
    std::optional<LibraryBean> library;
    // Inactivity limit of the head's request; the client's own when unset.
    std::optional<int> timeoutMs;
    // Ends the head's request (the song is no longer the one playing); the song comes back as given.
    CancelTokenPtr cancel;
};

// The song filled from its own tags (applyMusicTags); never fails: what cannot be fetched or
// read is logged and the song keeps what it had. The tags are read on a worker thread.
QCoro::Task<MusicBean> readMusicTags(MusicBean song, QMap<QString, QString> headers, MusicTagSource source);
