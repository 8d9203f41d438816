// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/test_support.h"
#include "ui/main/compass.h"
#include "ui/main/dial_picture.h"

#include <QPainter>
#include <QTest>

#include <functional>

#include <cmath>

using namespace kivo;

// Checks the gauge by its pixels: a compass is set up, painted into an image, and single points
// are read back and compared with positions worked out from the angle, length and centre. Most
// tests paint through one helper onto a transparent image, so zero alpha means the gauge left that
// point alone; the property test grabs the whole widget instead. That test's table holds setter
// calls as functions, which QTest columns carry only as a declared metatype. The last test holds
// the dial's bitmap to the angles the dial's code computes.
Q_DECLARE_METATYPE(std::function<void(TCompass&)>)

namespace {
// The gauge drawn over a transparent image: what it paints, and nothing else.
QImage render(TCompass& c, int w, int h)
{
    // A new QImage has undefined pixels, so the fill has to come before the painter.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    c.paintGauge(p, w, h);
    return img;
}
bool near(QColor a, QColor b, int tol = 60)
{
    // The three channel differences are summed: (230,40,40) against (200,60,50) gives 30 + 20 + 10
    // = 60, just within the default. Alpha is left out, so tests for unpainted points read it
    // themselves.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tol;
}
} // namespace

class TestCompass : public QObject {
    Q_OBJECT
private slots:
    void initialValues()
    {
        TCompass c;
        QCOMPARE(c.width(), 184);
        QCOMPARE(c.height(), 184);
        QCOMPARE(c.Heading(), 90);
        QCOMPARE(c.NeedleLength(), 82);
        QCOMPARE(c.NeedleWidth(), 2);
        QCOMPARE(c.Color(), clWhite);
        QCOMPARE(c.Size(), 0);
        QCOMPARE(c.OuterCircleWidth(), 2);
        QCOMPARE(c.CenterCircleWidth(), 23);
        QCOMPARE(c.CenterCircleColor(), clBlack);
        QCOMPARE(c.NeedleColor(), clNavy);
        // White hub with a black outline, navy needle to the right.
        const QImage img = render(c, 184, 184);
        // The needle may or may not cover the hub's middle, so either colour passes.
        QVERIFY(near(img.pixelColor(92, 92), Qt::white) || near(img.pixelColor(92, 92), QColor(0, 0, 128)));
        QVERIFY(near(img.pixelColor(88, 88), Qt::white));
        QVERIFY(near(img.pixelColor(80, 92), Qt::black, 200));
        // 68 pixels right of the centre, within the needle's 82.
        QVERIFY(near(img.pixelColor(160, 92), QColor(0, 0, 128)));
        // A needle at heading 0 would cross this point; at 90 it stays clear.
        QCOMPARE(img.pixelColor(92, 30).alpha(), 0);
    }

    // The needle's end points on a 184 x 184 gauge of length 82.
    void needleGeometry_data()
    {
        // clang-format off
        QTest::addColumn<int>("heading");
        QTest::addColumn<QPoint>("tip");
        QTest::newRow("0 up") << 0 << QPoint(92, 10);
        QTest::newRow("90 right") << 90 << QPoint(174, 92);
        QTest::newRow("-90 left") << -90 << QPoint(10, 92);
        QTest::newRow("180 down") << 180 << QPoint(92, 174);
        QTest::newRow("-270 like 90") << -270 << QPoint(174, 92);
        // Headings run clockwise from up while y grows downwards: 82 * sin(-120) = -71 and -82 *
        // cos(-120) = +41, so the tip is at (21, 133).
        QTest::newRow("-120, the 0 mark") << -120 << QPoint(92 - 71, 92 + 41);
        // clang-format on
    }

    void needleGeometry()
    {
        QFETCH(int, heading);
        QFETCH(QPoint, tip);
        TCompass c;
        c.setNeedleColor(clRed);
        c.setNeedleWidth(2);
        c.setHeading(heading);
        const QImage img = render(c, 184, 184);
        const QPointF centre(92, 92);
        // Each tip lies 82 from the centre, to within rounding, so this is a unit vector and the
        // radii below are pixels.
        const QPointF dir = (QPointF(tip) - centre) / 82.0;
        // Red along the needle up to its tip, nothing red a few pixels beyond.
        for (double r : {20.0, 50.0, 80.0}) {
            const QPointF p = centre + dir * r;
            QVERIFY2(near(img.pixelColor(p.toPoint()), Qt::red, 120), qPrintable(QString("r=%1").arg(r)));
        }
        // Five pixels past the tip, enough to miss its softened edge.
        const QPointF beyond = centre + dir * 87.0;
        QCOMPARE(img.pixelColor(beyond.toPoint()).alpha(), 0);
    }

    // The centre follows the painted area and the length is in pixels, not scaled: from (100, 50)
    // a needle of 40 ends at x = 140, between the two points read.
    void wideShallowGauge()
    {
        TCompass c;
        c.setNeedleColor(clRed);
        c.setHeading(90);
        c.setNeedleLength(40);
        const QImage img = render(c, 200, 100);
        QVERIFY(near(img.pixelColor(135, 50), Qt::red, 120));
        QCOMPARE(img.pixelColor(145, 50).alpha(), 0);
    }

    // Hub box: 23 and 24 both give 80..104 on 184; 22 gives 81..103.
    void hubBox_data()
    {
        // clang-format off
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("23") << 23 << 80 << 104;
        QTest::newRow("24") << 24 << 80 << 104;
        QTest::newRow("22") << 22 << 81 << 103;
        // clang-format on
    }

