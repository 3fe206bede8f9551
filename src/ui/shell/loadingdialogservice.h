#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The app-wide loading dialog for code outside QML: one at a time, shown and hidden by the root
// view on these requests. `showing` is the process-wide flag; Back closing the dialog clears it.
class LoadingDialogService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("LoadingDialogService comes from AppContext")
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
public:
    using QObject::QObject;

    bool showing() const { return m_showing; }
    // A dialog already shown is closed first; `text` (optional) shows under the spinner.
    Q_INVOKABLE void showLoadingDialog(const QString &text = {});
    Q_INVOKABLE void hideLoadingDialog();
    // The root view's dialog closed by its own means (Back).
    Q_INVOKABLE void dialogClosed();

Q_SIGNALS:
    void showRequested(const QString &text);
    void hideRequested();
    void showingChanged();

private:
    void setShowing(bool showing);
    bool m_showing = false;
};
