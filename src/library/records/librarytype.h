#pragma once

#include <QList>
#include <QObject>
#include <QString>

// Library type codes: the stored integer that names the kind of source of a library, with the
// translation keys, icon, driver and kinds of each code.
namespace LibraryType {
Q_NAMESPACE

// Plain (not scoped) so the codes compare with the integers stored in c_library.
enum Code : int {
    AppleCms = 1,
    Jellyfin = 2,
    Emby = 3,
    Iptv = 4,
    Webdav = 5,
    Alist = 6,
    Subsonic = 7,
    Navidrom = 8,
    GdMusic = 9,
    Local = 10,
    Audiobookshelf = 11,
    Retired = 12, // no longer offered; such rows are deleted when the list loads
    FeiNiuMovie = 13,
    TavolenPro = 14,
    Quark = 15,
    Drive115 = 16,
};
Q_ENUM_NS(Code)

// The operation sets a type's driver serves; each is answered by one facade.
enum class Kind { Video, Music, Files, Live, Audiobook };
Q_ENUM_NS(Kind)

// The groups of the type choosers, as the library pages pass them.
enum Group : int { AllGroup = 0, VideoGroup = 1, MusicGroup = 2, FilesGroup = 3, LiveGroup = 4, AudiobookGroup = 5 };
Q_ENUM_NS(Group)

// The fifteen codes in use, ascending (12 is not among them).
QList<int> codes();
bool isKnown(int code);
bool isRetired(int code);

// Translation keys of the type's name and description; empty for any code outside the table.
QString nameKey(int code);
QString descriptionKey(int code);
// The type's icon as a "qrc:" address; empty outside the table.
QString icon(int code);
// Class name of the driver that serves the code ("EmbyDriver"); empty outside the table.
QString driverName(int code);

// Kinds served by the code's driver, in the order Video, Music, Files, Live, Audiobook.
QList<Kind> kinds(int code);
bool serves(int code, Kind kind);
// Codes of one kind, ascending.
QList<int> kindCodes(Kind kind);

// Members of a chooser group in the order the choosers list them; empty for an unknown group.
QList<int> groupCodes(int group);

// The codes a search of one kind reaches: "music", "audiobook", else the video kinds.
QList<int> libraryTypesOf(const QString &searchKind);

// Login state in extend: cleared entirely when a sign-in fails (2, 3, 6, 8, 11, 13, 14).
bool clearsExtendOnFailedSignIn(int code);
// Whether the folder tab remembers the last opened folder in extend under "lastPath".
bool remembersLastPath(int code);
// Whether the driver copies the library's header entries into its request headers.
bool sendsLibraryHeaders(int code);

} // namespace LibraryType

// LibraryType::icon under the name the views use.
QString libraryTypeIcon(int code);

// Keys the drivers keep in a library's extend object.
namespace LibraryExtendKey {
inline const QString UserId = QStringLiteral("userId");
inline const QString AccessToken = QStringLiteral("accessToken");
inline const QString Token = QStringLiteral("token");
inline const QString Id = QStringLiteral("id");
inline const QString QuarkFidMap = QStringLiteral("quark_fid_map");
inline const QString AppVer = QStringLiteral("app_ver");
inline const QString Drive115IdMap = QStringLiteral("drive115_id_map");
inline const QString Drive115PickCodeMap = QStringLiteral("drive115_pick_code_map");
inline const QString LastPath = QStringLiteral("lastPath");
// Removed by the cookie drives' sign-in.
inline const QString Cookie = QStringLiteral("cookie");
} // namespace LibraryExtendKey
