#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

// Audio files made by ffmpeg for the tag tests, each titled "晴天" by the artist "X" with a red
// JPEG cover and the lyrics kLyrics. ffmpeg writes what it can (pictures in MP3, FLAC and M4A);
// TagLib adds the rest (lyrics as USLT, ©lyr or LYRICS; the Ogg and WAV pictures).
class TagMedia
{
public:
    static inline const QString kTitle = QStringLiteral("晴天");
    static inline const QString kArtist = QStringLiteral("X");
    static inline const QString kLyrics = QStringLiteral("[00:01.00]故事的小黄花\n[00:05.00]从出生那年就飘着");

    // Makes the files; false with `error` set when a tool failed.
    bool make(QString *error);

    QString dir() const { return m_dir.path(); }
    // "mp3", "flac", "m4a", "ogg", "wav": the tagged files.
    QString file(const QString &format) const { return m_files.value(format); }
    // An MP3 without any tag.
    QString untagged() const { return m_files.value(QStringLiteral("untagged")); }
    // A tagged MP3 of about 480 KB, larger than the head that is fetched.
    QString longMp3() const { return m_files.value(QStringLiteral("long")); }
    QByteArray bytes(const QString &path) const;

private:
    QTemporaryDir m_dir;
    QMap<QString, QString> m_files;
};
