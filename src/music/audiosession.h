#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// How the shared player asks the system to treat its sound.
struct AudioSessionConfiguration
{
    // Apple-style category and mode.
    QString category;
    QString mode;
    // Android-style audio attributes and focus.
    QString contentType;
    QString usage;
    QString focusGain;

    // Music: playback, default mode, media content with audio-focus gain.
    static AudioSessionConfiguration music()
    {
        return {QStringLiteral("playback"), QStringLiteral("default"), QStringLiteral("music"), QStringLiteral("media"),
                QStringLiteral("gain")};
    }
    bool operator==(const AudioSessionConfiguration &other) const = default;
};

// The system's audio session: where the platform has one, it says when other sound interrupts
// ours, when the headphones go, and which output devices come and go. Linux offers none: the
// program runs without it.
class AudioSession : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isConfigured() const = 0;
    virtual QCoro::Task<> configure(AudioSessionConfiguration configuration) = 0;
    // Answers the error text when the system refused, none on success.
    virtual QCoro::Task<std::optional<QString>> setActive(bool active) = 0;

Q_SIGNALS:
    // Other sound began or ended (`type` names its kind: "pause", "duck", "unknown" ...).
    void interruption(bool begin, const QString &type);
    // The output went from headphones to the speakers.
    void becomingNoisy();
    void devicesChanged(const QStringList &added, const QStringList &removed);
};
