#pragma once

#include <QString>

// 20 s sine tones made by ffmpeg once per test run, in a temporary folder.
namespace SineMedia {
// 440 Hz, title "Sine A", artist "X", album "Y".
QString a();
// 660 Hz, title "Sine B".
QString b();
// As a(), with a PNG cover stored as an attached picture.
QString withCover();
} // namespace SineMedia
