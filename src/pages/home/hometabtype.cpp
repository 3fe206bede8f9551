/*
 * Maps each home tab to its text names and to the number of its library kind.
 */
#include "pages/home/hometabtype.h"

#include <QMetaEnum>

using namespace Qt::StringLiterals;

namespace HomeTabTypes {

QString name(HomeTabType type)
{
    // A value outside the enum has no key; valueToKey() then gives null and the result is an empty
    // string.
    return QString::fromLatin1(QMetaEnum::fromType<HomeTabType>().valueToKey(static_cast<int>(type)));
}

QString text(HomeTabType type)
{
    return u"HomeTabType."_s + name(type);
}

int libraryKind(HomeTabType type)
{
    switch (type) {
    case HomeTabType::vod:
        return 1;
    case HomeTabType::live:
        return 4;
    case HomeTabType::music:
        return 2;
    case HomeTabType::audiobook:
        return 5;
    case HomeTabType::folder:
        return 3;
    case HomeTabType::history:
    case HomeTabType::library:
        return 0;
    }
    // Reached only by a value outside the enum.
    return 0;
}

} // namespace HomeTabTypes
