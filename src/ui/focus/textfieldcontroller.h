#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The text of one text field, owned by the field's controller: the field shows `text` and writes
// what the user types back to it; code (a chip, an on-screen keyboard) edits it the same way.
class TextFieldController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("TextFieldController belongs to a page controller")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    using QObject::QObject;

    QString text() const { return m_text; }
    // Emits textChanged only when the text differs.
    void setText(const QString &text);
    // Appends `part` (a key of an on-screen keyboard).
    Q_INVOKABLE void append(const QString &part);
    // Removes the last character; nothing when the text is empty.
    Q_INVOKABLE void backspace();
    Q_INVOKABLE void clear() { setText(QString()); }

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
};
