/*
 * Hex digits are plain ASCII, so the Latin-1 conversion loses nothing.
 */
#include "core/util/md5hex.h"

#include <QCryptographicHash>

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}
