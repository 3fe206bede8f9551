#pragma once

#include <QtGlobal>

class QProcess;

// A port of 127.0.0.1 that was free a moment ago (0 when none could be had).
quint16 freeLoopbackPort();
// Whether something accepts connections on 127.0.0.1:`port` (waits at most 200 ms).
bool loopbackPortAnswers(quint16 port);
// Ends a test server's process: terminate, then kill after `graceMs`.
void stopServerProcess(QProcess &process, int graceMs);
