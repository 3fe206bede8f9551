/*
 * Answers four routes of a fake drive from data held in the server object, which the handlers read
 * when a request arrives, so a setter called later still changes the next answer. The download
 * route RSA-decrypts the request, removes two XOR layers with a byte reversal between them, looks
 * up the pick code and enciphers the stored answer under a fresh key. The cipher must be set
 * before that route can read a request.
 */
#include "support/fake115server.h"

#include <QJsonDocument>
#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

FixtureResponse fake115Json(const QJsonObject &o)
{
    return FixtureResponse::json(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The drive's key schedule: byte j of the derived key from the source, the table and the length.
QByteArray fake115Schedule(const QByteArray &table, const QByteArray &source, int length)
{
    // The two table indexes run towards each other in steps of length: for length 4, add goes 0,
    // 4, 8, 12 while mix goes 12, 8, 4, 0, so key[0] is (source[0] + table[0]) ^ table[12]. The
    // source needs at least length bytes and the table must reach index length * (length - 1).
    QByteArray key;
    int add = 0;
    int mix = length * (length - 1);
    for (int j = 0; j < length; ++j, add += length, mix -= length)
        key.append(static_cast<char>(((static_cast<quint8>(source[j]) + static_cast<quint8>(table[add])) & 0xff)
                                     ^ static_cast<quint8>(table[mix])));
    return key;
}

// The drive's byte mixing: a head of (size mod 4) bytes keyed from 0, the rest keyed from 0 again.
QByteArray fake115Mix(const QByteArray &data, const QByteArray &key)
{
    // With 18 bytes the head is 2: bytes 0 and 1 take key[0] and key[1], then byte 2 starts at
    // key[0] again. Being a plain XOR, a second pass with the same key restores the data. The key
    // must not be empty, as its size is the divisor.
    const qsizetype head = data.size() % 4;
    QByteArray out = data;
    for (qsizetype i = 0; i < head; ++i)
        out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
    for (qsizetype i = head, j = 0; i < out.size(); ++i, ++j)
        out[i] = static_cast<char>(out[i] ^ key[j % key.size()]);
    return out;
}

QByteArray fake115Reversed(QByteArray data)
{
    std::reverse(data.begin(), data.end());
    return data;
}

struct Fake115PkeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct Fake115CtxFree
{
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};

std::unique_ptr<EVP_PKEY, Fake115PkeyFree> fake115Key(const QByteArray &pem)
{
    // The BIO reads the caller's bytes in place, so it is freed here while pem is still alive;
    // text that holds no readable key gives a null pointer.
    BIO *bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    EVP_PKEY *key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return std::unique_ptr<EVP_PKEY, Fake115PkeyFree>(key);
}

// One RSA operation with PKCS #1 v1.5 padding: decryption of a type-2 block, or signing of raw
// bytes (a type-1 block); nullopt when OpenSSL refuses.
std::optional<QByteArray> fake115Rsa(EVP_PKEY *key, const QByteArray &in, bool decrypt)
{
    const std::unique_ptr<EVP_PKEY_CTX, Fake115CtxFree> ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || (decrypt ? EVP_PKEY_decrypt_init(ctx.get()) : EVP_PKEY_sign_init(ctx.get())) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return std::nullopt;
    const auto *from = reinterpret_cast<const unsigned char *>(in.constData());
    size_t size = 0;
    const auto run = [&](unsigned char *to) {
        return decrypt ? EVP_PKEY_decrypt(ctx.get(), to, &size, from, static_cast<size_t>(in.size()))
                       : EVP_PKEY_sign(ctx.get(), to, &size, from, static_cast<size_t>(in.size()));
    };
    // The first run, without a buffer, asks for the largest possible size; the second writes the
    // bytes and sets size to the real length, which for decryption is shorter, hence the resize
    // afterwards.
    if (run(nullptr) <= 0)
        return std::nullopt;
    QByteArray out(static_cast<qsizetype>(size), '\0');
    if (run(reinterpret_cast<unsigned char *>(out.data())) <= 0)
        return std::nullopt;
    out.resize(static_cast<qsizetype>(size));
    return out;
}

} // namespace

Fake115Server::Fake115Server()
{
    m_server.route("GET", u"/1/web/1.0/api/chrome"_s, [this](const FixtureRequest &) {
        if (m_appVersion.isEmpty())
            return FixtureResponse::empty(500);
        return fake115Json(QJsonObject{{u"state"_s, true},
                                       {u"data"_s,
                                        QJsonObject{{u"win"_s, QJsonObject{{u"version_code"_s, m_appVersion}}}}}});
    });
    m_server.route("GET", u"/app/1.0/web/1.0/check/sso"_s, [this](const FixtureRequest &) {
        QJsonObject data;
        // A signed-out user gets state false and an empty data object; the message and cookies are
        // added independently of that.
        if (m_userId > 0)
            data.insert(u"user_id"_s, m_userId);
        QJsonObject body{{u"state"_s, m_userId > 0}, {u"data"_s, data}};
        if (!m_loginMessage.isEmpty())
            body.insert(u"message"_s, m_loginMessage);
        FixtureResponse r = fake115Json(body);
        for (const QByteArray &c : m_loginCookies)
            r.withHeader("Set-Cookie", c);
        return r;
    });
    m_server.route("GET", u"/files"_s, [this](const FixtureRequest &r) { return answerFiles(r); });
    m_server.route("POST", u"/app/chrome/downurl"_s, [this](const FixtureRequest &r) { return answerDownload(r); });
}

bool Fake115Server::start()
{
    return m_server.listen();
}

bool Fake115Server::setCipher(const QByteArray &privateKeyPem, const QByteArray &table, const QByteArray &xorKey)
{
    m_privateKeyPem = privateKeyPem;
    m_table = table;
    m_xorKey = xorKey;
    // The longest schedule used here, length 12, reads up to table[132], which 144 bytes cover.
    // The values are stored even when this returns false.
    return fake115Key(privateKeyPem) != nullptr && table.size() == 144 && xorKey.size() == 12;
}

FixtureResponse Fake115Server::answerFiles(const FixtureRequest &request) const
{
    const QString cid = request.queryValue(u"cid"_s);
    if (!m_folders.contains(cid))
        return fake115Json(QJsonObject{{u"state"_s, false}, {u"errNo"_s, 990002}, {u"error"_s, u"目录不存在"_s}});
    const QJsonArray all = m_folders.value(cid);
    const int offset = request.queryValue(u"offset"_s).toInt();
    const int limit = request.queryValue(u"limit"_s).toInt();
    QJsonArray page;
    // The page is cut at the folder's end while count stays the full total: 5 entries with offset
    // 4 and limit 2 give one entry and count 5. A limit that is not a number reads as 0 and gives
    // an empty page.
    for (int i = offset; i < all.size() && i < offset + limit; ++i)
        page.append(all.at(i));
    return fake115Json(QJsonObject{
        {u"state"_s, true}, {u"errNo"_s, 0}, {u"count"_s, all.size()}, {u"offset"_s, offset}, {u"data"_s, page}});
}

FixtureResponse Fake115Server::answerDownload(const FixtureRequest &request)
{
    const auto refuse = [](const QString &why) {
        return fake115Json(QJsonObject{{u"state"_s, false}, {u"errno"_s, 50028}, {u"msg"_s, why}});
    };
    // Filled in step by step and recorded on each way out, so a refused request shows how far
    // reading got.
    DownloadRequest seen;
    const auto key = fake115Key(m_privateKeyPem);
    const QUrlQuery form(QString::fromUtf8(request.body));
    const QByteArray data = form.queryItemValue(u"data"_s, QUrl::FullyDecoded).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray *cipher = decoded ? &decoded.decoded : nullptr;
    if (!key || !cipher || cipher->isEmpty()) {
        m_downloadRequests << seen;
        return refuse(u"bad request"_s);
    }
    seen.cipherBytes = cipher->size();
    const int k = EVP_PKEY_get_size(key.get());
    QByteArray message;
    for (qsizetype at = 0; at < cipher->size(); at += k) {
        const std::optional<QByteArray> part = fake115Rsa(key.get(), cipher->mid(at, k), true);
        if (!part) {
            m_downloadRequests << seen;
            return refuse(u"bad padding"_s);
        }
        message += *part;
    }
    if (message.size() < 16) {
        m_downloadRequests << seen;
        return refuse(u"short request"_s);
    }
    seen.key = message.left(16);
    const QByteArray shortKey = fake115Schedule(m_table, seen.key, 4);
    // Undoes the request's layers from the outside in: the fixed XOR key, the reversal, then the
    // 4-byte key derived from the request's own first 16 bytes.
    seen.payload = fake115Mix(fake115Reversed(fake115Mix(message.mid(16), m_xorKey)), shortKey);
    m_downloadRequests << seen;

    const QJsonObject asked = QJsonDocument::fromJson(seen.payload).object();
    const QString pickCode = asked.value(u"pickcode"_s).toString();
    if (!m_downloads.contains(pickCode))
        return refuse(u"文件不存在"_s);
    const QByteArray plain = m_downloads.value(pickCode);

    // The answer: its own 16 random bytes, then the mixed payload, signed in blocks of k - 11.
    QByteArray own(16, '\0');
    for (char &c : own)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    // The inner layer reuses the request's short key, so the requester can remove it; the outer
    // key comes from the first 12 of the 16 random bytes, which travel in front, unmixed, for the
    // reader to derive it again.
    const QByteArray answer = own
                              + fake115Mix(fake115Reversed(fake115Mix(plain, shortKey)),
                                           fake115Schedule(m_table, own, 12));
    QByteArray signedBlocks;
    // PKCS #1 v1.5 padding needs at least 11 bytes of each k-byte block. With k = 128, an answer
    // of 200 bytes splits into 117 and 83 and becomes 256 signed bytes.
    for (qsizetype at = 0; at < answer.size(); at += k - 11) {
        const std::optional<QByteArray> block = fake115Rsa(key.get(), answer.mid(at, k - 11), false);
        if (!block)
            return FixtureResponse::empty(500);
        signedBlocks += *block;
    }
    return fake115Json(QJsonObject{{u"state"_s, true},
                                   {u"msg"_s, QString()},
                                   {u"errno"_s, 0},
                                   {u"data"_s, QString::fromLatin1(signedBlocks.toBase64())}});
}
