// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/calibration_points.h"
#include "measure/measurement.h"
#include "measure/point_taker.h"
#include "tests/support/test_support.h"
#include "tests/support/wave_kinds.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <fstream>
#include <map>

using namespace kivo;

namespace {

// A 10 kOhm thermistor (B = 3950) in a 555 astable with 47 nF, the other
// resistor 10 kOhm, worked out here from the circuit's formulas.
enum class Circuit { R1, R2 };

// The B formula with 10 kOhm at 25 degrees, worked in kelvins: at 25 degrees the exponent is 0 and
// the result 10 kOhm, at 0 degrees about 33.6 kOhm. It falls as the temperature rises.
double ThermistorOhms(double celsius)
{
    return 10e3 * std::exp(3950 * (1 / (celsius + 273.15) - 1 / 298.15));
}

// Puts the thermistor in the place asked for and the fixed resistor in the other. At 25 degrees
// both are 10 kOhm, so the frequency is 1 / (ln 2 * 30000 * 47e-9), about 1023 Hz, with a duty of
// 1/3 for the thermistor as R1 and 2/3 as R2.
test::WaveKind CircuitWave(Circuit c, double celsius)
{
    const double rt = ThermistorOhms(celsius), fixed = 10e3;
    const double r1 = c == Circuit::R1 ? rt : fixed, r2 = c == Circuit::R1 ? fixed : rt;
    test::WaveKind k;
    // Settled() must find its point inside this wave, so it has to outlast the settling and the
    // hold together.
    k.seconds = 40;
    k.frequency = 1 / (std::log(2.0) * (r1 + 2 * r2) * 47e-9);
    // The share the average measures: the low time with the thermistor as
    // R1 (the input inverts the timer's output), the high time as R2.
    k.duty = c == Circuit::R1 ? r2 / (r1 + 2 * r2) : (r1 + r2) / (r1 + 2 * r2);
    // The input capacitor and a little noise. Not the edges' rounding: on
    // samples it moves each edge by a whole sample, a bias of the share that
    // no model of the thermistor holds (the guide says how to keep it small).
    k.acCornerHz = 20;
    k.snrDb = 40;
    // Each whole degree has noise of its own, but the same on every run. The 100 keeps the value
    // positive for temperatures below zero.
    k.seed = static_cast<unsigned>(celsius + 100);
    return k;
}

// What the running average settles at on the circuit's wave: the last five
// seconds of live readings, averaged as a point would be.
CalPoint Settled(Circuit c, double celsius)
{
    // The tests ask for the same few temperatures again and again, and each costs a 40 second
    // wave. The key holds tenths of a degree: 25.04 would be answered with the point of 25.0.
    static std::map<std::pair<int, int>, CalPoint> cache;
    const auto key = std::make_pair(static_cast<int>(c), static_cast<int>(std::lround(celsius * 10)));
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    std::vector<std::uint8_t> wave = test::MakeWave(CircuitWave(c, celsius));
    CalibrationTexts page;
    FormatSettings fs;
    Measurement m(page, fs);
    // No calibration lies at this path: the point is to be made from measured figures, not from a
    // converted temperature.
    m.activate(false, "/nonexistent/Kivo.txt");
    m.resetForStart();
    PointTaker taker(celsius);
    // Whole blocks only; a shorter rest at the end of the wave is dropped. Feeding goes on to the
    // end even once a point is taken, so the stage checked below is the one the taker ends in.
    for (std::size_t at = 0; at + BufferBytes <= wave.size(); at += BufferBytes)
        taker.feed(m.HandleBlock(wave.data() + at, BufferBytes));
    if (taker.stage() != PointTaker::Stage::Taken)
        qFatal("no point taken at %g (drift %g)", celsius, taker.lastDrift());
    return cache[key] = taker.point();
}

// Measures a point at each temperature in at and fits the chosen model through them. A failure
// ends the run with qFatal, as QVERIFY returns without a value and cannot be used in a function
// that returns one.
PointCalibration Calibrated(Circuit c, ModelChoice model, const std::vector<double>& at)
{
    PointCalibration cal;
    cal.choose(model);
    for (double t : at)
        cal.points.push_back(Settled(c, t));
    const Result<> fitted = cal.fit();
    if (!fitted)
        qFatal("%s", fitted.why().c_str());
    return cal;
}

// The largest error of a calibration over 0 to 80 degrees, in steps of ten.
double WorstError(Circuit c, const PointCalibration& cal)
{
    double worst = 0;
    for (int t = 0; t <= 80; t += 10) {
        // The same cached points the calibrations are built from, so at a calibrated temperature
        // this shows only the fit's own error; the temperatures between tell how well the model
        // follows the circuit.
        const CalPoint p = Settled(c, t);
        worst = std::max(worst, std::fabs(cal.temperatureOf(p) - t));
    }
    return worst;
}

// A point as the earlier form of the file has it: share and waveFrequency stay as CalPoint sets
// them, and a test that needs them fills them in afterwards.
CalPoint Point(double celsius, Extended tlow, double frequency)
{
    CalPoint p;
    p.celsius = celsius;
    p.tlow = tlow;
    p.frequency = frequency;
    return p;
}

// The stream is a temporary and closes at the end of the statement, so the text is in the file
// before the caller goes on to read it.
void Write(const QString& path, const char* text)
{
    std::ofstream(path.toStdString()) << text;
}

} // namespace

