#pragma once

#include "library/driver/driverresult.h"
#include "library/records/videobean.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

// The video detail of a file library, built from a folder (or a single playable file): the
// playable members give the default group, each subfolder with playable members a further group,
// NFO files the facts and pictures named poster, background, backdrop and logo the images.
// Every file driver gives the builder a FileDetailSource that lists and reads by its own rules.

// One member of a listed folder, as the builder tests it.
struct FileDetailEntry
{
    QString path;      // inside the library, as the source takes it back
    QString groupName; // the name of the group a subfolder gives
    bool isFolder = false;
    bool isNfo = false;  // by the driver's own NFO test
    QString pictureText; // the text tested for "poster." and the others
    QString pictureUrl;  // the address a picture gets
};

// What listing one folder gave.
struct FileDetailFolder
{
    enum class Outcome {
        Listed,   // entries and direct links are set
        Unlisted, // passed over: the folder gives no groups, the detail goes on
        Failed,   // the whole detail fails with `error`
    };
    Outcome outcome = Outcome::Listed;
    QString error;
    QList<FileDetailEntry> entries; // in listing order
    VideoGroupBean directLinks;     // the folder's playable members, named as asked
};

// What reading one NFO file gave: its text, or why it was skipped. A read that `endsDetail`
// fails the whole detail instead.
struct FileDetailNfoRead
{
    std::optional<QString> text;
    QString error;
    bool endsDetail = false;
};

class FileDetailSource
{
public:
    virtual ~FileDetailSource() = default;
    // Lists the detail's folder or, with `subfolder`, one of its members; the direct-link group
    // gets `groupName`.
    virtual QCoro::Task<FileDetailFolder> readFolder(QString path, QString groupName, bool subfolder) = 0;
    virtual QCoro::Task<FileDetailNfoRead> readNfo(FileDetailEntry entry) = 0;
    // The one episode of a path that is a single playable file (directFileEpisode for most).
    virtual QCoro::Task<DriverResult<VideoPlayBean>> singleFileEpisode(QString path) = 0;
};

struct FileDetailRules
{
    QString folderType = QStringLiteral("Series"); // empty leaves a folder's type unset
    // The tests per entry: subfolder, NFO, pictures; else NFO, pictures, subfolder.
    bool foldersFirst = true;
    bool sortGroups = true; // by name (compareByName); else in listing order
    QString errorLog;       // the log text put before the error of a failed detail
};

// The episode of a single file: named with its last path component (extension included), id =
// the path, one link named with the translated "direct_link" at `url` with the path.
VideoPlayBean directFileEpisode(const QString &path, const QString &url);

struct FileItemBean;
// The default group of a listed folder: its playable members by name, each with the one direct
// link its listing gave. With `fileIds` the link and the episode carry the file's id as well.
VideoGroupBean fileItemDirectLinkGroup(const QList<FileItemBean> &items, const QString &groupName,
                                       bool fileIds = false);

// Builds the detail of `videoId` (a path in the library). A path that climbs out of the library
// is refused before the source is asked; the source gets the path cleaned (a closing "/" kept).
// An NFO that cannot be read or is no NFO is skipped with a log line; the detail keeps its groups.
// Failures are logged at error level as rules.errorLog + error and answered with the error text.
QCoro::Task<DriverResult<VideoBean>> buildFileVideoDetail(std::shared_ptr<FileDetailSource> source,
                                                          FileDetailRules rules, qint64 libraryId, QString videoId);

class HttpClientFactory;

// How long an NFO read over HTTP may go without data.
inline constexpr int kNfoReadTimeoutMs = 15000;

// Reads an NFO file at `url` with the factory's client of no base address, sending `headers`.
// Status 200 gives the text. Anything else skips the file with the reason in `error`: an address
// that is not http(s), a failed transfer or time-out, another status (201 to 299 without a
// reason), a body over kMaxNfoBytes, bytes that are not UTF-8. Never ends the detail.
QCoro::Task<FileDetailNfoRead> readNfoFromUrl(HttpClientFactory *http, QString url, QMap<QString, QString> headers = {},
                                              int timeoutMs = kNfoReadTimeoutMs);

// "poster." gives the cover, "background." or "backdrop." the thumb, "logo." the logo.
enum class FileDetailPicture { None, Cover, Thumb, Logo };
FileDetailPicture fileDetailPictureOf(const QString &text);
