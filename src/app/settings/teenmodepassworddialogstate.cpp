/*
 * Checks a typed teen-mode password against the stored one and, on success, switches the mode
 * through SettingCtr. confirm() passes copies of the entry, the stored value and the new password
 * to a worker for the slow hashing, and does the saving, toasts and signals in a callback once the
 * result is back. The worker touches no settings; it only reports in TeenPasswordCheck what should
 * be stored. m_busy spans the whole trip, so one check runs at a time.
 */
#include "app/settings/teenmodepassworddialogstate.h"

#include "app/settings/settingctr.h"
#include "core/i18n/translate.h"
#include "core/log/applogger.h"
#include "core/settings/settingservice.h"
#include "core/util/passwordhash.h"
#include "ui/shell/toastservice.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

// What the worker found: whether the entry opened the lock, and the hashes to store.
struct TeenPasswordCheck
{
    bool matched = false;
    bool hashFailed = false;
    QString storeEntry; // the entry's hash: first password, or a plain stored one replaced
    QString storeNew;   // the new password's hash in change mode
};

// A wrong entry returns before any new hash is made, so both store fields stay empty and nothing
// can be saved. An empty `next` means that no replacement was asked for or none was typed.
TeenPasswordCheck checkTeenPassword(const QString &entry, const QString &stored, const QString &next, int iterations)
{
    TeenPasswordCheck out;
    if (!stored.isEmpty()) {
        out.matched = PasswordHash::matches(entry, stored);
        if (!out.matched)
            return out;
        // If this hash cannot be made, storeEntry stays empty: the old value is kept and the match
        // still counts.
        if (!PasswordHash::isHashed(stored))
            out.storeEntry = PasswordHash::make(entry, iterations);
    } else {
        out.matched = true;
        out.storeEntry = PasswordHash::make(entry, iterations);
        // An empty hash counts as a failure; if it were saved, it would read as no password at
        // all.
        out.hashFailed = out.storeEntry.isEmpty();
    }
    if (!next.isEmpty()) {
        out.storeNew = PasswordHash::make(next, iterations);
        out.hashFailed = out.hashFailed || out.storeNew.isEmpty();
    }
    return out;
}

// The check on a worker thread.
QCoro::Task<TeenPasswordCheck> runTeenPasswordCheck(QString entry, QString stored, QString next, int iterations)
{
    auto checking = QtConcurrent::run([entry, stored, next, iterations] {
        return checkTeenPassword(entry, stored, next, iterations);
    });
    co_return co_await checking;
}

} // namespace

TeenModePasswordDialogState::TeenModePasswordDialogState(SettingCtr *ctr, QObject *parent)
    : QObject(parent)
    , m_ctr(ctr)
{
    if (SettingService *settings = ctr ? ctr->deps().settings : nullptr)
        m_noPassword = settings->getTeenagerPwd().isEmpty();
}

void TeenModePasswordDialogState::setPassword(const QString &text)
{
    if (m_password == text)
        return;
    m_password = text;
    Q_EMIT passwordChanged();
}

void TeenModePasswordDialogState::setNewPassword(const QString &text)
{
    if (m_newPassword == text)
        return;
    m_newPassword = text;
    Q_EMIT passwordChanged();
}

void TeenModePasswordDialogState::toggleChangeMode()
{
    m_changeMode = !m_changeMode;
    Q_EMIT stateChanged();
}

void TeenModePasswordDialogState::confirm()
{
    SettingService *settings = m_ctr ? m_ctr->deps().settings : nullptr;
    if (m_busy || !settings)
        return;
    // Both passwords are trimmed before they are checked or hashed, so spaces around 1234 make no
    // difference.
    const QString entry = m_password.trimmed();
    if (entry.isEmpty()) {
        toast(u"password_edit"_s);
        return;
    }
    const QString stored = settings->getTeenagerPwd();
    const bool change = m_changeMode;
    const QString next = change ? m_newPassword.trimmed() : QString();
    setBusy(true);
    const int iterations = m_ctr->deps().teenPasswordIterations;
    // With `this` as the context, the callback is dropped if the dialog state is destroyed while
    // the worker runs.
    QCoro::connect(runTeenPasswordCheck(entry, stored, next, iterations), this,
                   [this, change, next](const TeenPasswordCheck &check) {
                       setBusy(false);
                       // The page may have gone while the worker ran, so the service is looked up
                       // again through m_ctr.
                       SettingService *s = m_ctr ? m_ctr->deps().settings : nullptr;
                       if (!s)
                           return;
                       if (!check.matched) {
                           toast(u"incorrect_password"_s);
                           return;
                       }
                       if (check.hashFailed) {
                           // Never fall back to keeping the password as typed.
                           AppLogger::error(u"青少年模式密码无法加密保存"_s);
                           Q_EMIT refused(u"hash"_s);
                           return;
                       }
                       // Comes before the test for an empty new password, so a first password or a
                       // replaced plain one is stored even when the change is then refused.
                       if (!check.storeEntry.isEmpty()) {
                           s->saveTeenagerPwd(check.storeEntry);
                           if (m_noPassword) {
                               m_noPassword = false;
                               Q_EMIT stateChanged();
                           }
                       }
                       if (change) {
                           if (next.isEmpty()) {
                               toast(u"enter_new_password"_s);
                               return;
                           }
                           // Saved after storeEntry, so this one stays: a first entry 1111 with
                           // the new password 2222 ends with the hash of 2222.
                           s->saveTeenagerPwd(check.storeNew);
                       }
                       m_ctr->setTeenMode(!m_ctr->teenMode());
                       Q_EMIT closeRequested();
                   });
}

void TeenModePasswordDialogState::toast(const QString &key)
{
    // refused() goes out even when there is no page or toast service to show the text.
    if (ToastService *t = m_ctr ? m_ctr->deps().toast : nullptr)
        t->showToast(translate(key));
    Q_EMIT refused(key);
}

void TeenModePasswordDialogState::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT stateChanged();
}
