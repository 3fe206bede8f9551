#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

// Programme guides for live TV: the EPG API sources and the guides loaded from them.
class EpgService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    using QObject::QObject;

    bool loading() const { return m_loading; }
    qsizetype sourceCount() const { return m_sourceUrls.size(); }
    qsizetype guideCount() const { return 0; }

    // Clears the sources and guides and reloads the sources from the settings.
    QCoro::Task<> loadApiSources();

Q_SIGNALS:
    void loadingChanged();

private:
    bool m_loading = false;
    QList<QString> m_sourceUrls;
};
