#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QIODevice;

// What writeXmltvGuide wrote.
struct XmltvGuideShape
{
    int channels = 0;
    qint64 programmes = 0;
};

// Writes a DOCTYPE-free XMLTV guide of about `bytes` bytes to `out`, shaped as grabbers write
// them: channels "ch<n>" named "频道<n>", then ~170 half-hour programmes per channel in turn,
// each with a title "节目 <p> & 回顾", a description and a category.
XmltvGuideShape writeXmltvGuide(QIODevice &out, qint64 bytes);

// A guide of ~4 MB whose internal subset declares one entity of 4,000 characters, referenced a
// million times in programme titles: 4 billion characters once expanded.
QByteArray quadraticEntityGuide();
// A guide whose nested entities ("billion laughs") expand to 10^9 copies of one word.
QByteArray billionLaughsGuide();

// `data` as one gzip member, compressed for speed.
QByteArray gzipped(QByteArrayView data);
// A gzip stream that inflates to `inflatedBytes` zeros (a multiple of 1 MiB), built from one
// compressed block repeated: about a thousandth of its inflated size, made at once.
QByteArray gzippedZeros(qint64 inflatedBytes);

// This process's resident size and its high-water mark, in KiB, from /proc/self/status.
qint64 residentKiB();
// Resets the high-water mark to the resident size; false where the kernel refuses.
bool resetPeakResident();
qint64 peakResidentKiB();
