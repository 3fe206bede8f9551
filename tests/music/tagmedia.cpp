/*
 * Generates short audio files in two passes: ffmpeg encodes the sound and the basic tags, with the
 * cover where it can, then TagLib reopens the tagged files to add the rest. The JPEG is rendered
 * first because later commands read it as an input. Finished paths go into one map keyed by format
 * name, which the second pass and the header's getters read, so those getters give an empty string
 * until make() has filled it. The first failing step ends the run with its message in `error`.
 */
#include "tagmedia.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

using namespace Qt::StringLiterals;

namespace {

bool ffmpeg(const QStringList &args, QString *error)
{
    QProcess p;
    p.start(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-y"_s} + args);
    // A missing program, a run over 60 s, a crash and a non-zero exit code all count as failure.
    // The exit code means something only after a normal exit, so it is tested last.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = u"ffmpeg %1: %2"_s.arg(args.join(u' '), QString::fromUtf8(p.readAllStandardError()));
        return false;
    }
    return true;
}

TagLib::String utf8(const QString &text)
{
    // TagLib reads a std::string as Latin-1 unless told otherwise, which would garble the Chinese
    // lyrics.
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

TagLib::ByteVector bytesOf(const QByteArray &data)
{
    // The size is passed explicitly because image data holds zero bytes, which would end a plain C
    // string early.
    return TagLib::ByteVector(data.constData(), static_cast<unsigned>(data.size()));
}

} // namespace

QByteArray TagMedia::bytes(const QString &path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TagMedia::make(QString *error)
{
    if (!m_dir.isValid()) {
        *error = u"no temporary folder"_s;
        return false;
    }
    const QDir dir(m_dir.path());
    const QString jpeg = dir.filePath(u"red.jpg"_s);
    if (!ffmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=red:s=32x32:d=1"_s, u"-frames:v"_s, u"1"_s, jpeg}, error))
        return false;
    const QStringList tags{u"-metadata"_s, u"title="_s + kTitle, u"-metadata"_s, u"artist="_s + kArtist};
    const QStringList sine{u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=d=1"_s};
    // Both inputs are mapped whole, and the JPEG stream is copied without re-encoding.
    const QStringList withCover = sine + QStringList{u"-i"_s,          jpeg,      u"-map"_s,
                                                     u"0"_s,           u"-map"_s, u"1"_s,
                                                     u"-c:v"_s,        u"copy"_s, u"-disposition:v"_s,
                                                     u"attached_pic"_s};
    struct Made
    {
        QString format;
        QStringList args;
    };
    const QList<Made> made{
        {u"mp3"_s, withCover + QStringList{u"-id3v2_version"_s, u"3"_s}},
        {u"flac"_s, withCover},
        {u"m4a"_s, withCover + QStringList{u"-c:a"_s, u"aac"_s, u"-movflags"_s, u"+faststart"_s}},
        {u"ogg"_s, sine + QStringList{u"-c:a"_s, u"libvorbis"_s}},
        {u"wav"_s, sine},
    };
    for (const Made &m : made) {
        const QString path = dir.filePath(u"song."_s + m.format);
        if (!ffmpeg(m.args + tags + QStringList{path}, error))
            return false;
        m_files.insert(m.format, path);
    }
    const QString untagged = dir.filePath(u"untagged.mp3"_s);
    // Dropping the input's metadata, switching off both ID3 versions and suppressing the encoder's
    // signature together leave a bare MP3. It is also left out of the TagLib loop below, which
    // would give it lyrics.
    if (!ffmpeg(sine
                    + QStringList{u"-map_metadata"_s, u"-1"_s, u"-fflags"_s, u"+bitexact"_s, u"-id3v2_version"_s,
                                  u"0"_s, u"-write_id3v1"_s, u"0"_s, untagged},
                error))
        return false;
    m_files.insert(u"untagged"_s, untagged);
    const QString longMp3 = dir.filePath(u"long.mp3"_s);
    // The fixed bit rate makes the size predictable: 128,000 bit/s x 30 s / 8 = 480,000 bytes of
    // sound.
    if (!ffmpeg(QStringList{u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=d=30"_s, u"-b:a"_s, u"128k"_s, u"-id3v2_version"_s,
                            u"3"_s}
                    + tags + QStringList{longMp3},
                error))
        return false;
    m_files.insert(u"long"_s, longMp3);

    // What ffmpeg cannot write: lyrics in each format's own frame, and the Ogg and WAV pictures.
    const QByteArray cover = bytes(jpeg);
    for (const QString &format : {u"mp3"_s, u"flac"_s, u"m4a"_s, u"ogg"_s, u"wav"_s, u"long"_s}) {
        TagLib::FileRef ref(QFile::encodeName(m_files.value(format)).constData());
        if (ref.isNull()) {
            *error = u"TagLib cannot open the "_s + format;
            return false;
        }
        // setProperties() replaces the whole set, so the existing properties are read first and
        // one key is changed; title and artist survive that way.
        TagLib::PropertyMap properties = ref.file()->properties();
        properties.replace("LYRICS", TagLib::StringList(utf8(kLyrics)));
        ref.file()->setProperties(properties);
        if (auto *ogg = dynamic_cast<TagLib::Ogg::Vorbis::File *>(ref.file())) {
            // The tag takes ownership of the picture once it is added, so it is not deleted here;
            // the same goes for the WAV frame below.
            auto *picture = new TagLib::FLAC::Picture;
            picture->setType(TagLib::FLAC::Picture::FrontCover);
            picture->setMimeType("image/jpeg");
            picture->setData(bytesOf(cover));
            ogg->tag()->addPicture(picture);
        } else if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(ref.file())) {
            auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
            frame->setMimeType("image/jpeg");
            frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            frame->setPicture(bytesOf(cover));
            wav->ID3v2Tag()->addFrame(frame);
        }
        if (!ref.save()) {
            *error = u"TagLib cannot save the "_s + format;
            return false;
        }
    }
    return true;
}