// Needed for these types to be columns of a data table and to be read back with QFETCH.
Q_DECLARE_METATYPE(Circuit)
Q_DECLARE_METATYPE(ModelChoice)
Q_DECLARE_METATYPE(std::vector<double>)

class TestCalibrationPoints : public QObject {
    Q_OBJECT

private slots:
    void modelsAcrossTheRange_data()
    {
        QTest::addColumn<Circuit>("circuit");
        QTest::addColumn<ModelChoice>("model");
        QTest::addColumn<std::vector<double>>("at");
        QTest::addColumn<double>("within");
        const std::vector<double> three = {0, 40, 80}, five = {0, 20, 40, 60, 80};
        const ModelChoice r1{PointModel::NtcR1}, r2{PointModel::NtcR2}, curve{PointModel::Curve};
        // The thermistor models describe the very circuit that made the wave, so three points
        // bring them within 0.1 K. The curve knows nothing of the circuit and is allowed 1.5 K
        // even with five points.
        QTest::newRow("thermistor as R1, its model") << Circuit::R1 << r1 << three << 0.1;
        QTest::newRow("thermistor as R2, its model") << Circuit::R2 << r2 << three << 0.1;
        QTest::newRow("thermistor as R1, five points on a curve") << Circuit::R1 << curve << five << 1.5;
        QTest::newRow("thermistor as R2, five points on a curve") << Circuit::R2 << curve << five << 1.5;
        // Its B known, a thermistor needs one point; more are averaged and judged.
        const ModelChoice b1{PointModel::NtcB, -1, 3950}, b2{PointModel::NtcB, 1, 3950};
        // In these choices -1 places the thermistor as R1 and 1 as R2. The B is the 3950 of
        // ThermistorOhms(), so a single point fixes what is left, at 40 degrees as well as at 25.
        QTest::newRow("thermistor of known B as R1, one point") << Circuit::R1 << b1 << std::vector<double>{40} << 0.1;
        QTest::newRow("thermistor of known B as R2, one point") << Circuit::R2 << b2 << std::vector<double>{25} << 0.1;
        QTest::newRow("thermistor of known B as R1, three points") << Circuit::R1 << b1 << three << 0.1;
    }
    void modelsAcrossTheRange()
    {
        QFETCH(Circuit, circuit);
        QFETCH(ModelChoice, model);
        QFETCH(std::vector<double>, at);
        QFETCH(double, within);
        const PointCalibration cal = Calibrated(circuit, model, at);
        const double worst = WorstError(circuit, cal);
        // Only for the log line, to show what a model gains over a plain two-point line; the test
        // does not judge by it.
        const double line = WorstError(circuit, Calibrated(circuit, {PointModel::Line}, {0, 37}));
        qInfo("largest error %.3f K; two points at 0 and 37 degrees: %.1f K", worst, line);
        QVERIFY2(worst <= within, qPrintable(QString::number(worst)));
        // Through the fewest points the model is exact there and nothing is
        // left to judge between them; more points are judged.
        if (at.size() == MinimumPoints(model.model))
            for (double r : cal.quality().residuals)
                QVERIFY(std::fabs(r) < 1e-6);
        // betweenPoints holds a value only when there are points to spare: three points for
        // ntc-r1, which needs three, leave it empty, while three for a known B, which needs one,
        // fill it.
        QCOMPARE(bool(cal.quality().betweenPoints), at.size() > MinimumPoints(model.model));
    }

