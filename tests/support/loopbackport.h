#pragma once

#include <QtGlobal>

#include <initializer_list>

class QProcess;

// A port of 127.0.0.1 that was free a moment ago (0 when none could be had).
quint16 freeLoopbackPort();
// Whether the process `pid` holds the socket that listens on 127.0.0.1:`port`. A port that answers
// may belong to another test that was handed it between freeLoopbackPort() and the server's bind.
bool loopbackPortHeldBy(quint16 port, qint64 pid);
// Waits until `process` runs and listens on every port in `ports` itself. False when it exits, when
// another process holds one of the ports (pick new ports and start again) or after `timeoutMs`.
bool waitUntilListening(QProcess &process, std::initializer_list<quint16> ports, int timeoutMs);
// Ends a test server's process: terminate, then kill after `graceMs`.
void stopServerProcess(QProcess &process, int graceMs);
