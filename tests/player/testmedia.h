#pragma once

#include <QString>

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
} // namespace TestMedia
