#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class SettingCtr;

// The teen-mode password dialog: the first confirmed password becomes the lock, afterwards the
// stored one must be typed to switch teen mode either way; change mode also replaces it.
// The password is kept only as a salted PBKDF2 hash; a value an older version stored as typed is
// accepted once and replaced by its hash. Hashing runs on a worker thread; a second "sure" while
// one is checked is ignored.
class TeenModePasswordDialogState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SettingCtr.createTeenModeDialogState")
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool noPassword READ noPassword NOTIFY stateChanged)
    Q_PROPERTY(bool changeMode READ changeMode NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
public:
    explicit TeenModePasswordDialogState(SettingCtr *ctr, QObject *parent = nullptr);

    QString password() const { return m_password; }
    void setPassword(const QString &text);
    QString newPassword() const { return m_newPassword; }
    void setNewPassword(const QString &text);
    bool noPassword() const { return m_noPassword; }
    bool changeMode() const { return m_changeMode; }
    bool busy() const { return m_busy; }

    // The "sure" button.
    Q_INVOKABLE void confirm();
    // The "change_password" button: shows or hides the new-password field.
    Q_INVOKABLE void toggleChangeMode();

Q_SIGNALS:
    void passwordChanged();
    void stateChanged();
    // Teen mode was switched: the dialog closes.
    void closeRequested();
    // A "sure" ended without switching (its toast told why).
    void refused(const QString &reason);

private:
    void toast(const QString &key);
    void setBusy(bool busy);

    QPointer<SettingCtr> m_ctr;
    QString m_password;
    QString m_newPassword;
    bool m_noPassword = true;
    bool m_changeMode = false;
    bool m_busy = false;
};