    void morePointsAreFittedAndJudged()
    {
        // Two points more than ntc-r1 needs, so the fit has something to be judged by. The
        // estimate must agree with the true error, small for the right model and large for the
        // line below.
        const PointCalibration cal = Calibrated(Circuit::R1, {PointModel::NtcR1}, {0, 20, 40, 60, 80});
        QVERIFY(WorstError(Circuit::R1, cal) < 0.1);
        QVERIFY(cal.quality().betweenPoints);
        QVERIFY(*cal.quality().betweenPoints < 0.1);
        // A straight line through the same points is kelvins off, and says so.
        const PointCalibration line = Calibrated(Circuit::R1, {PointModel::Line}, {0, 20, 40, 60, 80});
        QVERIFY(*line.quality().betweenPoints > 2);
    }

    // The curve of the earlier form never overshoots between its points, even
    // where a flat stretch lies between two steep ones: a reading between two
    // points stays between their temperatures, and rises with Tlow.
    void curveOfTheEarlierFormStaysBetweenItsPoints()
    {
        // Between the points the temperature climbs by 1000, then 10, then 1000 degrees per unit
        // of Tlow. A smooth curve that carried the steep slopes into the middle stretch would
        // swing beyond its ends.
        PointCalibration cal;
        cal.model = PointModel::Curve;
        cal.points = {Point(0, 0.200L, 1000), Point(1, 0.201L, 1000), Point(1.99, 0.300L, 1000),
                      Point(2.99, 0.301L, 1000)};
        QVERIFY(cal.fit());
        // Below anything the range check lets through, so the first reading has nothing to fall
        // behind.
        double last = -1;
        // Walks the flat middle stretch in steps of 0.0001, both ends included: 0.201 + 990 *
        // 0.0001 = 0.300.
        for (int i = 0; i <= 990; ++i) {
            const Extended tlow = 0.201L + static_cast<Extended>(i) * 0.0001L;
            const double t = cal.temperatureOf(ReadingFigures{tlow, 1000});
            // The margins allow for rounding only, here at the two end points and below where
            // neighbouring readings are compared.
            QVERIFY2(t >= 1 - 1e-9 && t <= 1.99 + 1e-9, qPrintable(QString::number(t)));
            QVERIFY(t >= last - 1e-12);
            last = t;
        }
    }

    void lineThroughTwoPointsIsTheTwoPointPage()
    {
        // The warmer point comes first, so fit() may not count on points sorted by temperature.
        PointCalibration cal;
        cal.points = {Point(37, 0.3387654321L, 997.3), Point(0, 0.2360123L, 997.3)};
        QVERIFY(cal.fit());
        CalibrationTexts page;
        // The page holds the same two points, with each Tlow written in ten-thousandths:
        // 0.3387654321 is 3387.654321.
        page.T1 = "37";
        page.PW1 = "3387.654321";
        page.T0 = "0";
        page.PW0 = "2360.123";
        TCalibration two;
        FormatSettings fs;
        DeriveCalibration(page, two, fs);
        // 0.2 lies below the lower point and 0.45 above the upper one, so the two must agree
        // beyond their points as well as between them.
        for (Extended tlow : {0.2L, 0.2360123L, 0.31L, 0.45L}) {
            const double expected = TemperatureOf(tlow, two, 2360.123L);
            // The points were given at 997.3 Hz and the reading comes at 1000 Hz. Agreement within
            // 1e-9 therefore also means that the line pays no heed to the frequency.
            const double got = cal.temperatureOf(ReadingFigures{tlow, 1000});
            QVERIFY2(std::fabs(got - expected) < 1e-9, qPrintable(QString::number(got - expected)));
        }
    }

