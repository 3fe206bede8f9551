#pragma once

#include "app/shellrig.h"
#include "support/logcapture.h"

#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The smoke check of one page or dialog of the real program, driven as a keyboard user drives
// it: open it, wait for its loading to end, read what QML and the program's log said, look for
// untranslated texts, walk every control with the arrows, go Back and keep a screenshot. Each
// fault found is one line of the report, prefixed with the name of what was checked.
//
//     PageWalker walker(rig);
//     walker.checkPage(u"/setting"_s, [&] { rig.router()->push(u"/setting"_s); });
//     walker.checkDialog(u"/setting teen mode"_s, [&] { ... focus the switch, press Enter ... });
//     QVERIFY2(walker.faults().isEmpty(), qPrintable(walker.report()));
//
// Dialogs are checked over the page that opens them; their opener focuses the control that
// opens the dialog and presses Enter (or whatever key opens it). The page of checkPage() is left
// open until its Back; a dialog check needs the page open, so it runs in the `whileOpen` step.
class PageWalker
{
public:
    explicit PageWalker(ShellRig &rig);
    ~PageWalker();
    PageWalker(const PageWalker &) = delete;
    PageWalker &operator=(const PageWalker &) = delete;

    // Checks the page that `open` puts on top: open, wait for the page states, messages, texts,
    // keys, screenshot `name`; then `whileOpen` (dialog checks); then Back, after which the page
    // before is on top again and the registry holds what it held before the page was opened.
    // Answers whether no fault was found for it.
    bool checkPage(const QString &name, const std::function<void()> &open, const std::function<void()> &whileOpen = {});
    // The same checks for a dialog, popover, drawer or sheet that `open` opens over the current
    // page; then `whileOpen` (the checks of a dialog it opens in turn); then Back closes it and
    // leaves the focus on the control that had it before `open`.
    bool checkDialog(const QString &name, const std::function<void()> &open,
                     const std::function<void()> &whileOpen = {});

    // The same for a sheet that lies inside its page rather than in a popup (the assistant's chat
    // sheet): the visible item named `sheetName` once `open` ran; only its controls count.
    bool checkSheet(const QString &name, const QString &sheetName, const std::function<void()> &open);

    // The checks of a page without its opening and Back, on what is shown now (a tab of the home
    // page after a switch): page states, messages, texts, keys, screenshot `name`.
    bool checkShown(const QString &name);

    // The steps on their own, on what is shown now (the top popup, else the window).
    // Waits until every shown page state view has left LOADING (at most `timeoutMs`); false
    // when one did not, with a fault.
    bool waitForPageStates(const QString &name, int timeoutMs = 10000);
    // Texts shown that equal a translation key.
    QStringList keysShown() const;
    // Walks every control reachable from the focus with the four arrows; answers the faults.
    QStringList walkKeys();
    // Saves the window into page-shots/ beside the test executable as `name` (made a file name).
    void shot(const QString &name);
    // The QML/JS warnings and log errors that came since the last call.
    QStringList takeMessages();

    // Registry entries that a closed page or dialog may leave behind: the assistant's conversation
    // lives for the whole run, and services made once on first use stay.
    void allowLeftBehind(const QString &entryName) { m_allowedLeftovers << entryName; }

    // Error lines of the program's log that the next check sets off on purpose and that are no
    // fault (an entry whose server is down, on its way through a check): each line that contains
    // one of `texts` is left out of that check's messages, including its Back.
    void expectLogErrors(const QStringList &texts) { m_expectedErrors = texts; }

    // The players keep the focus on their page, whose keys drive playback, while their controls
    // hide: for the next checked page, focus on the page at the start is no fault; the walk
    // brings the controls up with `revealKey` (Menu toggles a player's bars) and enters them
    // with Down, as a remote's user does.
    void expectFocusOnPage(Qt::Key revealKey = Qt::Key_Menu)
    {
        m_focusOnPage = true;
        m_revealKey = revealKey;
    }

    QStringList faults() const { return m_faults; }
    // The faults, one a line; printed whole (a failed check's message is cut short).
    QString report() const;

    // Where the screenshot `name` is saved.
    static QString shotFile(const QString &name);

private:
    void fault(const QString &name, const QString &what);
    void addFaults(const QString &name, const QStringList &what);
    bool waitSettled();
    // The checks of a dialog or sheet: `started` answers it from the moment it comes up until it
    // has gone, `shown` once it has come to rest; `entered` runs when it has come.
    bool checkOverlay(const QString &name, const QString &kind, const std::function<void()> &open,
                      const std::function<QQuickItem *()> &started, const std::function<QQuickItem *()> &shown,
                      const std::function<void(QQuickItem *)> &entered, const std::function<void()> &whileOpen = {});
    bool backTo(const QString &name, QQuickItem *page, bool player, int timeoutMs = 20000);
    QStringList registryNow() const;
    // What is checked now: the sheet, else the top popup, else the window; and its controls.
    QQuickItem *checkedScope() const;
    QList<QQuickItem *> scopedControls() const;
    void checkRegistry(const QString &name, const QStringList &before);
    static void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

    ShellRig &m_rig;
    LogCapture m_log;
    qsizetype m_logSeen = 0;
    QStringList m_messages;
    QStringList m_faults;
    QStringList m_allowedLeftovers;
    QStringList m_expectedErrors;
    QSet<QString> m_keys;
    bool m_focusOnPage = false;
    QPointer<QQuickItem> m_sheet;
    Qt::Key m_revealKey = Qt::Key_Menu;
    QtMessageHandler m_previous = nullptr;
    QMetaObject::Connection m_engineWarnings;
};

// Pushes `route` with `args` on the page stack of `rig` (for checkPage()'s `open`).
inline std::function<void()> pushRoute(ShellRig &rig, const QString &route, const QVariantMap &args = {})
{
    return [&rig, route, args] { rig.router()->push(route, args); };
}

// Focuses the visible item named `objectName` and presses `key` (for checkDialog()'s `open`);
// fails the running test when no such item shows within 10 s.
std::function<void()> pressOn(ShellRig &rig, const QString &objectName, Qt::Key key = Qt::Key_Return);
