/*
 * Paints a QrCodeItem into an image in memory and judges the picture from outside: one test hands
 * it to the zbarimg program and compares the decoded text, the other samples pixels of an item
 * without text. Where zbarimg is not installed, the first test is skipped.
 */
#include "exchange/datashare/qrcodeitem.h"

#include "support/testregistry.h"

#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The receive page's QR code as the sender's camera meets it: round eyes and the logo over the
// middle, read back by zbarimg.
class QrCodeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void zbarReadsWhatIsDrawn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("side");
        QTest::newRow("lan address") << u"http://192.168.1.20:8188"_s << 220;
        QTest::newRow("loopback, high port") << u"http://127.0.0.1:65535"_s << 220;
        QTest::newRow("small") << u"http://10.0.0.5:8188"_s << 160;
    }
    void zbarReadsWhatIsDrawn()
    {
        const QString zbar = QStandardPaths::findExecutable(u"zbarimg"_s);
        if (zbar.isEmpty())
            QSKIP("zbarimg is not installed");
        QFETCH(QString, text);
        QFETCH(int, side);
        QrCodeItem item;
        item.setText(text);
        item.setLogo(QUrl(u"qrc:/assets/images/logo.png"_s));
        item.setLogoSize(40);
        item.setSize(QSizeF(side, side));
        // 21 modules a side is the smallest QR code there is, so a lower count means that no code
        // was made.
        QVERIFY(item.modules() >= 21);
        QImage image(side, side, QImage::Format_ARGB32);
        // The gray ground makes it visible if the item leaves its own background unpainted.
        image.fill(Qt::gray);
        {
            // The inner scope ends the painter before the image is saved.
            QPainter painter(&image);
            item.paint(&painter);
        }
        QTemporaryDir dir;
        const QString file = dir.filePath(u"qr.png"_s);
        QVERIFY(image.save(file));
        QProcess p;
        p.start(zbar, {u"-q"_s, u"--raw"_s, file});
        QVERIFY(p.waitForFinished(30000));
        // zbarimg ends its output with a line break, hence trimmed().
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), text);
    }

    // Nothing to encode draws the white square alone.
    void emptyTextDrawsNoCode()
    {
        QrCodeItem item;
        item.setSize(QSizeF(100, 100));
        QCOMPARE(item.modules(), 0);
        QImage image(100, 100, QImage::Format_ARGB32);
        image.fill(Qt::gray);
        QPainter painter(&image);
        item.paint(&painter);
        // The painter is ended before the pixels are read back.
        painter.end();
        QCOMPARE(image.pixelColor(50, 50), QColor(Qt::white));
        QCOMPARE(image.pixelColor(5, 5), QColor(Qt::white));
    }
};

TEST_CLASS(QrCodeTest);
#include "tst_qrcode.moc"