    void fileAndItsPlace()
    {
        // The extension gives way to .points.csv, and a name without one has it added; the
        // directory stays, so the points lie beside their calibration file.
        QCOMPARE(PointsPathFor("Kivo.txt"), std::string("Kivo.points.csv"));
        QCOMPARE(PointsPathFor("/data/cellar/x.txt"), std::string("/data/cellar/x.points.csv"));
        QCOMPARE(PointsPathFor("/data/cal"), std::string("/data/cal.points.csv"));
        // What a user writes by hand reads, blank lines, notes and spaces included.
        const Result<PointCalibration> read = PointCalibration::Parse("# the cellar probe\r\n"
                                                                      "model, NTC-R1\r\n"
                                                                      "temperature_C,Tlow,Frequency\r\n"
                                                                      "\r\n"
                                                                      "0,0.19945,562.1\r\n"
                                                                      "40, 0.42290 ,1211.0\r\n"
                                                                      "80,0.50304,1440.4\r\n");
        QVERIFY2(read, read.why().c_str());
        QCOMPARE(read->model, PointModel::NtcR1);
        QCOMPARE(read->points.size(), std::size_t(3));
        QCOMPARE(read->points[1].line, 6);
        // What text() writes must read back to the same points, with Tlow and frequency equal and
        // not just close.
        const Result<PointCalibration> again = PointCalibration::Parse(read->text());
        QVERIFY(again);
        QCOMPARE(again->points.size(), std::size_t(3));
        QCOMPARE(again->points[2].tlow, 0.50304L);
        QCOMPARE(again->points[2].frequency, 1440.4);
    }

