#include "loadedlibraries.h"
#include "support/logcapture.h"
#include "support/testregistry.h"

#include "app/lazycmsparser.h"
#include "core/i18n/translate.h"
#include "core/registry/serviceregistry.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What a parse answered.
struct Answers
{
    QStringList successes;
    QStringList failures;
};

void parseInto(LazyCmsParser &parser, Answers &answers)
{
    parser.parse(
        u"http://127.0.0.1:9/vod/play/1-1.html"_s, [&answers](const QString &a) { answers.successes << a; },
        [&answers](const QString &m) { answers.failures << m; });
}

} // namespace

// The program's CMS parser loads the plugin at the first parse, and a plugin it cannot load
// fails the parse the way any parse fails.
class CmsParsePluginTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadsAtTheFirstParse()
    {
        ServiceRegistry registry;
        LazyCmsParser parser(registry, QStringLiteral(CMSPARSE_PLUGIN));
        QVERIFY(!parser.isLoaded());
        QVERIFY(!webEngineMapped());
        QVERIFY(parser.viewUrl().isEmpty());
        QSignalSpy dialogs(&parser, &LazyCmsParser::dialogRequested);
        Answers answers;
        // No settings, so no sources: the parse itself ends with "no_cms_parse_source".
        parseInto(parser, answers);
        QVERIFY(parser.isLoaded());
        QVERIFY(webEngineMapped());
        QCOMPARE(dialogs.size(), 1);
        auto *state = dialogs.at(0).at(0).value<QObject *>();
        QVERIFY(state);
        QCOMPARE(state->metaObject()->className(), "CmsParseViewState");
        QTRY_COMPARE(answers.failures, QStringList{translate(u"no_cms_parse_source"_s)});
        QVERIFY(answers.successes.isEmpty());

        // The plugin's QML module came with it: its types, its resources.
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/"_s);
        QQmlComponent typed(&engine);
        typed.setData("import QtQml\nimport Tavolen.CmsParse\nQtObject { property CmsParseViewState state: null }\n",
                      QUrl(u"file:///cmsparse-plugin-types.qml"_s));
        QVERIFY2(typed.isReady(), qPrintable(typed.errorString()));
        QCOMPARE(parser.viewUrl(), QUrl(u"qrc:/Tavolen/CmsParse/qml/CmsParseView.qml"_s));
        QVERIFY(QFile::exists(u":/Tavolen/CmsParse/qml/CmsParseView.qml"_s));
    }

    void unloadablePluginFailsTheParse_data()
    {
        // `file` lies in a new temporary folder (holding `content`, unless empty) when
        // `inTempDir`, and is taken as it stands otherwise.
        QTest::addColumn<bool>("inTempDir");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << true << u"libtavolen_cmsparse.so"_s << QByteArray();
        QTest::newRow("not a plugin") << true << u"libtavolen_cmsparse.so"_s << QByteArray("not a shared object\n");
        // Qt would look a relative name up in its plugin folders (and QT_PLUGIN_PATH's): there
        // it would find this one. It is not even looked for.
        QTest::newRow("relative name") << false << u"imageformats/libqsvg.so"_s << QByteArray();
        // A Qt plugin of another kind: it loads, but is no CMS parse.
        QTest::newRow("another plugin") << false
                                        << QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/imageformats/libqsvg.so"_s
                                        << QByteArray();
    }

    void unloadablePluginFailsTheParse()
    {
        QFETCH(bool, inTempDir);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = inTempDir ? dir.filePath(file) : file;
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        if (!inTempDir && !QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/imageformats/libqsvg.so"_s))
            QSKIP("Qt's SVG image plugin is not installed");
        const bool relative = QDir::isRelativePath(path);
        LogCapture log;
        ServiceRegistry registry;
        LazyCmsParser parser(registry, path);
        QSignalSpy dialogs(&parser, &LazyCmsParser::dialogRequested);
        Answers first;
        parseInto(parser, first);
        // Like every answer, on a later turn of the event loop.
        QVERIFY(first.failures.isEmpty());
        QTRY_COMPARE(first.failures, QStringList{translate(u"cms_parse_fail"_s)});
        QCOMPARE(log.count(u"CMS parse plugin not loaded"_s, LogLevel::Error), 1);
        // The next parse fails too, without another attempt.
        Answers second;
        parseInto(parser, second);
        QTRY_COMPARE(second.failures.size(), 1);
        QCOMPARE(log.count(u"CMS parse plugin not loaded"_s), 1);
        QVERIFY(first.successes.isEmpty() && second.successes.isEmpty());
        QVERIFY(dialogs.isEmpty());
        QVERIFY(!parser.isLoaded());
        if (relative)
            QVERIFY(!libraryMapped(u"libqsvg"_s));

        // A parse cancelled before its failure hears nothing.
        Answers cancelled;
        parseInto(parser, cancelled);
        parser.cancel();
        QTest::qWait(50); // the failure would have come by now
        QVERIFY(cancelled.failures.isEmpty());
    }
};
TEST_CLASS(CmsParsePluginTest);

#include "tst_cmsparseplugin.moc"
