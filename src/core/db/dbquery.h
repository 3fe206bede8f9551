#pragma once

#include "core/db/dbresult.h"
#include "core/db/sqliteconnection.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

// Runs a query on the database thread and reads every row with `read(statement)`.
template<typename Row, typename Read>
DbResult<QList<Row>> queryRows(SqliteConnection &db, const QString &sql, const QVariantList &args, Read read)
{
    SqliteStatement st = db.prepare(sql);
    if (!st.isValid())
        return DbResult<QList<Row>>::failure(db.lastError());
    if (!st.bindAll(args)) {
        db.setError(QStringLiteral("bind"));
        return DbResult<QList<Row>>::failure(db.lastError());
    }
    QList<Row> rows;
    for (;;) {
        switch (st.step()) {
        case SqliteStatement::Step::Row:
            rows << read(st);
            continue;
        case SqliteStatement::Step::Done:
            return rows;
        case SqliteStatement::Step::Error:
            db.setError(sql.left(60));
            return DbResult<QList<Row>>::failure(db.lastError());
        }
    }
}

// The first row of a query, or none.
template<typename Row, typename Read>
DbResult<std::optional<Row>> firstRow(SqliteConnection &db, const QString &sql, const QVariantList &args, Read read)
{
    const auto rows = queryRows<Row>(db, sql, args, read);
    if (!rows.ok())
        return DbResult<std::optional<Row>>::failure(rows.error());
    if (rows.value().isEmpty())
        return std::optional<Row>();
    return std::optional<Row>(rows.value().first());
}
