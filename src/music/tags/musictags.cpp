/*
 * Fills a song's empty fields from the tags inside its own audio file. readMusicTags drives the
 * path: it downloads the head of an http(s) song or resolves a local path, has the bytes parsed on
 * a worker thread and merges the result through applyMusicTags. The memory and the disk reader
 * both end in readFrom, which takes texts from TagLib's common property map and pictures from each
 * format's own tag. Failure travels as an unset optional with a reason beside it, and the song
 * then comes back unchanged.
 */
#include "music/tags/musictags.h"

#include "core/http/httpclientfactory.h"
#include "core/log/applogger.h"
#include "core/log/redact.h"
#include "library/files/filetypeutil.h"
#include "library/records/librarytype.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

using namespace Qt::StringLiterals;

namespace {

QString fromTagLib(const TagLib::String &text)
{
    // to8Bit(true) yields UTF-8, which is what fromStdString decodes; without the argument it
    // gives Latin-1 and loses other characters.
    return QString::fromStdString(text.to8Bit(true));
}

QByteArray fromTagLib(const TagLib::ByteVector &bytes)
{
    // This constructor copies, so the result outlives the TagLib file that owns the vector, and
    // NUL bytes inside an image are kept.
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A property the tag carries, its values joined; unset when the tag has no such property.
std::optional<QString> propertyOf(const TagLib::PropertyMap &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    // Two values "A" and "B" become the single text "A / B".
    return fromTagLib(it->second.toString(" / "));
}

void addId3Pictures(TagLib::ID3v2::Tag *tag, QList<QByteArray> &out)
{
    if (!tag)
        return;
    // A frame filed under this id need not be an AttachedPictureFrame object; the cast passes over
    // the others.
    for (TagLib::ID3v2::Frame *frame : tag->frameList("APIC"))
        if (auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame))
            out << fromTagLib(picture->picture());
}

void addXiphPictures(TagLib::Ogg::XiphComment *comment, QList<QByteArray> &out)
{
    if (!comment)
        return;
    for (TagLib::FLAC::Picture *picture : comment->pictureList())
        out << fromTagLib(picture->data());
}

void addApePictures(TagLib::APE::Tag *tag, QList<QByteArray> &out)
{
    if (!tag)
        return;
    const TagLib::APE::ItemListMap &items = tag->itemListMap();
    // TagLib keeps the keys of this map in upper case, so the lookup has to be in upper case too.
    const auto it = items.find("COVER ART (FRONT)");
    if (it == items.end() || it->second.type() != TagLib::APE::Item::Binary)
        return;
    // A file name (or description) closed by NUL, then the image.
    const TagLib::ByteVector data = it->second.binaryData();
    // With "cover.jpg" in front, the NUL is at 9 and the image starts at 10. Data without a NUL
    // adds no picture.
    const int nul = data.find('\0');
    if (nul >= 0)
        out << fromTagLib(data.mid(static_cast<unsigned>(nul) + 1));
}

// The pictures of each format's own tags: TagLib 1.13 has no common picture interface.
QList<QByteArray> picturesOf(TagLib::File *file)
{
    QList<QByteArray> out;
    // The concrete file class picks the branch. Where a format can hold pictures in two places,
    // the second is read only when the first gave none, so the same cover is not listed twice.
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file)) {
        if (mpeg->hasID3v2Tag())
            addId3Pictures(mpeg->ID3v2Tag(), out);
        if (out.isEmpty() && mpeg->hasAPETag())
            addApePictures(mpeg->APETag(), out);
    } else if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file)) {
        if (wav->hasID3v2Tag())
            addId3Pictures(wav->ID3v2Tag(), out);
    } else if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(file)) {
        if (aiff->hasID3v2Tag())
            addId3Pictures(aiff->tag(), out);
    } else if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file)) {
        if (TagLib::MP4::Tag *tag = mp4->tag(); tag && tag->contains("covr"))
            for (const TagLib::MP4::CoverArt &art : tag->item("covr").toCoverArtList())
                out << fromTagLib(art.data());
    } else if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file)) {
        for (TagLib::FLAC::Picture *picture : flac->pictureList())
            out << fromTagLib(picture->data());
        if (out.isEmpty() && flac->hasXiphComment())
            addXiphPictures(flac->xiphComment(), out);
    } else if (auto *ape = dynamic_cast<TagLib::APE::File *>(file)) {
        if (ape->hasAPETag())
            addApePictures(ape->APETag(), out);
    } else if (auto *xiph = dynamic_cast<TagLib::Ogg::XiphComment *>(file->tag())) {
        addXiphPictures(xiph, out); // Ogg Vorbis, Opus, Speex and FLAC
    }
    return out;
}

