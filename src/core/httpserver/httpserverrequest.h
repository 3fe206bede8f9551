#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Header fields in the order they were written; names compare without regard to case.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as the server core read it: the request line, the header fields and the body.
struct HttpServerRequest
{
    QByteArray method;
    QByteArray target; // as sent: path and query
    QByteArray version;
    HttpHeaders headers;
    QByteArray body;

    // The first field of that name; empty when absent.
    QByteArray header(const QByteArray &name) const;
    QByteArray path() const;
    // What follows "?" in the target, without it.
    QByteArray query() const;
    // The value of one query parameter, percent-decoded; empty when absent.
    QByteArray queryValue(const QByteArray &name) const;
    // HTTP/1.0 and "Connection: close": the connection ends after the answer.
    bool wantsClose() const;
};

// The reason phrase of a status line ("Not Found" for 404).
QByteArray httpReasonPhrase(int status);
