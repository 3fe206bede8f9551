/*
 * Builds XMLTV guides and gzip streams as test input and passes on the memory figures of the
 * process. The large guide is streamed to a device in pieces, while the entity documents and gzip
 * streams are returned whole. Both gzip functions feed deflateInto with a zlib stream that they
 * set up and end themselves, so compression state carries over between its calls.
 */
#include "support/guidefixtures.h"

#include "../../bench/procstatus.h" // the probe the benchmarks read their memory figures with

#include <QIODevice>

#include <zlib.h>

namespace {

QByteArray xmltvTime(qint64 seconds)
{
    // Wall time in a 28-day month scheme, good enough for ordered, readable stamps.
    const qint64 day = seconds / 86400;
    // For 1704038400 the day is 19722 and the time 16:00; 19722 / 28 % 12 = 8 and 19722 % 28 = 10
    // give "20240911160000 +0800". The year is fixed, so stamps repeat after 336 days.
    return QByteArray("2024") + QByteArray::number(1 + day / 28 % 12).rightJustified(2, '0')
           + QByteArray::number(1 + day % 28).rightJustified(2, '0')
           + QByteArray::number(seconds / 3600 % 24).rightJustified(2, '0')
           + QByteArray::number(seconds / 60 % 60).rightJustified(2, '0') + "00 +0800";
}

// Runs deflate over `input` with `flush`, appending everything it gives to `out`.
void deflateInto(z_stream &z, QByteArrayView input, int flush, QByteArray &out)
{
    // The cast only satisfies zlib's pointer type; deflate reads the input and does not change it.
    // The size must fit zlib's unsigned int.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    char buffer[64 * 1024];
    // A completely filled buffer means that zlib may hold more output, so the call is repeated
    // until some room is left.
    do {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        deflate(&z, flush);
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - z.avail_out));
    } while (z.avail_out == 0);
}

} // namespace

XmltvGuideShape writeXmltvGuide(QIODevice &out, qint64 bytes)
{
    constexpr int kPerChannel = 170;
    XmltvGuideShape shape;
    // At 470 bytes a programme, 10,000,000 bytes make 21276 programmes and so 125 channels; small
    // guides still get ten.
    shape.channels = static_cast<int>(std::max<qint64>(10, bytes / 470 / kPerChannel));
    QByteArray chunk = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<tv generator-info-name=\"tests\" source-info-url=\"http://127.0.0.1/\">\n";
    for (int c = 0; c < shape.channels; ++c) {
        const QByteArray n = QByteArray::number(c);
        chunk += "  <channel id=\"ch" + n + "\">\n    <display-name lang=\"zh\">频道" + n
                 + "</display-name>\n    <display-name lang=\"en\">Channel " + n + "</display-name>\n"
                 + "    <icon src=\"http://127.0.0.1/logo/" + n + ".png\" />\n  </channel>\n";
    }
    // Counts programme blocks only, so the header and the channel list come on top of the
    // requested size.
    qint64 written = 0;
    const qint64 base = 1704038400;
    for (int c = 0; written < bytes; ++c) {
        const QByteArray channel = "ch" + QByteArray::number(c % shape.channels);
        for (int p = 0; p < kPerChannel && written < bytes; ++p) {
            // When all channels have had their turn, c wraps to the first and the time moves on.
            // With 125 channels, c = 126 is "ch1" again, 306000 seconds later, right after its
            // first 170 programmes.
            const qint64 start = base + (c / shape.channels) * kPerChannel * 1800LL + p * 1800LL;
            const QByteArray number = QByteArray::number(p);
            const QByteArray block = "  <programme start=\"" + xmltvTime(start) + "\" stop=\"" + xmltvTime(start + 1800)
                                     + "\" channel=\"" + channel + "\">\n    <title lang=\"zh\">节目 " + number
                                     + " &amp; 回顾</title>\n    <desc lang=\"zh\">这是一段关于节目 " + number
                                     + " 的介绍文字，内容包括嘉宾访谈与现场报道，并回顾本周热点新闻与观众来信。"
                                       "主持人与专家一起讨论相关话题。</desc>\n"
                                       "    <category lang=\"en\">Series</category>\n  </programme>\n";
            chunk += block;
            written += block.size();
            ++shape.programmes;
        }
        // Handing over the text about every mebibyte keeps memory use low for large guides, which
        // matters when a test measures it.
        if (chunk.size() > (1 << 20)) {
            out.write(chunk);
            chunk.clear();
        }
    }
    chunk += "</tv>\n";
    out.write(chunk);
    return shape;
}

