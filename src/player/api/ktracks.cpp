/*
 * Prints track records as one line of text each, writing "null" for an absent field so that it
 * differs from an empty one.
 */
#include "player/api/ktracks.h"

using namespace Qt::StringLiterals;

namespace {
QString text(const std::optional<QString> &v)
{
    return v ? *v : u"null"_s;
}
QString text(const std::optional<int> &v)
{
    return v ? QString::number(*v) : u"null"_s;
}
} // namespace

QString KVideoTrack::toString() const
{
    return u"KVideoTrack(id: "_s + id + u", title: "_s + title + u", codec: "_s + codec + u", "_s
           + QString::number(width) + u"x"_s + QString::number(height) + u", fps: "_s + QString::number(fps) + u")"_s;
}

QString KAudioTrack::toString() const
{
    // Language and index are among the fields left out, so audio tracks that differ only there
    // print the same.
    return u"KAudioTrack(id: "_s + text(id) + u", title: "_s + text(title) + u", codec: "_s + text(codec)
           + u", channels: "_s + text(channels) + u")"_s;
}

QString KSubtitleTrack::toString() const
{
    return u"KSubtitleTrack(id: "_s + text(id) + u", title: "_s + text(title) + u", language: "_s + text(language)
           + u")"_s;
}
