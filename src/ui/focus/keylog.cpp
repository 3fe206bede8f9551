/*
 * Turns a key press into one debug line, with an empty text from describe telling logKey to write
 * nothing.
 */
#include "ui/focus/keylog.h"

#include "core/log/applogger.h"

#include <QKeySequence>

#include <algorithm>

using namespace Qt::StringLiterals;

QString KeyLog::describe(int key, const QString &text, bool obscured)
{
    if (obscured)
        return {};
    // A printable key is what the user types: never logged.
    const bool printable = !text.isEmpty()
                           && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isPrint(); });
    if (printable)
        return {};
    // Catches presses whose text is empty or not printable: Ctrl+A brings the control character
    // 0x01, but its key code 0x41 ends it here.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return {};
    QString name = QKeySequence(key).toString(QKeySequence::PortableText);
    if (name.isEmpty())
        name = u"Unknown"_s;
    // Qt::Key_Left gives "key: Left (0x1000012)".
    return u"key: "_s + name + u" (0x"_s + QString::number(key, 16) + u')';
}

void KeyLog::logKey(int key, const QString &text) const
{
    const QString line = describe(key, text, m_obscured);
    if (!line.isEmpty())
        AppLogger::debug(line);
}