// An MPEG file passes as soon as a tag is present, even one without any text; other formats need
// at least one property or picture.
bool carriesATag(TagLib::File *file, const TagLib::PropertyMap &properties, const QList<QByteArray> &pictures)
{
    // An MPEG reader accepts almost any bytes as frames: only a tag tells a real file.
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file))
        return mpeg->hasID3v2Tag() || mpeg->hasID3v1Tag() || mpeg->hasAPETag();
    return !properties.isEmpty() || !pictures.isEmpty();
}

// The stream stays the caller's and must outlive the call. The FileRef and the file it owns end
// with this function, so what goes into the record is copied out of them first.
std::optional<MusicTagRecord> readFrom(TagLib::IOStream *stream, QString *error)
{
    // The format is told by the content (a stream has no name to go by); no audio properties.
    TagLib::FileRef ref(stream, false);
    // A FileRef can hold a file object whose parsing failed, hence the second test.
    if (ref.isNull() || !ref.file()->isValid()) {
        *error = u"not an audio format the tag reader knows"_s;
        return std::nullopt;
    }
    TagLib::File *file = ref.file();
    const TagLib::PropertyMap properties = file->properties();
    MusicTagRecord record;
    record.pictures = picturesOf(file);
    if (!carriesATag(file, properties, record.pictures)) {
        *error = u"the file carries no tag"_s;
        return std::nullopt;
    }
    record.title = propertyOf(properties, "TITLE");
    record.artist = propertyOf(properties, "ARTIST");
    record.album = propertyOf(properties, "ALBUM");
    record.lyrics = propertyOf(properties, "LYRICS");
    // Runs only when the plain property is absent: an empty LYRICS counts as present. The map is
    // ordered by key, so of "LYRICS:A" and "LYRICS:B" the first is taken.
    if (!record.lyrics) {
        // Lyrics with a description ("LYRICS:<description>").
        for (const auto &[key, values] : properties) {
            if (key.startsWith("LYRICS:")) {
                record.lyrics = fromTagLib(values.toString(" / "));
                break;
            }
        }
    }
    return record;
}

bool isHttpAddress(const QString &address)
{
    return address.startsWith(u"http://"_s, Qt::CaseInsensitive)
           || address.startsWith(u"https://"_s, Qt::CaseInsensitive);
}

// The canonical path of a local-folder library's song when it lies below the library's folder.
std::optional<QString> localPathOf(const QString &address, const std::optional<LibraryBean> &library, QString *why)
{
    if (!library || library->typeCode() != LibraryType::Local) {
        *why = u"not a local-folder library's file"_s;
        return std::nullopt;
    }
    // canonicalFilePath resolves links and "..", so a link inside the folder is judged by its
    // target. It returns an empty text for a path that does not exist.
    const QString root = QFileInfo(library->urlText()).canonicalFilePath();
    const QString path = QFileInfo(address).canonicalFilePath();
    if (root.isEmpty() || path.isEmpty()) {
        *why = u"no such file or library folder"_s;
        return std::nullopt;
    }
    // The added slash keeps "/music2/a.mp3" from passing as part of "/music". The root "/" already
    // ends in one, and "//" would match no path.
    if (!(root == u"/"_s ? path.startsWith(root) : path.startsWith(root + u'/'))) {
        *why = u"outside the library's folder"_s;
        return std::nullopt;
    }
    return path;
}

