#include "core/http/gzipbody.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The body grows by steps of this size at most: a piece of input that inflates a thousandfold
// is inflated step by step, and no further than one byte past the limit.
constexpr qsizetype kOutputPiece = 256 * 1024;

} // namespace

struct GzipBody::Stream
{
    z_stream z{};
    bool ended = false;    // the member read last is complete
    bool follows = false;  // a member is complete and another one is being read
    bool produced = false; // the member being read gave bytes
    bool done = false;     // bytes after the last member are ignored

    Stream() { inflateInit2(&z, 16 + MAX_WBITS); } // 16: a gzip header and trailer, no zlib one
    ~Stream() { inflateEnd(&z); }
};

GzipBody::GzipBody(qint64 maxBytes)
    : m_maxBytes(maxBytes)
{
}

GzipBody::~GzipBody() = default;

bool GzipBody::hasMagic(QByteArrayView head)
{
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f
           && static_cast<unsigned char>(head[1]) == 0x8b;
}

bool GzipBody::add(QByteArrayView piece, QByteArray &body)
{
    if (!m_error.isEmpty())
        return false;
    if (!m_gzip) {
        m_head += piece;
        if (m_head.size() < 2)
            return true;
        m_gzip = hasMagic(m_head);
        if (*m_gzip)
            m_stream = std::make_unique<Stream>();
        const QByteArray head = std::move(m_head);
        m_head.clear();
        return add(head, body);
    }
    if (!*m_gzip) {
        body.append(piece.data(), piece.size());
        return true;
    }
    return inflate(piece, body);
}

bool GzipBody::finish(QByteArray &body)
{
    if (!m_error.isEmpty())
        return false;
    if (!m_gzip) {
        m_gzip = false;
        body += m_head;
        m_head.clear();
        return true;
    }
    if (*m_gzip && !m_stream->ended && !m_stream->done && body.size() <= m_maxBytes) {
        m_error = u"the gzip stream is cut short"_s;
        return false;
    }
    return true;
}

bool GzipBody::inflate(QByteArrayView input, QByteArray &body)
{
    Stream &s = *m_stream;
    const char *next = input.data();
    qsizetype left = input.size();
    while (left > 0 && !s.done && body.size() <= m_maxBytes) {
        if (s.ended) {
            // Another member follows; gzip(1) reads it on as part of the same file.
            inflateReset(&s.z);
            s.ended = false;
            s.follows = true;
            s.produced = false;
        }
        const qint64 room = std::min<qint64>(kOutputPiece, m_maxBytes - body.size() + 1);
        const qsizetype at = body.size();
        body.resize(at + static_cast<qsizetype>(room));
        const auto offered = static_cast<uInt>(std::min<qsizetype>(left, std::numeric_limits<uInt>::max()));
        s.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(next));
        s.z.avail_in = offered;
        s.z.next_out = reinterpret_cast<Bytef *>(body.data() + at);
        s.z.avail_out = static_cast<uInt>(room);
        const int rc = ::inflate(&s.z, Z_NO_FLUSH);
        const qsizetype made = static_cast<qsizetype>(room) - static_cast<qsizetype>(s.z.avail_out);
        body.resize(at + made);
        next += offered - s.z.avail_in;
        left -= offered - s.z.avail_in;
        s.produced = s.produced || made > 0;
        if (rc == Z_STREAM_END) {
            s.ended = true;
        } else if (rc == Z_BUF_ERROR && s.z.avail_out > 0) {
            break; // no progress possible with this input (zlib wants more)
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            if (s.follows && !s.produced && rc == Z_DATA_ERROR) {
                s.done = true; // bytes after a whole member that open no other one: ignored
                break;
            }
            m_error = u"the gzip stream does not inflate: %1"_s.arg(QString::fromLatin1(s.z.msg ? s.z.msg : "?"));
            return false;
        }
    }
    return true;
}

QByteArray gzipCompress(QByteArrayView data)
{
    z_stream z{};
    // 16: a gzip header and trailer instead of zlib's.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    out.resize(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(data.size()))));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const auto written = static_cast<qsizetype>(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        return {};
    out.truncate(written);
    return out;
}
