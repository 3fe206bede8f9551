#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

// A body taken in pieces as it arrives: one that starts with the gzip magic bytes (1f 8b) is
// inflated, its members one after another as gzip(1) reads them; any other is kept as sent.
class GzipBody
{
public:
    // What the kept body may hold; one byte more tells the caller it is over.
    explicit GzipBody(qint64 maxBytes);
    ~GzipBody();
    GzipBody(const GzipBody &) = delete;
    GzipBody &operator=(const GzipBody &) = delete;

    // The bytes open a gzip stream.
    static bool hasMagic(QByteArrayView head);

    // Adds the next piece to `body`, which grows to maxBytes + 1 bytes at most (the rest of a
    // piece that inflates further is dropped). False when the stream does not inflate.
    bool add(QByteArrayView piece, QByteArray &body);
    // The body is whole. False when a gzip stream ended inside a member.
    bool finish(QByteArray &body);
    // The body turned out to be gzip (known once two bytes are in).
    bool inflating() const { return m_gzip.value_or(false); }
    // Why add() or finish() answered false.
    QString error() const { return m_error; }

private:
    struct Stream;
    bool inflate(QByteArrayView input, QByteArray &body);

    qint64 m_maxBytes;
    std::optional<bool> m_gzip; // unset until two bytes are in
    QByteArray m_head;          // the first byte, while it is alone
    std::unique_ptr<Stream> m_stream;
    QString m_error;
};

// `data` as one gzip member (what a "Content-Encoding: gzip" answer carries).
QByteArray gzipCompress(QByteArrayView data);