// Lyrics keep their line ends and tabs: only the rest of their text is tested for garbling.
bool lyricsGarbled(const QString &lyrics)
{
    // isGarbledText counts a line feed as a control character, so lyrics with nine letters to a
    // line would reach one in ten and be refused.
    QString text = lyrics;
    text.remove(u'\n').remove(u'\r').remove(u'\t');
    return isGarbledText(text);
}

bool isEmpty(const std::optional<QString> &text)
{
    return !text || text->isEmpty();
}

} // namespace

bool isAudioFile(const std::optional<QString> &pathOrAddress)
{
    return FileTypeUtil::isAudio(pathOrAddress);
}

bool isGarbledText(const std::optional<QString> &text)
{
    // An empty text has to leave here: the test at the end would read 0 >= 0 and call it garbled.
    if (!text || text->isEmpty())
        return false;
    qsizetype count = 0;
    for (QChar c : *text) {
        const char16_t u = c.unicode();
        if (u <= 0x1f || u == 0x7f || u == 0xfffd || u == 0x25a1)
            ++count;
    }
    // Multiplying avoids a rounded division: 1 unit in 10 is garbled (10 >= 10), 1 in 11 is not
    // (10 < 11).
    return count * 10 >= text->size();
}

QString MusicTagRecord::describe() const
{
    const auto show = [](const std::optional<QString> &text) -> QString {
        // The quotes tell an empty text from an unset one, which prints as null.
        return text ? u'"' + *text + u'"' : u"null"_s;
    };
    QStringList sizes;
    for (const QByteArray &picture : pictures)
        sizes << QString::number(picture.size()) + u" bytes"_s;
    // One arg call fills the five places in a single pass, so a title that contains "%2" is not
    // expanded itself.
    return u"{title: %1, artist: %2, album: %3, lyrics: %4, pictures: [%5]}"_s.arg(
        show(title), show(artist), show(album), lyrics ? QString::number(lyrics->size()) + u" characters"_s : u"null"_s,
        sizes.join(u", "_s));
}

std::optional<MusicTagRecord> readTagRecord(const QByteArray &bytes, QString *error)
{
    TagLib::ByteVector data(bytes.constData(), static_cast<unsigned>(bytes.size()));
    TagLib::ByteVectorStream stream(data);
    return readFrom(&stream, error);
}

std::optional<MusicTagRecord> readTagRecordFromFile(const QString &path, QString *error)
{
    // encodeName gives the file name in the system's encoding; true opens the file read-only.
    TagLib::FileStream stream(QFile::encodeName(path).constData(), true);
    if (!stream.isOpen()) {
        *error = u"cannot open the file"_s;
        return std::nullopt;
    }
    return readFrom(&stream, error);
}

// Works on its own copy of the song and looks at each field separately, so a song with a name but
// no album still gains the album.
MusicBean applyMusicTags(MusicBean song, const MusicTagRecord &tags)
{
    if (!isEmpty(tags.title) && isEmpty(song.name) && !isGarbledText(tags.title))
        song.name = tags.title;
    // Base64 is plain ASCII, so fromLatin1 loses nothing.
    if (!tags.pictures.isEmpty() && isEmpty(song.cover))
        song.cover = QString::fromLatin1(tags.pictures.constFirst().toBase64());
    // Several artists stay one entry: the joined text "A / B" becomes a single ArtistBean with
    // that name.
    if (tags.artist && (!song.artist || song.artist->isEmpty()) && !isGarbledText(tags.artist)) {
        ArtistBean artist;
        artist.name = tags.artist;
        artist.libraryId = song.libraryId;
        song.artist = QList<ArtistBean>{artist};
    }
    if (tags.album && isEmpty(song.album) && !isGarbledText(tags.album))
        song.album = tags.album;
    if (tags.lyrics && isEmpty(song.lyrics) && !lyricsGarbled(*tags.lyrics))
        song.lyrics = tags.lyrics;
    return song;
}