    void hubBox()
    {
        QFETCH(int, width);
        QFETCH(int, from);
        QFETCH(int, to);
        TCompass c;
        c.setCenterCircleWidth(width);
        c.setOuterCircleWidth(1);
        // At the default heading of 90 a visible needle would carry the rightmost pixel out to
        // about 174 and hide the hub's edge.
        c.setNeedleWidth(0);
        c.setColor(clRed);
        const QImage img = render(c, 184, 184);
        // Leftmost and rightmost painted pixels on the middle row and column.
        int left = -1, right = -1, top = -1, bottom = -1;
        // The first hit fixes the left edge and each later one moves the right. With nothing
        // painted both stay -1 and the comparisons fail.
        for (int x = 0; x < 184; ++x)
            if (img.pixelColor(x, 92).alpha() > 100) {
                if (left < 0)
                    left = x;
                right = x;
            }
        for (int y = 0; y < 184; ++y)
            if (img.pixelColor(92, y).alpha() > 100) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        // A 1-pixel outline centred on the box's edge covers one pixel outside it.
        QCOMPARE(left, from - 1);
        // Pixel 104 spans 104 to 105, so it is already the one outside a box ending at 104; on the
        // left that is pixel 79.
        QCOMPARE(right, to);
        QCOMPARE(top, from - 1);
        QCOMPARE(bottom, to);
    }

    // Every property shows in what the gauge paints, and a value set back
    // paints the gauge as before.
    void propertiesShowInThePicture_data()
    {
        // clang-format off
        QTest::addColumn<std::function<void(TCompass&)>>("change");
        // Every row must differ from the value `design` sets, here 0, or the picture could not
        // change.
        QTest::newRow("heading") << std::function<void(TCompass&)>([](TCompass& c) { c.setHeading(90); });
        QTest::newRow("needle length") << std::function<void(TCompass&)>([](TCompass& c) { c.setNeedleLength(40); });
        QTest::newRow("needle width") << std::function<void(TCompass&)>([](TCompass& c) { c.setNeedleWidth(9); });
        QTest::newRow("needle colour") << std::function<void(TCompass&)>([](TCompass& c) { c.setNeedleColor(clNavy); });
        QTest::newRow("hub size") << std::function<void(TCompass&)>([](TCompass& c) { c.setCenterCircleWidth(40); });
        QTest::newRow("hub colour") << std::function<void(TCompass&)>([](TCompass& c) { c.setCenterCircleColor(clWhite); });
        QTest::newRow("hub rim") << std::function<void(TCompass&)>([](TCompass& c) { c.setOuterCircleWidth(6); });
        // clang-format on
    }

    void propertiesShowInThePicture()
    {
        QFETCH(std::function<void(TCompass&)>, change);
        // Sets every property the rows touch, so a second call undoes any of them.
        auto design = [](TCompass& c) {
            c.setSize(0);
            c.setHeading(0);
            c.setNeedleLength(82);
            c.setNeedleWidth(4);
            c.setColor(clRed);
            c.setOuterCircleWidth(2);
            c.setCenterCircleWidth(23);
            c.setCenterCircleColor(clBlack);
            c.setNeedleColor(clRed);
        };
        TCompass c;
        design(c);
        const QImage before = c.grab().toImage();
        change(c);
        QVERIFY(c.grab().toImage() != before);
        design(c);
        QCOMPARE(c.grab().toImage(), before);
    }

    void sizeProperty()
    {
        TCompass c;
        c.setSize(0);
        QCOMPARE(c.size(), QSize(184, 184));
        c.setSize(150);
        QCOMPARE(c.size(), QSize(150, 150));
        QCOMPARE(c.Size(), 150);
        // A plain resize leaves Size at the value last set.
        c.resize(120, 150);
        QCOMPARE(c.Size(), 150);
        c.setSize(150); // unchanged: the resized gauge keeps its size
        QCOMPARE(c.size(), QSize(120, 150));
    }

    // The picture's scale: ticks where the needle points for 0..80, coloured at 30, 50, 60.
    void dialPicture()
    {
        const QImage pic(QStringLiteral(":/kivo/dial.png"));
        QCOMPARE(pic.size(), QSize(200, 197));
        // Works in the dial's 265 x 257 units, then scales each axis by its own factor to the 200
        // x 197 picture.
        auto at = [&](double radius, double celsius) {
            const double a = dial::angleOf(celsius) * M_PI / 180;
            const double x = (dial::CentreX + radius * std::sin(a)) * 200 / 265;
            const double y = (dial::CentreY - radius * std::cos(a)) * 197 / 257;
            return pic.pixelColor(int(std::round(x)), int(std::round(y)));
        };
        // Halfway along the tick, so rounding to a pixel still lands on it.
        const double tick = (dial::TickInner + dial::TickOuter) / 2;
        QVERIFY(near(at(tick, 30), QColor(230, 40, 40), 120));
        QVERIFY(near(at(tick, 50), QColor(40, 200, 70), 120));
        QVERIFY(near(at(tick, 60), QColor(40, 200, 70), 120));
        for (int c : {0, 10, 20, 40, 70, 80})
            QVERIFY2(near(at(tick, c), Qt::white, 150), qPrintable(QString::number(c)));
        QVERIFY(near(at(60, 35), QColor(60, 67, 70), 20)); // the face between ticks and hub
    }
};

QTEST_MAIN(TestCompass)
#include "tst_compass.moc"
