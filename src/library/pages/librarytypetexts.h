#pragma once

#include "core/util/optionbean.h"

#include <QList>
#include <QString>

// The library types a chooser of `group` offers (0 all, 1 video, 2 music, 3 files, 4 live,
// 5 audiobook), labels translated now. "all" (value "0") comes first exactly when includeAll is
// true; an unknown group offers only that. Types 12 and 14 are never offered.
QList<OptionBean> getLibraryTypeOptions(int group, bool includeAll = true);

// The translated name and description of a type; empty outside the type table.
QString getLibraryTypeName(int type);
QString getLibraryTypeDescription(int type);
// The address hint of the edit form: a fixed local address or a translated hint.
QString getLibraryUrlHint(int type);
