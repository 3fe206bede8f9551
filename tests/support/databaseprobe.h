#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Opens the database in `directory` as a next start would (key file, no credential store) and
// answers the first value of each query (-1 for a failed one).
struct DatabaseProbe
{
    bool open = false;
    QString error;
    QList<qint64> values;

    static DatabaseProbe run(const QString &directory, const QStringList &queries);
};
