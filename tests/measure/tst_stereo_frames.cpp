// SPDX-License-Identifier: GPL-3.0-or-later
// A stereo input's frames parted into the two sensors' blocks, whatever the
// count: the wide steps and the rest after them.
#include "measure/stereo_frames.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

class TestStereoFrames : public QObject {
    Q_OBJECT
private slots:
    void split_data()
    {
        QTest::addColumn<int>("frames");
        for (const int n : {0, 1, 15, 16, 17, 31, 2047, 2048})
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }
    void split()
    {
        QFETCH(int, frames);
        const auto n = static_cast<std::size_t>(frames);
        std::vector<std::uint8_t> data(2 * n + 1, 0xAA); // one byte past the last frame, never read into a block
        QRandomGenerator rng(42);
        for (std::size_t i = 0; i < 2 * n; ++i)
            data[i] = static_cast<std::uint8_t>(rng.bounded(256));
        std::vector<std::uint8_t> left(n + 1, 7), right(n + 1, 7);
        kivo::SplitFrames(data.data(), static_cast<std::uint32_t>(n), left.data(), right.data());
        for (std::size_t i = 0; i < n; ++i) {
            QCOMPARE(left[i], data[2 * i]);
            QCOMPARE(right[i], data[2 * i + 1]);
        }
        QCOMPARE(left[n], std::uint8_t(7)); // nothing written past the block
        QCOMPARE(right[n], std::uint8_t(7));
    }
};

QTEST_APPLESS_MAIN(TestStereoFrames)
#include "tst_stereo_frames.moc"
