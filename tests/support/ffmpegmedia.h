#pragma once

#include <QString>
#include <QStringList>

// Media files that ffmpeg makes once per test process, in one temporary folder.
namespace FfmpegMedia {

// The folder the files lie in (other made files may go beside them).
QString folder();
// The path of `name`, made by `ffmpeg -v error -y <args> <path>` the first time it is asked for.
// A failing ffmpeg ends the test run with its error text.
QString make(const QString &name, const QStringList &args);

} // namespace FfmpegMedia
