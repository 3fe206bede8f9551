/*
 * Checks how ScreenBrightnessService turns a source's fraction from 0 to 1 into a percentage, once
 * with a fake source and once with the source the service has when none is passed. The service
 * reports 100 until init has been waited for, so both tests run init before they rely on the
 * source.
 */
#include "support/testregistry.h"
#include "ui/theme/screenbrightnessservice.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

namespace {
class FakeBrightness : public BrightnessSource
{
public:
    double level = 0.5;
    double systemBrightness() const override { return level; }
    void setApplicationBrightness(double value) override { level = value; }
    // Leaves level at 0.5, so the 30 expected after report(0.3) has to come from the signal's
    // value; reading the source again would give 50.
    void report(double value) { Q_EMIT applicationBrightnessChanged(value); }
};
} // namespace

class ScreenBrightnessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsThePlatformAndFollowsItsEvents()
    {
        FakeBrightness source;
        ScreenBrightnessService service(&source);
        QCOMPARE(service.brightness(), 100.0);
        QCoro::waitFor(service.init());
        QCOMPARE(service.brightness(), 50.0);
        QSignalSpy spy(&service, &ScreenBrightnessService::brightnessChanged);
        source.report(0.3);
        QCOMPARE(service.brightness(), 30.0);
        QCOMPARE(spy.size(), 1);
    }

    void settingDimsTheWindowLayer()
    {
        ScreenBrightnessService service;
        QCoro::waitFor(service.init());
        QCOMPARE(service.brightness(), 100.0); // the window starts undimmed
        service.setBrightness(140);
        // 140 is held to the upper end, 100, while the later 25 reaches the source as 25 / 100 =
        // 0.25.
        QCOMPARE(service.brightness(), 100.0);
        service.setBrightness(25);
        QCOMPARE(service.brightness(), 25.0);
        QCOMPARE(service.source()->systemBrightness(), 0.25);
        // Leaving a player gives the window its own brightness back.
        QSignalSpy changed(&service, &ScreenBrightnessService::brightnessChanged);
        service.resetBrightness();
        QCOMPARE(service.brightness(), 100.0);
        QCOMPARE(service.source()->systemBrightness(), 1.0);
        QCOMPARE(changed.size(), 1);
    }
};

TEST_CLASS(ScreenBrightnessTest);
#include "tst_screenbrightness.moc"
