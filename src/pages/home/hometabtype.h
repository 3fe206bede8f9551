#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The tabs of the home page, in display order.
namespace HomeTab {
Q_NAMESPACE
QML_NAMED_ELEMENT(HomeTabType)
enum class HomeTabType { vod, live, music, audiobook, folder, history, library };
Q_ENUM_NS(HomeTabType)
} // namespace HomeTab

using HomeTabType = HomeTab::HomeTabType;

namespace HomeTabTypes {
// "vod", "live", ... : the value name, also the tab's label key and its search type.
QString name(HomeTabType type);
// "HomeTabType." and the value name.
QString text(HomeTabType type);
// The library kind of the tab (1 video, 2 music, 3 files, 4 live, 5 audiobook), 0 without one.
int libraryKind(HomeTabType type);
} // namespace HomeTabTypes
