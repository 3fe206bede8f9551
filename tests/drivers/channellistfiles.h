#pragma once

#include "core/i18n/translate.h"
#include "library/driver/driverresult.h"
#include "library/records/livelistbean.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTest>

// Channel-list files that the file drivers read, written below a test's library folder, and the
// groups each must give (none: the read fails).
namespace ChannelListFiles {

struct ListFile
{
    QString path;
    QByteArray content;
    std::optional<QStringList> groups;
};

inline QList<ListFile> all()
{
    using namespace Qt::StringLiterals;
    return {
        {u"/Live/tv.m3u"_s,
         "#EXTM3U\n#EXTINF:-1 tvg-name=\"One\" group-title=\"News\",One\nhttp://127.0.0.1:9/1\n"
         "#EXTINF:-1 group-title=\"Sport\",Two\nhttp://127.0.0.1:9/2\n",
         QStringList{u"News"_s, u"Sport"_s}},
        {u"/Live/频道 list.txt"_s, "电影,#genre#\nA,http://127.0.0.1:9/a\nB,http://127.0.0.1:9/b\n",
         QStringList{u"电影"_s}},
        // Both markers: read as M3U.
        {u"/Live/both.txt"_s, "Films,#genre#\n#EXTINF:-1 group-title=\"M3U\",X\nhttp://127.0.0.1:9/x\n",
         QStringList{u"M3U"_s}},
        // Plain addresses are no channel list.
        {u"/Live/plain.txt"_s, "http://127.0.0.1:9/a\nhttp://127.0.0.1:9/b\n", std::nullopt},
    };
}

inline bool write(const QString &root)
{
    for (const ListFile &f : all()) {
        const QString full = root + f.path;
        QDir().mkpath(QFileInfo(full).path());
        QFile out(full);
        if (!out.open(QIODevice::WriteOnly) || out.write(f.content) != f.content.size())
            return false;
    }
    return true;
}

inline void addRows()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<std::optional<QStringList>>("groups");
    for (const ListFile &f : all())
        QTest::newRow(qPrintable(f.path)) << f.path << f.groups;
}

inline QStringList groupNames(const LiveListBean &list)
{
    QStringList names;
    for (const LiveGroupBean &g : list.groups.value_or(QList<LiveGroupBean>{}))
        names << g.groupName;
    return names;
}

// A read of a list file: the groups it must give, or the plain failure.
inline void verify(const DriverResult<LiveListBean> &r, const std::optional<QStringList> &groups, qint64 libraryId)
{
    using namespace Qt::StringLiterals;
    if (!groups) {
        QVERIFY(!r.success);
        QCOMPARE(r.code, -1);
        QCOMPARE(*r.message, translate(u"query_library_fail"_s));
        return;
    }
    QVERIFY2(r.success, qPrintable(r.message.value_or(QString())));
    QCOMPARE(r.data->libraryId, libraryId);
    QCOMPARE(groupNames(*r.data), *groups);
}

} // namespace ChannelListFiles

Q_DECLARE_METATYPE(std::optional<QStringList>)
