// The drawn icons on a screen scaled by 2 (QT_SCALE_FACTOR): drawn at the device's pixels, not
// drawn at 1x and blown up.

#include "present/icons.h"

#include <QApplication>
#include <QImage>
#include <QTest>

using namespace quizrun;

class IconsTest : public QObject
{
    Q_OBJECT

private slots:
    void drawnAtTheDevicePixelRatio()
    {
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        for (OutcomeIcon icon : {OutcomeIcon::Right, OutcomeIcon::Partly, OutcomeIcon::Wrong}) {
            const QPixmap pixmap = outcomePixmap(icon, 24);
            QCOMPARE(pixmap.devicePixelRatio(), 2.0);
            QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(24, 24));
            QCOMPARE(pixmap.size(), QSize(48, 48));
            // Not a 24-pixel picture doubled: such a picture has every pixel twice in a row.
            const QImage image = pixmap.toImage();
            int pairsDiffering = 0;
            for (int y = 0; y < 48; y += 2)
                for (int x = 0; x < 48; x += 2)
                    pairsDiffering += image.pixel(x, y) != image.pixel(x + 1, y);
            QVERIFY2(pairsDiffering > 10, qPrintable(QString::number(pairsDiffering)));
        }
        const QPixmap ok = okIcon().pixmap(QSize(16, 16), 2.0);
        QCOMPARE(ok.size(), QSize(32, 32));
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    IconsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "icons_test.moc"
