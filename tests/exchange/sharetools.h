#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtDebug>

// The shell tools the share-text tests check the product against.
namespace ShareTools {

// Runs a tool with `input` on its standard input; its standard output, or a null array on failure.
inline QByteArray run(const QString &program, const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args << p.readAllStandardError();
        return {};
    }
    QByteArray out = p.readAllStandardOutput();
    if (out.isNull())
        out = QByteArray("");
    return out;
}

// `base64 -d`, then `openssl enc -d -aes-256-ctr -nopad`: the plaintext with its padding bytes.
inline QByteArray decryptWithCli(const QString &text, const QByteArray &key, const QByteArray &iv)
{
    const QByteArray cipher = run(QStringLiteral("base64"), {QStringLiteral("-d")}, text.mid(8).toLatin1());
    if (cipher.isNull())
        return {};
    return run(QStringLiteral("openssl"),
               {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-ctr"), QStringLiteral("-nopad"),
                QStringLiteral("-K"), QString::fromLatin1(key.toHex()), QStringLiteral("-iv"),
                QString::fromLatin1(iv.toHex())},
               cipher);
}

// The plaintext without its PKCS7 bytes; null when they do not check.
inline QByteArray unpad(const QByteArray &plain)
{
    if (plain.isEmpty())
        return {};
    const int pad = static_cast<unsigned char>(plain.back());
    if (pad < 1 || pad > 16 || plain.right(pad) != QByteArray(pad, static_cast<char>(pad)))
        return {};
    return plain.left(plain.size() - pad);
}

} // namespace ShareTools
