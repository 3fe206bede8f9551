/*
 * Keeps the `showing` flag in step with the show and hide requests sent to the view.
 */
#include "ui/shell/loadingdialogservice.h"

void LoadingDialogService::setShowing(bool showing)
{
    if (m_showing == showing)
        return;
    m_showing = showing;
    Q_EMIT showingChanged();
}

void LoadingDialogService::showLoadingDialog(const QString &text)
{
    if (m_showing)
        Q_EMIT hideRequested();
    setShowing(true);
    Q_EMIT showRequested(text);
}

void LoadingDialogService::hideLoadingDialog()
{
    if (m_showing)
        Q_EMIT hideRequested();
    setShowing(false);
}

void LoadingDialogService::dialogClosed()
{
    // No hideRequested here: the dialog is already gone, so only the flag needs to follow.
    setShowing(false);
}
