/*
 * Edits the string of one text field: append, backspace and clear all go through setText, which
 * compares, stores and only then signals.
 */
#include "ui/focus/textfieldcontroller.h"

void TextFieldController::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void TextFieldController::append(const QString &part)
{
    if (!part.isEmpty())
        setText(m_text + part);
}

void TextFieldController::backspace()
{
    if (m_text.isEmpty())
        return;
    QString shorter = m_text;
    // A character outside the BMP, such as an emoji, takes two UTF-16 units; cutting one would
    // leave half a pair.
    shorter.chop(shorter.size() >= 2 && shorter.at(shorter.size() - 1).isLowSurrogate()
                         && shorter.at(shorter.size() - 2).isHighSurrogate()
                     ? 2
                     : 1);
    setText(shorter);
}
