// SPDX-License-Identifier: GPL-3.0-or-later
// Text that reads in a light and in a dark palette: the Signal page's verdict
// (green, amber or red) and the recorder chart's figures and axis names, each
// at least 4.5:1 against what it stands on, computed from the widgets' own
// palettes.
#include "platform/clock.h"
#include "ui/contrast.h"
#include "ui/main/signal_page.h"
#include "ui/recorder/recorder_window.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QLabel>
#include <QStyleFactory>
#include <QTest>

using namespace kivo;

namespace {
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    p.setColor(QPalette::Button, QColor(0x32, 0x32, 0x32));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    return p;
}
} // namespace

class TestContrast : public QObject {
    Q_OBJECT
    SystemClock clock;

private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create("Fusion")); }

    void textReads_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void textReads()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());

        SignalPage page(FormatSettings{});
        std::int64_t now = 0;
        page.setClock([&] { return now += 1000; });
        page.show();
        auto* verdict = page.findChild<QLabel*>("lblValid");
        QVERIFY(verdict);
        BlockOutcome valid;
        valid.Samples = 2048;
        valid.Valid = true;
        valid.Live = true;
        valid.Fault = BlockFault::None;
        valid.Stats.InMin = 20;
        valid.Stats.InMax = 230;
        valid.Stats.Frequency = 1000;
        BlockOutcome settling = valid;
        settling.Live = false;
        BlockOutcome broken = valid;
        broken.Fault = BlockFault::Noise;
        for (const BlockOutcome* b : {&valid, &settling, &broken}) {
            page.offer(*b);
            const double c = Contrast(verdict->palette().color(QPalette::WindowText),
                                      verdict->palette().color(verdict->backgroundRole()));
            QVERIFY2(c >= 4.5, qPrintable(verdict->text() + QString(": %1:1").arg(c, 0, 'f', 2)));
        }

        RecorderWindow recorder(FormatSettings{}, clock);
        auto* plot = recorder.findChild<QCustomPlot*>();
        QVERIFY(plot);
        const QColor behind = plot->parentWidget()->palette().button().color();
        for (QCPAxis* a : {plot->xAxis, plot->yAxis}) {
            QVERIFY2(Contrast(a->tickLabelColor(), behind) >= 4.5, qPrintable(a->tickLabelColor().name()));
            QVERIFY2(Contrast(a->labelColor(), behind) >= 4.5, qPrintable(a->labelColor().name()));
        }
    }

    // The rule itself: a colour that reads is kept; one that does not is moved, keeping its hue's side.
    void readableColours()
    {
        const QColor green(0x06, 0x5a, 0x06), dark(0x32, 0x32, 0x32), white(Qt::white);
        QCOMPARE(Readable(green, white), green);
        QVERIFY(Contrast(green, dark) < 2);
        const QColor moved = Readable(green, dark);
        QVERIFY(Contrast(moved, dark) >= 4.5);
        QVERIFY(moved.green() > moved.red()); // still a green
    }
};

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
