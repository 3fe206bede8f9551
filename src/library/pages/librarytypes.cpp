/*
 * Gives QML access to the library type texts and icons by forwarding each call to the shared
 * functions, with the options repacked as maps because QML reads those by key.
 */
#include "library/pages/librarytypes.h"

#include "library/pages/librarytypetexts.h"
#include "library/records/librarytype.h"

using namespace Qt::StringLiterals;

QVariantList LibraryTypes::options(int group, bool includeAll) const
{
    QVariantList out;
    // The option value is a type code as text, so it is turned back into a number for the icon;
    // the "all" entry asks for the icon of type 0.
    for (const OptionBean &o : getLibraryTypeOptions(group, includeAll))
        out << QVariantMap{{u"value"_s, o.value}, {u"label"_s, o.label}, {u"icon"_s, libraryTypeIcon(o.value.toInt())}};
    return out;
}

QString LibraryTypes::name(int type) const
{
    return getLibraryTypeName(type);
}

QString LibraryTypes::description(int type) const
{
    return getLibraryTypeDescription(type);
}

QString LibraryTypes::urlHint(int type) const
{
    return getLibraryUrlHint(type);
}

QString LibraryTypes::icon(int type) const
{
    return libraryTypeIcon(type);
}
