/*
 * Turns library type codes into texts for the user. Which codes a group has, and which translation
 * key belongs to a code, comes from LibraryType; the address hints are chosen here. Texts are
 * translated at the moment of the call, so a list built earlier keeps its old language until it is
 * requested again.
 */
#include "library/pages/librarytypetexts.h"

#include "core/i18n/translate.h"
#include "library/records/librarytype.h"

using namespace Qt::StringLiterals;

QList<OptionBean> getLibraryTypeOptions(int group, bool includeAll)
{
    QList<OptionBean> out;
    // Added before the group's codes, so that it stays the first choice and is there even when the
    // group has no codes.
    if (includeAll)
        out << OptionBean{u"0"_s, translate(u"all"_s)};
    for (int code : LibraryType::groupCodes(group))
        out << OptionBean{QString::number(code), getLibraryTypeName(code)};
    return out;
}

QString getLibraryTypeName(int type)
{
    // An empty key marks a type without a name; it is answered with an empty text and not passed
    // to translate.
    const QString key = LibraryType::nameKey(type);
    return key.isEmpty() ? QString() : translate(key);
}

QString getLibraryTypeDescription(int type)
{
    const QString key = LibraryType::descriptionKey(type);
    return key.isEmpty() ? QString() : translate(key);
}

QString getLibraryUrlHint(int type)
{
    // Servers with a fixed example show a loopback address with a port, the others a translated
    // text. A type without a case here gets an empty hint, so a new type needs its own case to
    // show one.
    switch (type) {
    case LibraryType::AppleCms:
        return translate(u"hint_app_cms"_s);
    case LibraryType::Jellyfin:
    case LibraryType::Emby:
        return u"http://127.0.0.1:8096"_s;
    case LibraryType::Iptv:
        return translate(u"hint_iptv"_s);
    case LibraryType::Webdav:
        return u"http://127.0.0.1:5244/dav"_s;
    case LibraryType::Alist:
        return u"http://127.0.0.1:5244"_s;
    case LibraryType::Subsonic:
        return translate(u"hint_subsonic"_s);
    case LibraryType::Navidrom:
        return u"http://127.0.0.1:4533"_s;
    case LibraryType::GdMusic:
        return translate(u"hint_gd_music"_s);
    case LibraryType::Local:
        return translate(u"hint_local"_s);
    case LibraryType::Audiobookshelf:
        return u"http://127.0.0.1:80"_s;
    case LibraryType::FeiNiuMovie:
        return translate(u"hint_feiniu"_s);
    case LibraryType::TavolenPro:
        return translate(u"hint_tavolen_pro"_s);
    default:
        return QString();
    }
}
