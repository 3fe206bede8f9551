#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

// Programme guides for live TV. Stub where the guides come from: loadApiSources() does not read
// the EPG API sources yet, so there are never sources or guides.
class EpgService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    using QObject::QObject;

    bool loading() const { return m_loading; }
    qsizetype sourceCount() const { return m_sourceUrls.size(); }
    // Always 0: no guide is loaded yet.
    qsizetype guideCount() const { return 0; }

    // Stub: empties the source list, loads nothing, and logs one debug line saying so.
    QCoro::Task<> loadApiSources();

Q_SIGNALS:
    void loadingChanged();

private:
    bool m_loading = false;
    QList<QString> m_sourceUrls;
};
