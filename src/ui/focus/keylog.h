#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Writes the keys pressed in a text field to the debug log. Nothing is written for a field that
// hides its text (it may hold a password), and no printable character of any field is written.
class KeyLog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool obscured MEMBER m_obscured NOTIFY obscuredChanged)
public:
    using QObject::QObject;

    // The line for a key press, or an empty text when it must not be logged.
    static QString describe(int key, const QString &text, bool obscured);
    Q_INVOKABLE void logKey(int key, const QString &text) const;

Q_SIGNALS:
    void obscuredChanged();

private:
    bool m_obscured = false;
};
