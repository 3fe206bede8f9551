#pragma once

#include <QFile>
#include <QString>

// Whether a library whose file name contains `name` is mapped into this process (Linux).
inline bool libraryMapped(const QString &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(maps.readAll()).contains(name);
}

// Qt WebEngine, which only the CMS-parse plugin brings.
inline bool webEngineMapped()
{
    return libraryMapped(QStringLiteral("libQt6WebEngineCore"));
}
