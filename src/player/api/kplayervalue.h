/*
 * Carries playback state from the engines to C++ callers and, through read-only properties, to
 * QML. There are no setters for single fields: a change is described in a Changes record and
 * copyWith() returns a new value with it applied. Times are whole milliseconds throughout. A
 * default-built value is uninitialized and not playing, at position zero with normal speed.
 */
#pragma once

#include <QMetaType>
#include <QString>

#include <chrono>
#include <optional>

using KDuration = std::chrono::milliseconds;

// An immutable snapshot of one engine's playback state. Engines build new values with copyWith().
class KPlayerValue
{
    // A gadget has no change signals, so a binding sees new state only when whatever holds the
    // whole value announces a replacement.
    Q_GADGET
    Q_PROPERTY(bool isInitialized READ isInitialized CONSTANT)
    Q_PROPERTY(bool isPlaying READ isPlaying CONSTANT)
    Q_PROPERTY(bool isCompleted READ isCompleted CONSTANT)
    Q_PROPERTY(bool isBuffering READ isBuffering CONSTANT)
    Q_PROPERTY(qint64 positionMs READ positionMs CONSTANT)
    Q_PROPERTY(qint64 durationMs READ durationMs CONSTANT)
    Q_PROPERTY(qint64 bufferedMs READ bufferedMs CONSTANT)
    Q_PROPERTY(double volume READ volume CONSTANT)
    Q_PROPERTY(double speed READ speed CONSTANT)
    Q_PROPERTY(int width READ width CONSTANT)
    Q_PROPERTY(int height READ height CONSTANT)
    Q_PROPERTY(double aspectRatio READ aspectRatio CONSTANT)
    Q_PROPERTY(QString error READ error CONSTANT)
public:
    // About 1.78; it stays until copyWith() sets another ratio and is not recomputed from width
    // and height.
    static constexpr double kDefaultAspectRatio = 16.0 / 9.0;

    // The fields copyWith() replaces, e.g. value.copyWith({.isPlaying = true, .position = 5s});
    // designated initialisers follow the order of the value's fields.
    struct Changes
    {
        // Absent means "keep the old field", which lets false, zero and an empty text be set on
        // purpose.
        std::optional<bool> isInitialized = std::nullopt;
        std::optional<bool> isPlaying = std::nullopt;
        std::optional<bool> isCompleted = std::nullopt;
        std::optional<bool> isBuffering = std::nullopt;
        std::optional<KDuration> position = std::nullopt;
        std::optional<KDuration> duration = std::nullopt;
        std::optional<KDuration> buffered = std::nullopt;
        std::optional<double> volume = std::nullopt;
        std::optional<double> speed = std::nullopt;
        std::optional<int> width = std::nullopt;
        std::optional<int> height = std::nullopt;
        std::optional<double> aspectRatio = std::nullopt;
        std::optional<QString> error = std::nullopt;
    };

    KPlayerValue() = default;
    KPlayerValue copyWith(const Changes &changes) const;

    bool isInitialized() const { return m_isInitialized; }
    bool isPlaying() const { return m_isPlaying; }
    bool isCompleted() const { return m_isCompleted; }
    bool isBuffering() const { return m_isBuffering; }
    KDuration position() const { return m_position; }
    KDuration duration() const { return m_duration; }
    KDuration buffered() const { return m_buffered; }
    // The same times as plain counts for the properties above: 5 s reads as 5000.
    qint64 positionMs() const { return m_position.count(); }
    qint64 durationMs() const { return m_duration.count(); }
    qint64 bufferedMs() const { return m_buffered.count(); }
    double volume() const { return m_volume; }
    double speed() const { return m_speed; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    double aspectRatio() const { return m_aspectRatio; }
    QString error() const { return m_error; }

    Q_INVOKABLE QString toString() const;

    // Compares every field, the doubles exactly, so a position one millisecond further makes two
    // values unequal.
    bool operator==(const KPlayerValue &other) const = default;

private:
    bool m_isInitialized = false;
    bool m_isPlaying = false;
    bool m_isCompleted = false;
    bool m_isBuffering = false;
    KDuration m_position{0};
    // Zero stands for a length not known yet.
    KDuration m_duration{0};
    KDuration m_buffered{0};
    // Full volume on the 0 to 100 scale that KPlayerDriver::setVolume() takes.
    double m_volume = 100.0;
    double m_speed = 1.0;
    int m_width = 0;
    int m_height = 0;
    double m_aspectRatio = kDefaultAspectRatio;
    // Empty while there is no error.
    QString m_error;
};

// Lets the value travel in a QVariant; it needs the complete type, so it follows the class.
Q_DECLARE_METATYPE(KPlayerValue)
