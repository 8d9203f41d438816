// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's log lines: made from the samples until edited, typed lines
// kept as text, in the order the user sees them.
#include "ui/recorder/memo_lines.h"

#include <QTest>

using namespace kivo;

namespace {
std::vector<std::string> all(const MemoLines& m)
{
    std::vector<std::string> out;
    m.forEach([&](const std::string& l) { out.push_back(l); });
    for (std::size_t i = 0; i < m.size(); ++i)
        if (m.at(i) != out[i])
            qFatal("line %zu: at() and forEach differ", i);
    return out;
}
MemoLines made(std::size_t n)
{
    MemoLines m;
    m.setSource([](std::size_t k) { return std::to_string(k) + ";21.5"; });
    for (std::size_t k = 0; k < n; ++k)
        m.pushMade(k);
    return m;
}
using Lines = std::vector<std::string>;
} // namespace

class TestMemoLines : public QObject {
    Q_OBJECT
private slots:
    void editsKeepTheOrder()
    {
        MemoLines m = made(5);
        QCOMPARE(m.runs(), std::size_t(1));
        m.set(2, "2;21.5 door opened"); // a note typed into a sample's line
        m.insert(0, "cellar");          // a heading above the log
        m.erase(4, 5);                  // "3;21.5" deleted
        m.push_back("");                // the caret's line after a line end
        m.pushMade(5);
        QCOMPARE(all(m), (Lines{"cellar", "0;21.5", "1;21.5", "2;21.5 door opened", "4;21.5", "", "5;21.5"}));
        m.erase(0, m.size());
        QVERIFY(m.empty());
        QCOMPARE(m.runs(), std::size_t(0));
    }

    void aMillionLinesAreAFewRuns()
    {
        MemoLines m = made(1000000);
        m.set(500000, "a note");
        m.pushMade(1000000);
        QCOMPARE(m.size(), std::size_t(1000001));
        QCOMPARE(m.runs(), std::size_t(3));
        QCOMPARE(m.at(499999), std::string("499999;21.5"));
        QCOMPARE(m.at(500000), std::string("a note"));
        QCOMPARE(m.at(1000000), std::string("1000000;21.5"));
        QVERIFY2(m.bytes() < 1024, qPrintable(QString::number(m.bytes())));
        // Joined again when the note goes: the runs are as few as the edits.
        m.erase(500000, 500001);
        QCOMPARE(m.runs(), std::size_t(2));
    }
};

QTEST_APPLESS_MAIN(TestMemoLines)
#include "tst_memo_lines.moc"
