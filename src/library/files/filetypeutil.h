#pragma once

#include "library/records/musicbean.h"
#include "library/records/librarybean.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>

// Kinds of file-library entries and the tests that tell them from a name.
namespace FileTypeUtil {

inline const QString kFolder = QStringLiteral("Folder");
inline const QString kVideo = QStringLiteral("Video");
inline const QString kAudio = QStringLiteral("Audio");
inline const QString kImage = QStringLiteral("Image");
inline const QString kNfo = QStringLiteral("NFO");
inline const QString kLive = QStringLiteral("Live");

const QStringList &videoExtensions();
const QStringList &audioExtensions();
const QStringList &streamListExtensions();
const QStringList &imageExtensions();

// The lower-cased extension with its dot of the text before the first "?", taken from its last
// path component; "" when the component has no "." or only a leading one; "name." gives ".".
QString extensionOf(const QString &text);
// The same extension with its case kept.
QString rawExtensionOf(const QString &text);
// The extension is in the list, or else the text contains an entry of the list anywhere
// (case-sensitive): "clip.mp4.part" is a video, and so is "notes.tsv".
bool isVideo(const std::optional<QString> &text);
bool isAudio(const std::optional<QString> &text);
bool isImage(const std::optional<QString> &text);
// Video, audio or stream-list extension; no "contains" step.
bool isPlayable(const QString &text);
// An episode of a folder's detail: a video or audio file by its extension (not a channel list).
bool isEpisodeFile(const QString &text);
// The extension of the last segment of the URL's path, dot included and case kept; "" when the
// "." is the segment's first or last character, or there is none.
QString urlExtension(const QString &url);
// urlExtension is a video extension as written (".MKV" is not).
bool isVideoUrl(const std::optional<QString> &url);

// The kind of a file entry, tested in the fixed order Video, Audio (any of `mediaTexts`), Image
// (any of `imageTexts`), NFO, Live (`extension`, a result of extensionOf); "" when none fits and
// the entry is left out.
QString kindOf(const QStringList &mediaTexts, const QStringList &imageTexts, const QString &extension);

} // namespace FileTypeUtil

// Folder and file paths inside a file library: "/" separated, folders begin and end with "/".
namespace LibraryPath {

// `path` with runs of "/" collapsed, "." dropped and ".." taken back, always with a leading "/"
// and, when `folder`, a closing one. None when ".." would leave the library root.
std::optional<QString> clean(const QString &path, bool folder);

} // namespace LibraryPath

// The base form of a file library's song address: an unset or empty url becomes the library's url
// followed directly by the song's id (its path); a song with a url is answered unchanged.
MusicBean fileSongWithUrl(const LibraryBean &library, MusicBean song);

// Order of names: UTF-16 code unit by code unit, a shorter prefix first; a null name counts as
// the text "null". Negative, 0 or positive.
int compareNames(const std::optional<QString> &a, const std::optional<QString> &b);

template<typename Record>
int compareByName(const Record &a, const Record &b)
{
    if constexpr (std::is_same_v<std::decay_t<decltype(a.name)>, QString>)
        return compareNames(a.name, b.name);
    else
        return compareNames(std::optional<QString>(a.name), std::optional<QString>(b.name));
}
