#pragma once

#include "library/driver/basedriver.h"

#include <QVariantMap>

// A driver's headers as the map of texts QML image loaders take.
inline QVariantMap headerMapToVariant(const HeaderMap &headers)
{
    QVariantMap out;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}
