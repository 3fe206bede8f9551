#include "support/guidefixtures.h"

#include <QFile>
#include <QIODevice>

namespace {

QByteArray xmltvTime(qint64 seconds)
{
    // Wall time in a 28-day month scheme, good enough for ordered, readable stamps.
    const qint64 day = seconds / 86400;
    return QByteArray("2024") + QByteArray::number(1 + day / 28 % 12).rightJustified(2, '0')
           + QByteArray::number(1 + day % 28).rightJustified(2, '0')
           + QByteArray::number(seconds / 3600 % 24).rightJustified(2, '0')
           + QByteArray::number(seconds / 60 % 60).rightJustified(2, '0') + "00 +0800";
}

qint64 statusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

XmltvGuideShape writeXmltvGuide(QIODevice &out, qint64 bytes)
{
    constexpr int kPerChannel = 170;
    XmltvGuideShape shape;
    shape.channels = static_cast<int>(std::max<qint64>(10, bytes / 470 / kPerChannel));
    QByteArray chunk = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<tv generator-info-name=\"tests\" source-info-url=\"http://127.0.0.1/\">\n";
    for (int c = 0; c < shape.channels; ++c) {
        const QByteArray n = QByteArray::number(c);
        chunk += "  <channel id=\"ch" + n + "\">\n    <display-name lang=\"zh\">频道" + n
                 + "</display-name>\n    <display-name lang=\"en\">Channel " + n + "</display-name>\n"
                 + "    <icon src=\"http://127.0.0.1/logo/" + n + ".png\" />\n  </channel>\n";
    }
    qint64 written = 0;
    const qint64 base = 1704038400;
    for (int c = 0; written < bytes; ++c) {
        const QByteArray channel = "ch" + QByteArray::number(c % shape.channels);
        for (int p = 0; p < kPerChannel && written < bytes; ++p) {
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
    doc.reserve(doc.size() + 1000 * (refs.size() + 120));
    for (int i = 0; i < 1000; ++i)
        doc += "<programme channel=\"c\" start=\"20240101200000 +0000\" stop=\"20240101210000 +0000\"><title>" + refs
               + "</title></programme>\n";
    return doc + "</tv>\n";
}

QByteArray billionLaughsGuide()
{
    QByteArray doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n<!ENTITY l0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        QByteArray refs;
        for (int i = 0; i < 10; ++i)
            refs += "&l" + QByteArray::number(level - 1) + ";";
        doc += "<!ENTITY l" + QByteArray::number(level) + " \"" + refs + "\">\n";
    }
    return doc + "]>\n<tv><channel id=\"c\"><display-name>&l9;</display-name></channel></tv>\n";
}

qint64 residentKiB()
{
    return statusKiB("VmRSS:");
}

bool resetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

qint64 peakResidentKiB()
{
    return statusKiB("VmHWM:");
}