QByteArray quadraticEntityGuide()
{
    QByteArray doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n<!ENTITY e \"" + QByteArray(4000, 'x')
                     + "\">\n]>\n<tv>\n<channel id=\"c\"><display-name>C</display-name></channel>\n";
    QByteArray refs;
    for (int i = 0; i < 1000; ++i)
        refs += "&e; ";
    // Each title holds 4000 bytes of references, and 120 more cover the tags, so the appends below
    // need no reallocation.
    doc.reserve(doc.size() + 1000 * (refs.size() + 120));
    for (int i = 0; i < 1000; ++i)
        doc += "<programme channel=\"c\" start=\"20240101200000 +0000\" stop=\"20240101210000 +0000\"><title>" + refs
               + "</title></programme>\n";
    return doc + "</tv>\n";
}

QByteArray billionLaughsGuide()
{
    QByteArray doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n<!ENTITY l0 \"lol\">\n";
    // Each level names the one below ten times: l1 is 10 words, l2 is 100 and l9 is 10^9, from a
    // document of under 1 KB.
    for (int level = 1; level <= 9; ++level) {
        QByteArray refs;
        for (int i = 0; i < 10; ++i)
            refs += "&l" + QByteArray::number(level - 1) + ";";
        doc += "<!ENTITY l" + QByteArray::number(level) + " \"" + refs + "\">\n";
    }
    return doc + "]>\n<tv><channel id=\"c\"><display-name>&l9;</display-name></channel></tv>\n";
}

QByteArray gzipped(QByteArrayView data)
{
    z_stream z{};
    // Adding 16 to the window bits selects a gzip header and trailer instead of the zlib ones.
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out;
    deflateInto(z, data, Z_FINISH, out);
    deflateEnd(&z);
    return out;
}

QByteArray gzippedZeros(qint64 inflatedBytes)
{
    constexpr qsizetype kBlock = 1 << 20;
    const QByteArray zeros(kBlock, '\0');
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // After a full flush the compressor starts afresh, so every further mebibyte of zeros comes
    // out as the same bytes: the stream is the first block, that one repeated, and the end.
    QByteArray first;
    QByteArray second;
    QByteArray third;
    QByteArray end;
    // The first block is kept apart because it carries the gzip header; the third serves only to
    // prove that the second repeats.
    deflateInto(z, zeros, Z_FULL_FLUSH, first);
    deflateInto(z, zeros, Z_FULL_FLUSH, second);
    deflateInto(z, zeros, Z_FULL_FLUSH, third);
    deflateInto(z, {}, Z_FINISH, end);
    deflateEnd(&z);
    if (second != third || end.size() < 8)
        qFatal("gzippedZeros: zlib does not repeat a fully flushed block");
    const qint64 blocks = inflatedBytes / kBlock;
    QByteArray out;
    out.reserve(first.size() + second.size() * (blocks - 1) + end.size());
    out += first;
    for (qint64 i = 1; i < blocks; ++i)
        out += second;
    // The trailer: CRC-32 and length (mod 2^32) of what it inflates to, little-endian.
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef *>(zeros.constData()), kBlock);
    // zlib's own trailer describes just the three blocks it saw. Combining the block's CRC with
    // itself gives the value for the full length without reading all those zeros.
    uLong crc = 0;
    for (qint64 i = 0; i < blocks; ++i)
        crc = crc32_combine(crc, blockCrc, kBlock);
    // The cast does the wrapping: 4096 blocks are 2^32 bytes and give 0.
    const auto length = static_cast<quint32>(blocks * kBlock);
    for (int i = 0; i < 4; ++i)
        end[end.size() - 8 + i] = static_cast<char>((crc >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i)
        end[end.size() - 4 + i] = static_cast<char>((length >> (8 * i)) & 0xff);
    return out + end;
}

qint64 residentKiB()
{
    return procStatusKiB("VmRSS:");
}

// Called before the step to be measured, it keeps an earlier peak out of peakResidentKiB.
bool resetPeakResident()
{
    return resetPeakRss();
}

qint64 peakResidentKiB()
{
    return procStatusKiB("VmHWM:");
}
