#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// The platform's file picker and save dialog behind one interface, so that tests can answer
// with paths of their own. Each call answers once, on a later event-loop turn or later.
class FilePickers : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("FilePickers comes from the code that opens a picker")
public:
    // Local paths; none when the user cancelled.
    using PathsDone = std::function<void(std::optional<QStringList>)>;

    using QObject::QObject;

    // Files to open, limited to these extensions (without dot, e.g. "txt").
    virtual void pickFilesByExtension(const QStringList &extensions, PathsDone done) = 0;
    // Where to save a file: the dialog titled `title` proposes `proposedName`; any file type.
    virtual void chooseSavePath(const QString &title, const QString &proposedName, PathsDone done) = 0;
};

// Hands each request to a FileChooser in the window (which shows the platform's dialog) and
// passes its answer back. A request nobody answers stays open until the object goes.
class WindowFilePickers : public FilePickers
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("WindowFilePickers is made by the code that opens a picker")
public:
    using FilePickers::FilePickers;

    void pickFilesByExtension(const QStringList &extensions, PathsDone done) override;
    void chooseSavePath(const QString &title, const QString &proposedName, PathsDone done) override;

    // The chooser's answer to `request`: the chosen paths, none (empty) when cancelled.
    Q_INVOKABLE void answer(int request, const QStringList &paths);

Q_SIGNALS:
    // `nameFilters` in the dialog's form, e.g. "*.txt".
    void openRequested(int request, const QStringList &nameFilters);
    void saveRequested(int request, const QString &title, const QString &proposedName);

private:
    int m_next = 0;
    QHash<int, PathsDone> m_pending;
};