QCoro::Task<std::optional<QByteArray>> downloadAudioHead(HttpClientFactory *http, QString address,
                                                         QMap<QString, QString> headers, std::optional<int> timeoutMs,
                                                         CancelTokenPtr cancel)
{
    // Each refusal below goes through here, so it is logged, passed through Redact first, and
    // answered with an unset result.
    const auto fail = [](const QString &error) {
        AppLogger::error(u"下载音频文件失败: "_s + Redact::text(error));
        return std::optional<QByteArray>();
    };
    const QUrl url(address);
    if (!url.isValid() || !isHttpAddress(address))
        co_return fail(u"not an http(s) address"_s);
    // The text after the last slash of the path, query excluded: "/music/" gives an empty name and
    // is refused, "/music/a.mp3?x=1" gives "a.mp3".
    if (url.path().section(u'/', -1).isEmpty())
        co_return fail(u"the address names no file"_s);
    if (!http)
        co_return fail(u"no HTTP client"_s);

    HttpRequest request;
    request.url = address;
    // Both ends of an HTTP range are inclusive, hence the -1: bytes=0-302399 is 302400 bytes.
    request.headers.insert(u"Range"_s, u"bytes=0-%1"_s.arg(kAudioHeadBytes - 1));
    // Header names ignore case, so an equal name in any spelling is removed before the insert; a
    // caller's "range" thus replaces the "Range" above. If the caller passes both "Cookie" and
    // "cookie", the one later in map order, "cookie", stays.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        for (auto same = request.headers.begin(); same != request.headers.end();) {
            if (same.key().compare(it.key(), Qt::CaseInsensitive) == 0)
                same = request.headers.erase(same);
            else
                ++same;
        }
        request.headers.insert(it.key(), it.value());
    }
    request.acceptBelow = 400;
    request.keepFirstBytes = kAudioHeadBytes;
    request.timeoutMs = timeoutMs;
    request.cancel = std::move(cancel);
    // The headers travel with this request only: the client keeps none of them.
    const HttpClientPtr client = http->getClient(u"audio-head"_s);
    auto sent = client->send(std::move(request));
    const HttpResponse response = co_await std::move(sent);
    if (!response.valid) {
        // The client's own error text comes first, then the status, and "no answer" when there is
        // neither.
        QString error = response.error;
        if (error.isEmpty())
            error = response.status ? u"HTTP %1"_s.arg(*response.status) : u"no answer"_s;
        co_return fail(error);
    }
    co_return response.body;
}

QCoro::Task<MusicBean> readMusicTags(MusicBean song, QMap<QString, QString> headers, MusicTagSource source)
{
    AppLogger::info(u"开始获取ID3数据"_s);
    // An unset address becomes empty, takes the local branch and is left unread there.
    const QString address = song.url.value_or(QString());
    QFuture<std::pair<std::optional<MusicTagRecord>, QString>> reading;
    if (isHttpAddress(address)) {
        auto download = downloadAudioHead(source.http, address, std::move(headers), source.timeoutMs, source.cancel);
        const std::optional<QByteArray> head = co_await std::move(download);
        // A failed download is already logged. The token is asked again because a cancel may come
        // just as the head arrives, and parsing it would be wasted.
        if (!head || (source.cancel && source.cancel->isCancelled()))
            co_return song;
        // The worker gets its own handle on the bytes and touches nothing of this coroutine. The
        // error is returned in the pair because it is local to the worker.
        reading = QtConcurrent::run([bytes = *head] {
            QString error;
            std::optional<MusicTagRecord> record = readTagRecord(bytes, &error);
            return std::pair{std::move(record), error};
        });
    } else {
        QString why;
        const std::optional<QString> path = localPathOf(address, source.library, &why);
        if (!path) {
            AppLogger::debug(u"ID3: left unread (%1)"_s.arg(why));
            co_return song;
        }
        reading = QtConcurrent::run([file = *path] {
            QString error;
            std::optional<MusicTagRecord> record = readTagRecordFromFile(file, &error);
            return std::pair{std::move(record), error};
        });
    }
    // Awaiting the future leaves the calling thread's event loop free while the file is parsed.
    const std::pair<std::optional<MusicTagRecord>, QString> outcome = co_await std::move(reading);
    if (!outcome.first) {
        AppLogger::error(u"ID3数据读取失败: "_s + outcome.second);
        co_return song;
    }
    AppLogger::debug(u"ID3: "_s + outcome.first->describe());
    co_return applyMusicTags(std::move(song), *outcome.first);
}
