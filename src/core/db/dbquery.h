/*
 * Runs a query and turns its rows into typed results. Both functions take a statement from the
 * connection's cache, bind the arguments, step it and pass the statement to the caller's `read`
 * for each row they use. A failure at any stage comes back as a failed DbResult with the
 * connection's last error. `read` has to copy what it needs, since the next step replaces the row.
 */
#pragma once

#include "core/db/dbresult.h"
#include "core/db/sqliteconnection.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

// Runs a query through the connection's statement cache and reads every row with `read(statement)`.
template<typename Row, typename Read>
DbResult<QList<Row>> queryRows(SqliteConnection &db, const QString &sql, const QVariantList &args, Read read)
{
    CachedStatement cached = db.cached(sql);
    if (!cached.isValid())
        return DbResult<QList<Row>>::failure(db.lastError());
    SqliteStatement &st = *cached;
    if (!st.bindAll(args)) {
        db.setError(QStringLiteral("bind"));
        return DbResult<QList<Row>>::failure(db.lastError());
    }
    QList<Row> rows;
    for (;;) {
        switch (st.step()) {
        case SqliteStatement::Step::Row:
            rows << read(st);
            // Goes on with the for loop, not the switch; rows read before a later error are
            // dropped.
            continue;
        case SqliteStatement::Step::Done:
            return rows;
        case SqliteStatement::Step::Error:
            db.setError(sql.left(60));
            return DbResult<QList<Row>>::failure(db.lastError());
        }
    }
}

// The first row of a query, or none; later rows are not read.
template<typename Row, typename Read>
DbResult<std::optional<Row>> firstRow(SqliteConnection &db, const QString &sql, const QVariantList &args, Read read)
{
    CachedStatement cached = db.cached(sql);
    if (!cached.isValid())
        return DbResult<std::optional<Row>>::failure(db.lastError());
    SqliteStatement &st = *cached;
    if (!st.bindAll(args)) {
        db.setError(QStringLiteral("bind"));
        return DbResult<std::optional<Row>>::failure(db.lastError());
    }
    switch (st.step()) {
    case SqliteStatement::Step::Row:
        return std::optional<Row>(read(st));
    case SqliteStatement::Step::Done:
        // No row is a success with an empty optional, so ok() is true here.
        return std::optional<Row>();
    case SqliteStatement::Step::Error:
        break;
    }
    db.setError(sql.left(60));
    return DbResult<std::optional<Row>>::failure(db.lastError());
}
