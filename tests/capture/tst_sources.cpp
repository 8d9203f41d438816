#include "headless_analyser.h"
#include "input_selection.h"
#include "simulated_sensor.h"
#include "test_support.h"
#include "wav_file_source.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace kivo;

Q_DECLARE_METATYPE(InputChoice::Kind)

namespace {
// The last line's Temp and Frequency after `blocks` blocks of the signal.
QList<QByteArray> analyseSignal(SensorSignal& signal, int blocks)
{
    std::FILE* out = std::tmpfile();
    AnalyseOptions options;
    options.blocks = blocks;
    AnalyseBlocks(
        [&](std::uint8_t* dst, std::uint32_t& n) {
            signal.generate(dst, 2048);
            n = 2048;
            return true;
        },
        options, out);
    std::fflush(out);
    const long size = std::ftell(out);
    std::rewind(out);
    QByteArray text(int(size), '\0');
    const size_t got = std::fread(text.data(), 1, size_t(size), out);
    std::fclose(out);
    text.resize(int(got));
    return text.trimmed().split('\n');
}
} // namespace

class TestSources : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(QDir::setCurrent(dir.path())); } // no Kivo.txt: design calibration

    // With the design calibration the simulated sensor reads what it was set to.
    void simulatedSensorReadsItsTemperature_data()
    {
        QTest::addColumn<double>("celsius");
        QTest::newRow("-10") << -10.0;
        QTest::newRow("0") << 0.0;
        QTest::newRow("21.5") << 21.5;
        QTest::newRow("25") << 25.0;
        QTest::newRow("60") << 60.0;
    }

    void simulatedSensorReadsItsTemperature()
    {
        QFETCH(double, celsius);
        SensorSignal signal(celsius);
        const QList<QByteArray> lines = analyseSignal(signal, 600);
        double frequency = 0;
        for (int i = lines.size() - 100; i < lines.size(); ++i)
            frequency += lines[i].split(',')[9].toDouble() / 100;
        const double temp = lines.last().split(',')[12].toDouble();
        QVERIFY2(qAbs(temp - celsius) < 0.3, qPrintable(QString::number(temp)));
        QVERIFY2(qAbs(frequency - SensorSignal::Frequency) < 10, qPrintable(QString::number(frequency)));
        QCOMPARE(lines.last().split(',')[11], QByteArray("1"));
    }

    void inputChoice_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<InputChoice::Kind>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("celsius");
        QTest::addColumn<double>("swing");
        QTest::newRow("empty") << "" << true << InputChoice::Kind::System << "" << 25.0 << 0.0;
        QTest::newRow("default") << "default" << true << InputChoice::Kind::System << "" << 25.0 << 0.0;
        QTest::newRow("simulate") << "simulate" << true << InputChoice::Kind::Simulate << "" << 25.0 << 0.0;
        QTest::newRow("simulate:23.4") << "simulate:23.4" << true << InputChoice::Kind::Simulate << "" << 23.4 << 0.0;
        QTest::newRow("swing") << "simulate:20~5" << true << InputChoice::Kind::Simulate << "" << 20.0 << 5.0;
        QTest::newRow("negative") << "simulate:-5" << true << InputChoice::Kind::Simulate << "" << -5.0 << 0.0;
        QTest::newRow("not a number") << "simulate:warm" << false << InputChoice::Kind::Simulate << "" << 0.0 << 0.0;
        QTest::newRow("comma") << "simulate:23,4" << false << InputChoice::Kind::Simulate << "" << 0.0 << 0.0;
        QTest::newRow("too hot") << "simulate:1000" << false << InputChoice::Kind::Simulate << "" << 0.0 << 0.0;
        QTest::newRow("wav name") << "x.WAV" << true << InputChoice::Kind::File << "x.WAV" << 25.0 << 0.0;
        QTest::newRow("input name") << "Built-in Audio" << true << InputChoice::Kind::System << "Built-in Audio"
                                    << 25.0 << 0.0;
    }

    void inputChoice()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        InputChoice c;
        std::string error;
        QCOMPARE(ParseInputChoice(text.toStdString(), c, error), ok);
        if (!ok) {
            QVERIFY(q(error).contains(text));
            return;
        }
        QTEST(c.kind, "kind");
        QTEST(q(c.name), "name");
        QTEST(c.celsius, "celsius");
        QTEST(c.swing, "swing");
    }

    // A file plays on past its end from the start again, in real time.
    void fileSourceLoopsInRealTime()
    {
        const QString path = dir.filePath("ramp.wav");
        QProcess sox;
        sox.start("sox", {"-R", "-n", "-r", "44100", "-c", "1", "-b", "8", "-e", "unsigned-integer", path, "synth",
                          "0.01", "square", "1000"});
        QVERIFY(sox.waitForFinished(30000) && sox.exitCode() == 0);
        WavFileSource source(path.toStdString());
        std::string why;
        QVERIFY(source.available(why));
        std::vector<std::uint8_t> got;
        source.onData = [&](const std::uint8_t* p, std::size_t n) { got.insert(got.end(), p, p + n); };
        QVERIFY(source.start(why));
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(got.size() >= 4410, 5000); // 0.1 s: ten times the file
        source.stop();
        QVERIFY(clock.elapsed() >= 90);
        QVERIFY(std::equal(got.begin(), got.begin() + 441, got.begin() + 441));

        WavFileSource missing(dir.filePath("none.wav").toStdString());
        QVERIFY(!missing.available(why));
        QVERIFY(q(why).startsWith("Cannot open file"));
    }
};

QTEST_GUILESS_MAIN(TestSources)
#include "tst_sources.moc"
