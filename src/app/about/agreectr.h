#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class HttpClientFactory;

// The agreement page's controller: fetches the agreement text from the file host each time the
// page is ready; only a 200 answer's body is shown.
class AgreeCtr : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AgreeCtr is made by its route")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
public:
    struct Deps
    {
        HttpClientFactory *http = nullptr;
        // The file host's base address; empty: nothing is fetched.
        QString baseUrl;
    };

    explicit AgreeCtr(Deps deps, QObject *parent = nullptr);

    QString text() const { return m_text; }
    // Starts the fetch of "/file/tavolen/agree.txt" and returns at once.
    Q_INVOKABLE void onReady();

Q_SIGNALS:
    void textChanged();
    // A fetch ended (with or without a text).
    void fetched();

private:
    Deps m_deps;
    QString m_text;
};
