/*
 * Answers questions about library type codes from fixed tables: the texts, icon and driver of a
 * code, the kinds of media it serves and the groups it belongs to. The texts come from the code's
 * row in kRows, and a code without a row gives an empty text. Kinds come from kindMembers, while
 * libraryTypesOf and groupCodes hold lists of their own, so a new type must be entered in each
 * list that applies.
 */
#include "library/records/librarytype.h"

#include <array>

using namespace Qt::StringLiterals;

namespace LibraryType {

namespace {

// The views point at string literals, which live as long as the program, so a row owns no memory.
struct TypeRow
{
    int code;
    QStringView nameKey;
    QStringView descriptionKey;
    QStringView icon;
    QStringView driver;
};

// Row order is the order codes() returns. The array size must match the rows: one set too high
// would add zero-filled rows, which codes() would list too.
constexpr std::array<TypeRow, 15> kRows{{
    {AppleCms, u"apple_cms", u"desc_app_cms", u"ic_apple_cms.svg", u"AppleCmsDriver"},
    {Jellyfin, u"jellyfin", u"desc_jellyfin", u"ic_jellyfin.svg", u"JellyfinDriver"},
    {Emby, u"emby", u"desc_emby", u"ic_emby.svg", u"EmbyDriver"},
    {Iptv, u"iptv", u"desc_iptv", u"ic_live.svg", u"LiveDriver"},
    {Webdav, u"webdav", u"desc_webdav", u"ic_webdav.svg", u"WedavDriver"},
    {Alist, u"alist", u"desc_alist", u"ic_alist.svg", u"AlistDriver"},
    {Subsonic, u"subsonic", u"desc_subsonic", u"ic_subsonic.svg", u"SubsonicDriver"},
    {Navidrom, u"navidrom", u"desc_navidrom", u"ic_navidrom.svg", u"NavidromDriver"},
    {GdMusic, u"gdmusic", u"desc_gd_music", u"ic_gdmusic.svg", u"GdMusicDriver"},
    {Local, u"local", u"desc_local", u"ic_local.svg", u"LocalDriver"},
    {Audiobookshelf, u"audiobookshelf", u"desc_audiobookshelf", u"ic_audio_book_shelf.svg", u"AudiobookshelfDriver"},
    {FeiNiuMovie, u"feiNiuMovie", u"desc_feiniu", u"ic_feiniu_movie.svg", u"FeiNiuMovieDriver"},
    {TavolenPro, u"tavolenPro", u"descTavolenPro", u"logo.svg", u"TavolenProDriver"},
    {Quark, u"quark", u"desc_quark", u"ic_quark.svg", u"QuarkDriver"},
    {Drive115, u"drive115", u"desc_drive115", u"ic_115.svg", u"Drive115Driver"},
}};

// Returns a pointer into the static table, which stays valid, or nullptr for a code without a row;
// callers test for that before reading a text.
const TypeRow *row(int code)
{
    for (const TypeRow &r : kRows)
        if (r.code == code)
            return &r;
    return nullptr;
}

QList<int> kindMembers(Kind kind)
{
    // Without a default case, compilers can warn when a new Kind has no list; the return after the
    // switch covers values outside the enum. A code may appear under several kinds, as Jellyfin
    // and Emby do.
    switch (kind) {
    case Kind::Video:
        return {AppleCms, Jellyfin, Emby, FeiNiuMovie, TavolenPro};
    case Kind::Music:
        return {Jellyfin, Emby, Subsonic, Navidrom, GdMusic};
    case Kind::Files:
        return {Webdav, Alist, Local, Quark, Drive115};
    case Kind::Live:
        return {Iptv};
    case Kind::Audiobook:
        return {Audiobookshelf};
    }
    return {};
}

} // namespace

QList<int> codes()
{
    QList<int> out;
    for (const TypeRow &r : kRows)
        out << r.code;
    return out;
}

bool isKnown(int code)
{
    return row(code) != nullptr;
}

bool isRetired(int code)
{
    return code == Retired;
}

QString nameKey(int code)
{
    const TypeRow *r = row(code);
    return r ? r->nameKey.toString() : QString();
}

QString descriptionKey(int code)
{
    const TypeRow *r = row(code);
    return r ? r->descriptionKey.toString() : QString();
}

QString driverName(int code)
{
    const TypeRow *r = row(code);
    return r ? r->driver.toString() : QString();
}

QList<Kind> kinds(int code)
{
    QList<Kind> out;
    // Tests the kinds in this fixed order, so Emby gives Video, then Music. A new Kind must be
    // added here as well.
    for (Kind k : {Kind::Video, Kind::Music, Kind::Files, Kind::Live, Kind::Audiobook})
        if (kindMembers(k).contains(code))
            out << k;
    return out;
}

bool serves(int code, Kind kind)
{
    return kindMembers(kind).contains(code);
}

QList<int> kindCodes(Kind kind)
{
    return kindMembers(kind);
}

QList<int> libraryTypesOf(const QString &searchKind)
{
    if (searchKind == QLatin1String("music"))
        return {Jellyfin, Emby, Subsonic, Navidrom, GdMusic};
    if (searchKind == QLatin1String("audiobook"))
        return {Audiobookshelf};
    // Any other text, the empty one included, selects the video types. These lists match
    // kindMembers but do not follow changes made there.
    return {AppleCms, Jellyfin, Emby, FeiNiuMovie, TavolenPro};
}

QList<int> groupCodes(int group)
{
    // The lists are not interchangeable with kindMembers: VideoGroup places Emby before Jellyfin
    // and leaves out TavolenPro.
    switch (group) {
    case VideoGroup:
        return {AppleCms, Emby, Jellyfin, FeiNiuMovie};
    case MusicGroup:
        return {Emby, Jellyfin, Subsonic, Navidrom, GdMusic};
    case FilesGroup:
        return {Webdav, Alist, Local, Quark, Drive115};
    case LiveGroup:
        return {Iptv};
    case AudiobookGroup:
        return {Audiobookshelf};
    case AllGroup: {
        QList<int> out;
        // Joins the other groups by recursion, which ends because AllGroup is not in the list. The
        // first occurrence decides the position: Emby and Jellyfin come in with the video group
        // and are skipped in the music group.
        for (int g : {VideoGroup, MusicGroup, LiveGroup, FilesGroup, AudiobookGroup})
            for (int c : groupCodes(g))
                if (!out.contains(c))
                    out << c;
        return out;
    }
    default:
        return {};
    }
}

bool clearsExtendOnFailedSignIn(int code)
{
    // A type not named here keeps its extend text, so a new type needs a decision in this list.
    switch (code) {
    case Jellyfin:
    case Emby:
    case Alist:
    case Navidrom:
    case Audiobookshelf:
    case FeiNiuMovie:
    case TavolenPro:
        return true;
    default:
        return false;
    }
}

bool remembersLastPath(int code)
{
    // Follows the Files list in kindMembers, so a type added there is covered without a change
    // here.
    return serves(code, Kind::Files);
}

bool sendsLibraryHeaders(int code)
{
    switch (code) {
    case Emby:
    case Jellyfin:
    case AppleCms:
    case FeiNiuMovie:
    case TavolenPro:
    case GdMusic:
        return true;
    default:
        return false;
    }
}

QString icon(int code)
{
    const TypeRow *r = row(code);
    // The prefix is added only when a row exists, so an unknown code gives empty text, not a bare
    // folder path.
    return r ? u"qrc:/assets/images/"_s + r->icon.toString() : QString();
}

} // namespace LibraryType

QString libraryTypeIcon(int code)
{
    return LibraryType::icon(code);
}