    void badFilesAreRefusedByLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("says");
        const QByteArray head = "model,ntc-r1\ntemperature_C,Tlow,Frequency\n";
        QTest::newRow("one point") << head + "0,0.19945,562.1\n"
                                   << "line 3: ntc-r1 needs at least 3 points; there is 1";
        QTest::newRow("not monotone") << head + "0,0.19945,562.1\n40,0.52290,1211.0\n80,0.50304,1440.4\n"
                                      << "line 5: the point at 80 \u00b0C breaks the order of the others";
        // The last character of 0.4229O is a letter. The whole field must be a number; its
        // readable beginning is not enough.
        QTest::newRow("text in a number") << head + "0,0.19945,562.1\n40,0.4229O,1211.0\n"
                                          << "line 4: '0.4229O' is not a Tlow";
        // Quotes do not hold a field together: the line splits at every comma into four fields and
        // is refused for their count.
        QTest::newRow("a decimal comma") << head + "0,0.19945,562.1\n40,\"0,42290\",1211.0\n"
                                         << "line 4: a point has three fields";
        QTest::newRow("a model that does not exist")
            << QByteArray("model,ptc\n") << "line 1: the first line names the model";
        QTest::newRow("no header") << QByteArray("model,line\n0,0.2,997\n37,0.3,997\n")
                                   << "line 2: the second line names the columns";
        QTest::newRow("the same temperature twice") << head + "0,0.19945,562.1\n0,0.2,562.1\n80,0.50304,1440.4\n"
                                                    << "line 4: a second point at 0 \u00b0C";
        QTest::newRow("another circuit's share") << head + "0,0.6,562.1\n40,0.7,1211.0\n80,0.8,1440.4\n"
                                                 << "line 3: a Tlow of 0.6 at 562.1 Hz is not a share the "
                                                    "ntc-r1 circuit makes";
        // The later header, where each point also has the share and the frequency measured on the
        // wave itself.
        const QByteArray timed = "model,ntc-r1\ntemperature_C,Tlow,Frequency,Share,WaveFrequency\n";
        QTest::newRow("a share beyond 1") << timed + "0,0.29,2735.5,1.2,2738.6\n"
                                          << "line 3: '1.2' is not a share";
        // The trailing comma makes a fifth, empty field, so the count is right and the frequency
        // is what is missing. A point may leave both fields blank, but not just one of them.
        QTest::newRow("a share without its frequency") << timed + "0,0.29,2735.5,0.19,\n"
                                                       << "line 3: '' is not a frequency in Hz";
        QTest::newRow("the earlier form's three fields under the later header") << timed + "0,0.29,2735.5\n"
                                                                                << "line 3: a point has five fields";
        // The next four rows fail on the model's own line, so they need neither a header nor
        // points.
        QTest::newRow("ntc-b without its B") << QByteArray("model,ntc-b,circuit=r1\n")
                                             << "line 1: ntc-b needs its B constant, as in ntc-b,circuit=r1,B=3950";
        QTest::newRow("ntc-b in no circuit")
            << QByteArray("model,ntc-b,circuit=r3,B=3950\n") << "line 1: 'circuit=r3' is not what ntc-b takes";
        QTest::newRow("ntc-b with a B no thermistor has")
            << QByteArray("model,ntc-b,circuit=r2,B=39.5\n") << "line 1: '39.5' is not a thermistor's B constant";
        QTest::newRow("a B for a model without one")
            << QByteArray("model,ntc-r1,B=3950\n") << "line 1: ntc-r1 takes nothing more than its name";
        // With the thermistor as R1 the share is R2 / (R1 + 2 * R2), which stays below one half
        // whatever the resistances. 0.6 cannot come from that circuit, though the points are in
        // good order.
        QTest::newRow("another circuit's share, measured")
            << timed + "0,0.29,2735.5,0.6,2738.6\n40,0.53,5687.8,0.7,5690.3\n80,0.60,6773.8,0.8,6778.0\n"
            << "line 3: a share of 0.6 is not one the ntc-r1 circuit makes";
    }

    void knownBFromTheFile()
    {
        // The model's line carries B and the place; one point, and it converts.
        const Result<PointCalibration> read = PointCalibration::Parse(
            "model, ntc-b, B=3950, circuit=R2\ntemperature_C,Tlow,Frequency,Share,WaveFrequency\n"
            "25,0.66,700,0.6666666667,700\n");
        QVERIFY2(read, read.why().c_str());
        // Case, spaces and the order of the two settings do not matter on reading. Written again
        // they take one fixed form, the circuit before B, as the next check shows.
        QVERIFY(read->choice() == (ModelChoice{PointModel::NtcB, 1, 3950}));
        QVERIFY(QString::fromStdString(read->text()).startsWith("model,ntc-b,circuit=r2,B=3950\n"));
        // fit() works on the calibration itself, and the one that was read is const.
        PointCalibration cal = *read;
        QVERIFY(cal.fit());
        // Rt = R1 at that share: the point's own temperature; where Rt halves, B's.
        QVERIFY(std::fabs(cal.temperatureOf({0.66L, 700, 0.6666666667, 700}) - 25) < 1e-6);
        // The share for Rt at half of R1: 1.5 / 2 = 0.75. By the B formula a halved resistance
        // takes ln 2 / B off 1 / T, which from 25 degrees leads to about 41.5 degrees.
        const double half = (1.0 + 0.5) / (1.0 + 2 * 0.5);
        const double expected = 1 / (1 / 298.15 - std::log(2.0) / 3950) - 273.15;
        QVERIFY(std::fabs(cal.temperatureOf({0.66L, 700, half, 700}) - expected) < 1e-6);
    }

    // A point that cannot belong to the others is refused and nothing changes;
    // the calibration in use stays in use.
    void pointsThatBreakTheFileAreRefused_data()
    {
        QTest::addColumn<std::vector<double>>("file"); // the shares already there, at 0, 40, 80 degrees
        QTest::addColumn<double>("celsius");           // the new point
        QTest::addColumn<double>("share");
        QTest::addColumn<int>("model");       // -1 the file's, else a PointModel
        QTest::addColumn<QString>("refused"); // empty: taken
        const std::vector<double> three = {0.19, 0.40, 0.47}, two = {0.19, 0.40};
        // 0.33 at 25 degrees fits between 0.19 at 0 degrees and 0.40 at 40 degrees, so the point
        // is taken.
        QTest::newRow("between its neighbours") << three << 25.0 << 0.33 << -1 << "";
        QTest::newRow("beyond a neighbour")
            << three << 25.0 << 0.43 << -1
            << "the point is refused: at 25 \u00b0C the share 0.4300 lies beyond the point at 40 \u00b0C (0.4000)";
        // Two points are fewer than ntc-r1 needs, so the file has no fitted model yet; the order
        // of the shares is checked all the same.
        QTest::newRow("beyond, before the model is in use")
            << two << 25.0 << 0.43 << -1 << "the point is refused: at 25 \u00b0C the share 0.4300 lies beyond";
        // The file is out of order as it stands, 0.48 at 40 degrees and 0.47 at 80. The new point
        // takes the place of the one at the same temperature, and the order is judged after that.
        QTest::newRow("a wrong point replaced") << std::vector<double>{0.19, 0.48, 0.47} << 40.0 << 0.40 << -1 << "";
        // As R2 the thermistor gives shares above one half. The message names 0.19, a point
        // already in the file: a newly chosen model has to suit the old points as well as the new
        // one.
        QTest::newRow("a model the points cannot make") << three << 60.0 << 0.45 << int(PointModel::NtcR2)
                                                        << "the point is refused: a share of 0.19 is not one the "
                                                           "ntc-r2 circuit makes";
    }
    void pointsThatBreakTheFileAreRefused()
    {
        QFETCH(std::vector<double>, file);
        QFETCH(double, celsius);
        QFETCH(double, share);
        QFETCH(int, model);
        QFETCH(QString, refused);
        PointCalibration existing;
        existing.model = PointModel::NtcR1;
        for (std::size_t i = 0; i < file.size(); ++i) {
            // Every point has the same Tlow and frequency, so only the shares can put them in
            // order or out of it.
            CalPoint p = Point(40.0 * static_cast<double>(i), 0.3L, 1000);
            p.share = file[i];
            p.waveFrequency = 1000;
            existing.points.push_back(p);
        }
        CalPoint point = Point(celsius, 0.3L, 1000);
        point.share = share;
        point.waveFrequency = 1000;
        // An empty choice keeps the file's model; a value asks AddPoint to change the model along
        // with the point.
        const std::optional<ModelChoice> chosen =
            model < 0 ? std::nullopt : std::optional<ModelChoice>(ModelChoice{PointModel(model)});
        const Result<PointAdded> added = AddPoint(existing, point, chosen);
        if (refused.isEmpty()) {
            QVERIFY2(added, added.why().c_str());
            return;
        }
        QVERIFY(!added);
        // Only the beginning is compared, as some rows give just the first part of the message.
        QVERIFY2(QString::fromStdString(added.why()).startsWith(refused), added.why().c_str());
        QVERIFY(QString::fromStdString(added.why()).contains("take it again at its reference temperature"));
    }

    // The two forms of the file: the earlier one (Tlow alone) converts by
    // Tlow, also once a measured point joins it; written again, each point
    // keeps what it had.
    void earlierAndLaterForms()
    {
        const Result<PointCalibration> mixed =
            PointCalibration::Parse("model,ntc-r1\ntemperature_C,Tlow,Frequency,Share,WaveFrequency\n"
                                    "0,0.2951664119,2735.549,,\n"
                                    "40,0.5318547214,5687.836,0.3976365833,5690.2534\n"
                                    "80,0.6048298016,6773.771,0.4721874586,6778.0175\n");
        QVERIFY2(mixed, mixed.why().c_str());
        // A single point without a share is enough to keep the whole calibration on Tlow, since
        // the points must all be compared by the same figure.
        QVERIFY(mixed->earlierForm());
        const Result<PointCalibration> again = PointCalibration::Parse(mixed->text());
        QVERIFY2(again, again.why().c_str());
        // A blank share reads as 0, and text() writes it blank again, so a second reading finds
        // the same.
        QCOMPARE(again->points[0].share, 0.0);
        QCOMPARE(again->points[2].share, 0.4721874586);
        QCOMPARE(again->points[2].waveFrequency, 6778.0175);
        PointCalibration timed = *again;
        // With the one gap filled every point has a share, and the calibration changes over from
        // Tlow to the share.
        timed.points[0].share = 0.1908054281;
        timed.points[0].waveFrequency = 2738.6415;
        QVERIFY(timed.timed() && !timed.earlierForm());
        QVERIFY(timed.fit());
        // The share converts, not Tlow: a Tlow far off moves nothing.
        ReadingFigures f{0.1L, 4000, 0.3976365833, 5690.2534};
        QVERIFY2(std::fabs(timed.temperatureOf(f) - 40) < 1e-6, qPrintable(QString::number(timed.temperatureOf(f))));
        // An earlier file stays in its form when written again.
        const Result<PointCalibration> earlier =
            PointCalibration::Parse("model,line\ntemperature_C,Tlow,Frequency\n0,0.2,997\n37,0.3,997\n");
        QVERIFY(earlier);
        // The line break right after Frequency shows that the two later columns were not added.
        QVERIFY(QString::fromStdString(earlier->text()).contains("temperature_C,Tlow,Frequency\n"));
    }
    void badFilesAreRefusedByLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, says);
        QTemporaryDir dir;
        // A working two-point calibration, 30 degrees at 3500 and 0 degrees at 2500, for Kivo to
        // fall back on when the points beside it are refused.
        Write(dir.filePath("Kivo.txt"), "30\n3500\n0\n2500\n64\n0\nok\n");
        Write(dir.filePath("Kivo.points.csv"), text.constData());
        CalibrationTexts page;
        FormatSettings fs;
        Measurement m(page, fs);
        // Only the calibration file is named; activate() finds the points through the name
        // PointsPathFor() gives.
        m.activate(false, dir.filePath("Kivo.txt").toStdString());
        // Refused points leave points() null, and the reason is in pointsNote(), with the path in
        // front of the line and its fault.
        QVERIFY(m.points() == nullptr);
        const QString note = QString::fromStdString(m.pointsNote());
        QVERIFY2(note.startsWith(dir.filePath("Kivo.points.csv") + ", " + says), qPrintable(note));
        // Kivo goes on with Kivo.txt's line.
        QCOMPARE(m.calibration().DeltaPW, 1000.0);
        QCOMPARE(m.calibration().DeltaT, 30.0);
    }

    void pointsConvertEveryReading()
    {
        QTemporaryDir dir;
        const PointCalibration cal = Calibrated(Circuit::R2, {PointModel::NtcR2}, {0, 40, 80});
        // Only the points file is written. There is no x.txt beside it, so the points have to work
        // without one.
        QVERIFY(SavePoints(dir.filePath("x.points.csv").toStdString(), cal));
        CalibrationTexts page;
        FormatSettings fs;
        Measurement m(page, fs);
        m.activate(false, dir.filePath("x.txt").toStdString());
        QVERIFY2(m.points() != nullptr, m.pointsNote().c_str());
        m.resetForStart();
        // 25 degrees is none of the calibrated temperatures, so a right reading here comes from
        // the model and not from hitting a point.
        std::vector<std::uint8_t> wave = test::MakeWave(CircuitWave(Circuit::R2, 25));
        BlockOutcome last;
        for (std::size_t at = 0; at + BufferBytes <= wave.size(); at += BufferBytes)
            last = m.HandleBlock(wave.data() + at, BufferBytes);
        QVERIFY(last.Live);
        QVERIFY2(std::fabs(last.Reading - 25) < 0.1, qPrintable(QString::number(last.Reading)));
        // The temperature kept in the state has to be the converted one too, as the dial's heading
        // is worked out from it.
        QVERIFY(std::fabs(m.state().Temp - 25) < 0.1);
        QCOMPARE(last.Heading, DialHeading(m.state().Temp));
    }

    // The hold: a true reading that holds still for five seconds is taken; one
    // that drifts (a sensor still warming) is not, and the wait is bounded.
    void pointTakerHoldsStill_data()
    {
        QTest::addColumn<double>("driftPerSecond");
        QTest::addColumn<int>("liveFrom");
        QTest::addColumn<int>("breakAt"); // a block that is not live (-1: none)
        QTest::addColumn<int>("takenAfterBlocks");
        // The hold in whole blocks, rounded up, since the taker is fed by the block and can only
        // finish at the end of one.
        const int hold = int(std::ceil(PointHoldSeconds * SampleRate / BufferBytes));
        QTest::newRow("steady") << 0.0 << 0 << -1 << hold;
        QTest::newRow("settling first") << 0.0 << 100 << -1 << 100 + hold;
        // Blocks 0 to 50 are lost, the break included, which makes 51; after them the hold needs
        // its full length again.
        QTest::newRow("a break starts the hold again") << 0.0 << 0 << 50 << 51 + hold;
        // Over a hold of five seconds this moves Tlow by 0.0005, too much to count as still. The
        // -1 at the end means that no point is ever taken.
        QTest::newRow("still warming") << 0.0001 << 0 << -1 << -1;
    }
    void pointTakerHoldsStill()
    {
        QFETCH(double, driftPerSecond);
        QFETCH(int, liveFrom);
        QFETCH(int, breakAt);
        QFETCH(int, takenAfterBlocks);
        PointTaker taker(21.5);
        const double blockSeconds = double(BufferBytes) / SampleRate;
        int taken = -1;
        // The taker is expected to give up by itself. The fixed bound is there so that one that
        // never does fails the test instead of hanging it.
        for (int i = 0; i < 10000 && taker.stage() != PointTaker::Stage::GaveUp; ++i) {
            BlockOutcome b;
            b.Samples = BufferBytes;
            b.Live = i >= liveFrom && i != breakAt;
            b.SettleBlocks = b.Live ? 0 : 10;
            b.ReadingFrom.tlow = 0.3L + static_cast<Extended>(driftPerSecond * i * blockSeconds);
            // Alternates between 1000 and 1001, so the point must average its blocks to come out
            // near 1000.5; taking just the last block would miss by half a hertz.
            b.ReadingFrom.frequency = 1000 + (i % 2);
            if (taker.feed(b).stage == PointTaker::Stage::Taken) {
                // A count of blocks, not an index, to match the column in the data.
                taken = i + 1;
                break;
            }
        }
        QCOMPARE(taken, takenAfterBlocks);
        if (taken > 0) {
            QCOMPARE(taker.point().celsius, 21.5);
            QVERIFY(std::fabs(taker.point().frequency - 1000.5) < 0.01);
        } else {
            // Giving up after live readings is told apart from never having had one: here the
            // reading was there but did not hold still.
            QCOMPARE(taker.stage(), PointTaker::Stage::GaveUp);
            QVERIFY(taker.everLive());
        }
    }
};

QTEST_GUILESS_MAIN(TestCalibrationPoints)
#include "tst_calibration_points.moc"
