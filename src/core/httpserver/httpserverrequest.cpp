/*
 * Answers questions about an already parsed request from its stored bytes, and turns status codes
 * into reason phrases. Nothing is cached: path() and query() cut the target at each call, and
 * queryValue() splits the query anew for each name.
 */
#include "core/httpserver/httpserverrequest.h"

#include <QUrl>

QByteArray HttpServerRequest::header(const QByteArray &name) const
{
    // Fields are scanned in arrival order, so the first of two equal names wins. By isEmpty()
    // alone a caller can't tell an empty field from an absent one.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QByteArray HttpServerRequest::path() const
{
    // Only the first "?" separates: "/a?b=1?c" gives the path "/a" and the query "b=1?c".
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray HttpServerRequest::query() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

QByteArray HttpServerRequest::queryValue(const QByteArray &name) const
{
    const QList<QByteArray> pairs = query().split('&');
    for (const QByteArray &pair : pairs) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        // "+" becomes a space before percent-decoding, so an encoded plus survives: "a+b%2Bc" is
        // compared as "a b+c".
        if (QByteArray::fromPercentEncoding(QByteArray(key).replace('+', ' ')) != name)
            continue;
        // A bare name ends the search too: for "a&a=1" the value of "a" is empty.
        if (eq < 0)
            return {};
        return QByteArray::fromPercentEncoding(pair.mid(eq + 1).replace('+', ' '));
    }
    return {};
}

// The close test is a substring match on the first Connection field, so "Upgrade, Close" counts as
// well.
bool HttpServerRequest::wantsClose() const
{
    // A 1.0 client is never told "keep-alive", so it expects the end of the connection.
    return version == "HTTP/1.0" || header("Connection").toLower().contains("close");
}

QByteArray httpReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}
