#include "shellrig.h"
#include "support/testregistry.h"

#include <QCoroTask>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The ink of a text region: how far each pixel lies from the region's background, cut to the
// bounding box of the glyphs.
QImage inkOf(const QImage &shot, const QRect &region)
{
    const QImage crop = shot.copy(region).convertToFormat(QImage::Format_RGB32);
    if (crop.isNull())
        return {};
    const QRgb background = crop.pixel(0, 0);
    QImage ink(crop.size(), QImage::Format_Grayscale8);
    QRect box;
    for (int y = 0; y < crop.height(); ++y) {
        for (int x = 0; x < crop.width(); ++x) {
            const QRgb p = crop.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(background)), std::abs(qGreen(p) - qGreen(background)),
                                    std::abs(qBlue(p) - qBlue(background))});
            ink.setPixel(x, y, qRgb(d, d, d));
            if (d > 40)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box.isEmpty() ? QImage() : ink.copy(box);
}

// 0 for the same glyphs, up to 1 for glyphs that share no ink. The two are laid over each other
// at the best of a few one-pixel shifts (the page puts both on the same fraction of a pixel).
double inkDistance(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull())
        return 1.0;
    const auto value = [](const QImage &i, int x, int y) {
        return x >= 0 && y >= 0 && x < i.width() && y < i.height() ? qGray(i.pixel(x, y)) : 0;
    };
    const int w = std::max(a.width(), b.width()) + 2;
    const int h = std::max(a.height(), b.height()) + 2;
    double best = 1.0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            double sum = 0;
            double ink = 0;
            for (int y = -1; y < h; ++y) {
                for (int x = -1; x < w; ++x) {
                    const int va = value(a, x, y);
                    const int vb = value(b, x + dx, y + dy);
                    sum += std::abs(va - vb);
                    ink += std::max(va, vb);
                }
            }
            if (ink > 0)
                best = std::min(best, sum / ink);
        }
    }
    return best;
}

// The three inks side by side, six times as large, for a person to look at.
QImage sideBySide(const QList<QImage> &inks)
{
    int w = 0;
    int h = 0;
    for (const QImage &i : inks)
        w += i.width() + 4, h = std::max(h, i.height());
    QImage out(w, h, QImage::Format_Grayscale8);
    out.fill(Qt::black);
    int x = 0;
    for (const QImage &i : inks) {
        for (int y = 0; y < i.height(); ++y)
            for (int c = 0; c < i.width(); ++c)
                out.setPixel(x + c, y, i.pixel(c, y));
        x += i.width() + 4;
    }
    return out.scaled(out.size() * 6, Qt::KeepAspectRatio, Qt::FastTransformation);
}

} // namespace

// Run by FontTest in a child process with the locale under test: shows the font page in the real
// root view, saves the frame and prints, per control, how far its Chinese glyphs lie from the same
// text in the SC and in the JP face ("glyphs <control> <to SC> <to JP>").
class FontSampleRenderer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void render()
    {
        const QString out = qEnvironmentVariable("TAVOLEN_FONT_SAMPLE");
        QVERIFY2(!out.isEmpty(), "run by FontTest");
        ShellRig rig;
        QVERIFY(rig.start());
        QQuickWindow *window = rig.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        rig.usePage(u"/library"_s, "font_page.qml");
        QVERIFY(rig.router()->push(u"/library"_s));
        QQuickItem *page = rig.waitForPage(u"fontPage"_s);
        QVERIFY(page);
        QVERIFY(QMetaObject::invokeMethod(page, "alignReferences"));
        const QImage shot = grabSettled(window);
        QVERIFY(shot.save(out));
        QVariant regions;
        QVERIFY(QMetaObject::invokeMethod(page, "regions", Q_RETURN_ARG(QVariant, regions)));
        QCOMPARE(regions.toList().size(), 3);
        const double dpr = shot.devicePixelRatio();
        const auto pixels = [dpr](const QVariant &r) {
            const QRectF f = r.toRectF();
            return QRectF(f.x() * dpr, f.y() * dpr, f.width() * dpr, f.height() * dpr).toAlignedRect();
        };
        QList<QImage> rows;
        for (const QVariant &entry : regions.toList()) {
            const QVariantMap r = entry.toMap();
            const QImage sample = inkOf(shot, pixels(r.value(u"sample"_s)));
            const QImage sc = inkOf(shot, pixels(r.value(u"sc"_s)));
            const QImage jp = inkOf(shot, pixels(r.value(u"jp"_s)));
            std::printf("glyphs %s %.4f %.4f\n", qPrintable(r.value(u"name"_s).toString()), inkDistance(sample, sc),
                        inkDistance(sample, jp));
            rows << sideBySide({sample, sc, jp});
        }
        // control | SC | JP, one control a row
        int w = 0;
        int h = 0;
        for (const QImage &row : std::as_const(rows))
            w = std::max(w, row.width()), h += row.height() + 12;
        QImage zoom(w, h, QImage::Format_Grayscale8);
        zoom.fill(Qt::black);
        int y = 0;
        for (const QImage &row : std::as_const(rows)) {
            for (int r = 0; r < row.height(); ++r)
                for (int c = 0; c < row.width(); ++c)
                    zoom.setPixel(c, y + r, row.pixel(c, r));
            y += row.height() + 12;
        }
        QVERIFY(zoom.save(QString(out).replace(u".png"_s, u"-glyphs.png"_s)));
        std::fflush(stdout);
    }
};

// Chinese text keeps its Simplified Chinese glyph forms whatever the system's language: the
// interface asks for Noto Sans CJK SC, not for whatever CJK face the locale prefers.
class FontTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void chineseUsesTheSimplifiedForms_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en_US") << u"en_US.UTF-8"_s;
        QTest::newRow("ja_JP") << u"ja_JP.UTF-8"_s;
        QTest::newRow("zh_CN") << u"zh_CN.UTF-8"_s;
    }

    void chineseUsesTheSimplifiedForms()
    {
        QFETCH(QString, lang);
        const QString shot = shotPath(u"font-"_s + lang.section(u'.', 0, 0) + u".png"_s);
        QFile::remove(shot);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *var : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANGUAGE", "FC_LANG"})
            env.remove(QString::fromLatin1(var));
        env.insert(u"LANG"_s, lang);
        env.insert(u"TAVOLEN_FONT_SAMPLE"_s, shot);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {u"FontSampleRenderer"_s});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(child.exitCode() == 0, qPrintable(out + QString::fromUtf8(child.readAllStandardError())));
        static const QRegularExpression line(u"^glyphs (\\w+) ([0-9.]+) ([0-9.]+)$"_s,
                                             QRegularExpression::MultilineOption);
        int controls = 0;
        for (auto it = line.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            const double toSc = m.captured(2).toDouble();
            const double toJp = m.captured(3).toDouble();
            qInfo("%s: %s to SC %.3f, to JP %.3f", qPrintable(lang), qPrintable(m.captured(1)), toSc, toJp);
            // The same face draws the same ink; the other face's forms differ in their strokes.
            QVERIFY2(toSc < 0.05 && toSc * 4 < toJp, qPrintable(m.captured(0)));
            ++controls;
        }
        QCOMPARE(controls, 3);
    }
};

static const bool FontSampleRenderer_registered = registerTestClass("FontSampleRenderer", [] {
    return std::make_unique<FontSampleRenderer>();
});
TEST_CLASS_XVFB(FontTest);
#include "tst_fonts.moc"
