#pragma once

#include "player/api/kwaiters.h"
#include "player/mpv/mpvcontroller.h"

#include <QCoroTask>
#include <QObject>
#include <QSizeF>
#include <QString>

#include <memory>

// Reads what a media's container says about its video with a silent, paused libmpv player of
// its own (no output; at most its first frames are decoded), which closes as soon as the track
// list is known (or the media failed). For platforms that report neither the sample aspect nor why an address failed.
class MpvMediaProbe : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        bool done = false;
        // The picture as shown: the stored size with the sample aspect applied; empty when the
        // media has no video or could not be read.
        QSizeF displaySize{};
        // Why the media could not be read (mpv's error and the logged reasons), redacted.
        QString failure{};
    };

    // `options` go to the player after its own (tests pass ao=null).
    MpvMediaProbe(QString url, bool verifyCertificates, MpvOptionList options = {}, QObject *parent = nullptr);
    ~MpvMediaProbe() override;

    void start();
    const Result &result() const { return m_result; }
    // Completes when the probe is done, or when it goes away first.
    QCoro::Task<Result> finished();

Q_SIGNALS:
    void done();

private:
    void finish(Result result);

    QString m_url;
    bool m_verify;
    MpvOptionList m_options;
    std::unique_ptr<MpvController> m_player;
    Result m_result;
    KWaiters<bool> m_waiters{false};
};
