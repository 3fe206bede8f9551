#pragma once

#include <QString>

// A server's answer text made fit for a toast or dialog: markup tags removed, runs of white space
// folded into one blank, trimmed, and cut to at most `maxChars` characters (the last one "…" when
// cut). The result never looks like rich text to a Text item.
QString plainTextSnippet(const QString &text, int maxChars = 200);
