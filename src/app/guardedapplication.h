#pragma once

#include <QApplication>

// The application object. An exception escaping an event handler is logged with
// "未捕获平台异常" and treated as handled, so the run goes on.
class GuardedApplication : public QApplication
{
    Q_OBJECT
public:
    GuardedApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
