#pragma once

#include <QString>
#include <QStringList>

// Media made by ffmpeg once per test run, in a temporary folder.
namespace TestMedia {
// 12 s, 1920x800, H.264 + AAC, moov at the front.
QString mp4();
// Matroska with one video and two audio tracks, the second titled "Commentary".
QString mkvTwoAudio();
// A small SRT subtitle file.
QString srt();
// 4 s of the test pattern at 320x180, for the picture tests.
QString smallMp4();
// 4 s stored at 720x576 with a 64:45 sample aspect: shown at 1024x576 (16:9).
QString anamorphicMp4();
// 20 s of the test pattern at 320x180 with sound, moov at the front.
QString twentySecondMp4();
// 4 s of four flat quarters, red, lime, blue and white: 320x180, or 1280x720 tagged BT.709.
QString colourQuartersMp4(bool hd = false);
// 4 s of the test pattern as MPEG-TS, an HLS segment.
QString segmentTs();
// An empty file, and a text file named like a movie.
QString emptyMp4();
QString textMp4();
// ffmpeg input arguments of a live channel: `seconds` of a flat `colour`, then the test pattern
// without end, with sound, encoded as it is read (a key frame every 10 s, as broadcasters do).
QStringList liveChannelArgs(const QString &colour, int seconds = 3);
} // namespace TestMedia
