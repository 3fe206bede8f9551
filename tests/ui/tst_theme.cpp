/*
 * Covers how the theme is chosen, stored and handed to QML, down to exact colours. Mode 0 follows
 * the system, 1 is light and 2 is dark. Where settings are involved the order is fixed: a TempXdg
 * first, then the SettingService and its init, then the ThemeService, whose own init takes over
 * the stored mode. After that setThemeMode changes the theme, saves the mode and announces both
 * the change and a rebuild.
 */
#include "core/settings/settingservice.h"
#include "support/logcapture.h"
#include "support/tempxdg.h"
#include "support/testregistry.h"
#include "ui/theme/apptheme.h"
#include "ui/theme/themeservice.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class ThemeServiceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The desktop's own switch for animations decides whether views glide.
    void reducedMotionFollowsTheDesktop_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("reduced");
        // An empty file name means that no settings file is written at all, and motion is then not
        // reduced.
        QTest::newRow("no settings file") << QString() << QByteArray() << false;
        QTest::newRow("gtk 3: animations off") << u"gtk-3.0"_s << QByteArray("gtk-enable-animations=false") << true;
        QTest::newRow("gtk 3: animations 0") << u"gtk-3.0"_s << QByteArray("gtk-enable-animations=0") << true;
        QTest::newRow("gtk 4: animations on") << u"gtk-4.0"_s << QByteArray("gtk-enable-animations=true") << false;
        QTest::newRow("other settings only") << u"gtk-3.0"_s << QByteArray("gtk-theme-name=Adwaita") << false;
    }

    void reducedMotionFollowsTheDesktop()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, reduced);
        TempXdg xdg;
        if (!file.isEmpty()) {
            // The folder has to exist first, as QFile::open creates a file but not its parent
            // folders.
            QVERIFY(QDir().mkpath(xdg.configHome() + u'/' + file));
            QFile ini(xdg.configHome() + u'/' + file + u"/settings.ini"_s);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Settings]\n" + content + "\n");
        }
        QCOMPARE(AppTheme::desktopReducedMotion(), reduced);
    }

    void storedModelChoosesTheTheme_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("mode");
        // An invalid QVariant means that nothing is put in the store. This row and the ones below
        // without a usable mode fall back to dark, mode 2.
        QTest::newRow("nothing stored") << QVariant() << true << 2;
        QTest::newRow("light") << QVariant(u"{\"themeMode\":1}"_s) << false << 1;
        QTest::newRow("dark") << QVariant(u"{\"themeMode\":2}"_s) << true << 2;
        QTest::newRow("no mode") << QVariant(u"{}"_s) << true << 2;
        QTest::newRow("mode not a whole number") << QVariant(u"{\"themeMode\":\"light\"}"_s) << true << 2;
        QTest::newRow("damaged text") << QVariant(u"{themeMode"_s) << true << 2;
    }

    void storedModelChoosesTheTheme()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, dark);
        QFETCH(int, mode);
        TempXdg xdg;
        LogCapture log;
        SettingService settings;
        if (stored.isValid())
            settings.store()->setValue(u"theme_model"_s, stored);
        QCoro::waitFor(settings.init());
        ThemeService service(&settings);
        // -1 means that no mode has been taken yet; init applies the stored one or the fallback.
        QCOMPARE(service.themeMode(), -1);
        QCoro::waitFor(service.init());
        QCOMPARE(service.themeMode(), mode);
        QCOMPARE(service.dark(), dark);
        QCOMPARE(service.theme()->pageBackground().rgba(), dark ? 0xFF222222u : 0xFFF8F9FAu);
    }

    // Several engines at once (one per shell) each draw with the theme given to them and follow
    // it; an engine given none draws dark.
    void eachEngineDrawsWithItsOwnTheme()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"ThemeProbe.qml"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick\nimport Tavolen.Ui\nQtObject { property color page: AppTheme.pageBackground }\n");
        // Closed so that the buffered text is on disk before an engine loads the file.
        file.close();
        ThemeService lightService;
        lightService.setThemeMode(1);
        ThemeService darkService;
        darkService.setThemeMode(2);
        // Declared after the services, so the engines are destroyed first and the services whose
        // themes they use outlive them.
        QQmlEngine first, second, bare;
        AppTheme::provide(first, *lightService.theme());
        AppTheme::provide(second, *darkService.theme());
        const auto probe = [&path](QQmlEngine &engine) {
            engine.addImportPath(u"qrc:/"_s);
            QQmlComponent component(&engine, QUrl::fromLocalFile(path));
            if (component.isError())
                qWarning("%s", qPrintable(component.errorString()));
            // The component ends with this lambda, but the object it created lives on under the
            // caller's pointer.
            return std::unique_ptr<QObject>(component.create());
        };
        const auto page = [](const std::unique_ptr<QObject> &object) {
            // 0 stands for a probe that failed to load; it cannot match a page colour, as both
            // expected ones have full alpha.
            return object ? object->property("page").value<QColor>().rgba() : 0u;
        };
        const auto light = probe(first);
        const auto dark = probe(second);
        const auto plain = probe(bare);
        QCOMPARE(page(light), 0xFFF8F9FAu);
        QCOMPARE(page(dark), 0xFF222222u);
        QCOMPARE(page(plain), 0xFF222222u);

        lightService.setThemeMode(2);
        darkService.setThemeMode(1);
        // The same three objects are read again without being created anew, so the new colours
        // must arrive through their bindings.
        QCOMPARE(page(light), 0xFF222222u);
        QCOMPARE(page(dark), 0xFFF8F9FAu);
        QCOMPARE(page(plain), 0xFF222222u);
    }

    void followingTheSystemReadsItOnce()
    {
        TempXdg xdg;
        SettingService settings;
        QCoro::waitFor(settings.init());
        ThemeService service(&settings);
        bool systemDark = true;
        // Captures systemDark by reference, so the later assignment changes the answer without any
        // signal to the service.
        service.setSystemDarkProbe([&] { return systemDark; });
        QCoro::waitFor(service.init());
        service.setThemeMode(0);
        QVERIFY(service.dark());
        QCOMPARE(service.appearance(), ThemeService::Appearance::System);
        systemDark = false;
        QVERIFY(service.dark()); // until the mode is set again
        // Setting 0 again must run the probe although the mode stays the same; an early return for
        // an equal mode would leave the dark theme in place.
        service.setThemeMode(0);
        QVERIFY(!service.dark());
        // The choice to follow the system is stored as 0, not as the light theme it led to.
        QCOMPARE(settings.getThemeModel().themeMode, 0);
    }

    void settingAModeSavesItAndRebuilds()
    {
        TempXdg xdg;
        LogCapture log;
        SettingService settings;
        QCoro::waitFor(settings.init());
        ThemeService service(&settings);
        QCoro::waitFor(service.init());
        QSignalSpy rebuilt(&service, &ThemeService::rebuildRequested);
        QSignalSpy themed(&service, &ThemeService::themeChanged);
        service.setThemeMode(1);
        // themeChanged is expected before setThemeMode returns, while rebuildRequested is polled
        // below because it may come later.
        QCOMPARE(themed.size(), 1);
        QVERIFY(!service.dark());
        QCOMPARE(service.theme()->cardColor().rgba(), 0xFFFFFFFFu);
        QCOMPARE(service.theme()->buttonPrimary().rgba(), 0xFFFFFFFFu);
        QCOMPARE(settings.store()->value(u"theme_model"_s).toString(), u"{\"themeMode\":1}"_s);
        QTRY_COMPARE(rebuilt.size(), 1);

        // An unknown mode changes nothing and is not kept.
        service.setThemeMode(7);
        QCOMPARE(themed.size(), 1);
        QCOMPARE(service.themeMode(), 1);
        QCOMPARE(settings.getThemeModel().themeMode, 1);
        QVERIFY(log.contains(u"unknown theme mode 7"_s));
    }

    void themesShareTheirStructure()
    {
        const ThemeData light = buildLightTheme();
        const ThemeData dark = buildDarkTheme();
        QCOMPARE(light.accent.rgba(), 0xFFFB4E4Eu);
        QCOMPARE(dark.accent, light.accent);
        QCOMPARE(dark.dialogBackground.rgba(), 0xFF333333u);
        // Alpha is the leading byte: CC is 204 of 255, so hints are white at 80 percent. The
        // slider colour below is the accent FB4E4E at 1A, 26 of 255, or about 10 percent.
        QCOMPARE(dark.hintColor.rgba(), 0xCCFFFFFFu);
        QCOMPARE(light.titleColor.rgba(), 0xF2212121u);
        QCOMPARE(dark.sliderInactive.rgba(), 0x1AFB4E4Eu);
        QCOMPARE(light.fontFamily, u"HarmonyOS_Sans_SC_Regular"_s);
        AppTheme theme(dark, nullptr);
        QCOMPARE(theme.font().families(), QStringList({u"HarmonyOS_Sans_SC_Regular"_s, u"Noto Sans CJK SC"_s}));
        // The application font, which every text without a family of its own takes, is the same.
        QFont base;
        // A size set beforehand shows that interfaceFont replaces the families and keeps the rest
        // of what the caller chose, here 13 pixels.
        base.setPixelSize(13);
        const QFont app = AppTheme::interfaceFont(base);
        QCOMPARE(app.families(), theme.font().families());
        QCOMPARE(app.pixelSize(), 13);
    }
};

TEST_CLASS(ThemeServiceTest);
#include "tst_theme.moc"
