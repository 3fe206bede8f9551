/*
 * Runs the build tree's install step into a temporary prefix and checks the resulting files: the
 * program and its library, the desktop entry and the icon. It needs a finished build and the
 * desktop-file-validate tool on the search path.
 */
#include "support/testregistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The build's install step puts the program, its desktop entry and its icon where a desktop
// looks for them.
class InstallTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void installsTheProgramWithItsDesktopEntryAndIcon()
    {
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        QProcess install;
        // Merging the channels puts error output into the text shown when the install fails.
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(CMAKE_COMMAND),
                      {u"--install"_s, QStringLiteral(PROJECT_BINARY_DIR), u"--prefix"_s, prefix.path()});
        // A process that cannot start or runs beyond two minutes fails here, before its exit code
        // is read.
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
        const QDir root(prefix.path());

        const QFileInfo program(root.filePath(u"bin/tavolen"_s));
        QVERIFY(program.isFile());
        QVERIFY(program.isExecutable());
        QVERIFY(QFileInfo(root.filePath(u"bin/libtavolen_cmsparse.so"_s)).isFile());

        const QString desktop = root.filePath(u"share/applications/tavolen.desktop"_s);
        QFile entry(desktop);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // These must match whole lines, so "Exec=tavolen %U" would fail, while the category check
        // below accepts further categories after the first.
        for (const QString &line : {u"Exec=tavolen"_s, u"Icon=tavolen"_s, u"Type=Application"_s})
            QVERIFY2(text.split(u'\n').contains(line), qPrintable(line));
        QVERIFY(text.contains(u"Categories=AudioVideo;"_s));
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(u"desktop-file-validate"_s, {desktop});
        QVERIFY(validate.waitForFinished(30000));
        QVERIFY2(validate.exitCode() == 0, validate.readAll().constData());
        QVERIFY2(validate.readAll().trimmed().isEmpty(), "desktop-file-validate has remarks");

        QFile icon(root.filePath(u"share/icons/hicolor/scalable/apps/tavolen.svg"_s));
        QVERIFY(icon.open(QIODevice::ReadOnly));
        // A look for the opening tag tells an SVG from an empty or unrelated file without
        // rendering it.
        QVERIFY(icon.readAll().contains("<svg"));
    }
};

TEST_CLASS(InstallTest);

#include "tst_install.moc"
