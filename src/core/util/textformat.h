#pragma once

#include <QString>

#include <chrono>

// "HH:MM:SS" with at least two digits each; hours do not wrap (100 hours give "100:00:00").
// Whole seconds only, truncated; a negative duration gives "00:00:00".
QString formatDuration(std::chrono::microseconds duration);

// formatDuration of whole seconds.
QString formatHms(qint64 seconds);

// A byte count with two decimals and its unit directly after it ("999.00B", "1.50KB"); the unit
// goes up every three decimal digits (so 1000 bytes show as "0.98KB"), at most "TB". Below 1 byte
// gives "0 B".
QString formatBytes(qint64 bytes);

// A transfer count in binary steps: whole bytes below 1 KB ("512B"), else two decimals ("1.50KB",
// "1.00MB"), the unit right after the number, at most "TB"; below 1 byte gives "0B". Unlike
// formatBytes the unit goes up at 1024, not at four decimal digits.
QString formatByteCount(qint64 bytes);

// The local calendar date of a Unix time in seconds as year-month-day without padding ("2024-3-7");
// an instant outside the calendar's range gives an empty text.
QString formatDateYmd(qint64 secondsSinceEpoch);

// The local time of a Unix time in seconds: the date as formatDateYmd, a blank and "HH:MM:SS"
// ("2024-3-7 09:05:00"); an instant outside the calendar's range gives an empty text.
QString formatEpochSeconds(qint64 secondsSinceEpoch);

// Whole seconds as "mm:ss": the minutes are not split into hours (3725 gives "62:05"); a negative
// count gives "00:00".
QString formatMinutesSeconds(qint64 seconds);

// The registry tag of a per-item page controller: library id, "&", item id.
QString buildItemTag(const QString &itemId, qint64 libraryId);

// The LRC time tag of whole seconds: "[mm:ss.00]", minutes not limited to two digits
// (6000 seconds give "[100:00.00]"); the hundredths are always 00.
QString formatLrcTimeTag(qint64 seconds);

// A server's text as one plain line for a message: tags and entities of markup removed, runs of
// white space made one blank, trimmed, and cut to at most `maxChars` characters.
QString plainTextExcerpt(const QString &text, int maxChars);

// HTML character references decoded once: the common named ones ("&amp;", "&lt;", "&nbsp;" ...)
// and numeric ones ("&#39;", "&#x4E2D;"). "&amp;lt;" gives "&lt;"; an unknown name, a reference
// without its ";" and a number that names no character are kept as written.
QString decodeHtmlEntities(const QString &text);
