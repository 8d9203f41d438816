// SPDX-License-Identifier: GPL-3.0-or-later
// What Kivo makes of its command line, and what it refuses.
#include "app/command_line.h"

#include <QTest>

using namespace kivo;

// Runs the command line parser over tables of arguments and compares either the parsed fields or
// the start of the refusal with the row. The table tests go through one helper, which settles
// first whether the line should parse at all; fields are compared for accepted lines only. Besides
// the tables, the run mode, the duration parser and the settling time are called directly. The
// declaration here lets the input's kind be a column, since Qt Test keeps table values as
// QVariants.
Q_DECLARE_METATYPE(InputChoice::Kind)

namespace {
// The parsed line, and whether its error starts as the row says (checked here).
CommandLine parsed(const QStringList& args, const QString& error, bool& ok)
{
    // The result also carries a run mode, which flags() checks; this helper looks at the parsed
    // line alone.
    const Result<CommandLine> line = ReadCommandLine(args).line;
    // An empty `error` asks for a line that parses; any other text asks for a refusal whose
    // sentence begins with it. A row may therefore leave out the tail of a long sentence, but a
    // line that parses where a refusal was expected counts as wrong.
    ok = error.isEmpty() ? bool(line) : !line && QString::fromStdString(line.why()).startsWith(error);
    if (!ok)
        qWarning("error: '%s'", line.why().c_str());
    // A refused line gives a default CommandLine, so callers must look at `ok` and the row's error
    // before they read a field.
    return line ? *line : CommandLine{};
}
} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // In refused rows the last four columns are fillers: parse() returns before it compares them.
    // They still have to be given, as each row needs a value for every column.
    void parse_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");     // the start of the sentence; empty when it parses
        QTest::addColumn<bool>("analyse");
        // -1 is what a line without --blocks gives; 0 is a real request for no blocks and must
        // stay distinct from it.
        QTest::addColumn<long long>("blocks");
        QTest::addColumn<InputChoice::Kind>("kind");
        // Holds the device or the file. It is empty for the default input and for a simulated one,
        // whose temperature isn't checked here.
        QTest::addColumn<QString>("name");
        QTest::newRow("nothing") << QStringList{} << "" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--start") << QStringList{"--start"} << "" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--input default") << QStringList{"--input", "default"} << "" << false << -1LL << InputChoice::Kind::System << "";
        // A plain word that is neither \"default\" nor a simulation is taken as an input's name,
        // while \"x.wav\" two rows on becomes a file.
        QTest::newRow("--input by name") << QStringList{"--input", "kivo_in"} << "" << false << -1LL << InputChoice::Kind::System << "kivo_in";
        QTest::newRow("--input simulate") << QStringList{"--input", "simulate:21.5"} << "" << false << -1LL << InputChoice::Kind::Simulate << "";
        QTest::newRow("--input file") << QStringList{"--input", "x.wav"} << "" << false << -1LL << InputChoice::Kind::File << "x.wav";
        QTest::newRow("--analyse file") << QStringList{"--analyse", "x.flac"} << "" << true << -1LL << InputChoice::Kind::File << "x.flac";
        QTest::newRow("--analyse --blocks") << QStringList{"--analyse", "default", "--blocks", "5"} << "" << true << 5LL << InputChoice::Kind::System << "";
        QTest::newRow("--blocks 0") << QStringList{"--analyse", "simulate", "--blocks", "0"} << "" << true << 0LL << InputChoice::Kind::Simulate << "";
        QTest::newRow("--analyze spelling") << QStringList{"--analyze", "simulate"} << "" << true << -1LL << InputChoice::Kind::Simulate << "";
        QTest::newRow("--input without value") << QStringList{"--input"} << "--input needs a source" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--analyse without value") << QStringList{"--analyse"} << "--analyse needs a source" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--blocks without value") << QStringList{"--analyse", "x.wav", "--blocks"} << "--blocks needs a number" << false << -1LL << InputChoice::Kind::System << "";
        // The word after --blocks is its value even when it begins with a dash, and -1 is refused
        // instead of being read as \"no limit\".
        QTest::newRow("negative blocks") << QStringList{"--analyse", "x.wav", "--blocks", "-1"} << "'-1' is not a number of blocks" << false << -1LL << InputChoice::Kind::System << "";
        // The whole word has to be a number: a parser that stopped at the first bad character
        // would accept this as 5.
        QTest::newRow("blocks not a number") << QStringList{"--analyse", "x.wav", "--blocks", "5x"} << "'5x' is not a number of blocks" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("two sources") << QStringList{"--analyse", "x.wav", "--input", "default"} << "--analyse names its own source" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("bad simulation") << QStringList{"--input", "simulate:hot"} << "'simulate:hot' is not a simulated temperature" << false << -1LL << InputChoice::Kind::System << "";
        // The window's application object has taken Qt's options out before; elsewhere they are unknown.
        QTest::newRow("Qt option headless") << QStringList{"--analyse", "x.wav", "-style", "Fusion"} << "unknown option '-style'" << false << -1LL << InputChoice::Kind::System << "";
        // Both spellings, --name=value and --name value, have to give the same fields.
        QTest::newRow("--name=value") << QStringList{"--analyse=x.wav", "--blocks=3"} << "" << true << 3LL << InputChoice::Kind::File << "x.wav";
        QTest::newRow("positional argument") << QStringList{"x.wav"} << "unknown option 'x.wav'" << false << -1LL << InputChoice::Kind::System << "";
        // What goes with one mode only is refused with another.
        QTest::newRow("--blocks with --list-inputs") << QStringList{"--list-inputs", "--blocks", "3"} << "--blocks goes with --analyse" << false << -1LL << InputChoice::Kind::System << "";
        // The option stands before the mode here, so the check can't rest on the mode having been
        // read already.
        QTest::newRow("--invert with --list-inputs") << QStringList{"--invert", "--list-inputs"} << "--invert goes with --analyse" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--start with --analyse") << QStringList{"--analyse", "x.wav", "--start"} << "--start goes with the window" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--blocks with --record") << QStringList{"--record", "simulate", "--every", "1", "--blocks", "3"} << "--blocks goes with --analyse" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--blocks with the window") << QStringList{"--blocks", "3"} << "--blocks goes with --analyse" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--settings with --list-inputs") << QStringList{"--list-inputs", "--settings", "k.txt"} << "--settings goes with the window, --analyse, --record or --take-point" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--mqtt with --analyse") << QStringList{"--analyse", "x.wav", "--mqtt", "mqtt://hub"} << "--mqtt goes with the window or --record" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--http with --analyse") << QStringList{"--analyse", "x.wav", "--http", "8080"} << "--http goes with the window or --record" << false << -1LL << InputChoice::Kind::System << "";
        // A port alone is accepted without a token. The next two rows name an address that other
        // computers can reach, and there the token file decides between refusal and acceptance.
        QTest::newRow("--http on loopback") << QStringList{"--http", "8080"} << "" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--http for the network, no token") << QStringList{"--http", "0.0.0.0:8080"} << "--http 0.0.0.0:8080 can be reached from other computers: give it --http-token-file" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--http for the network, a token") << QStringList{"--http", "[::]:8080", "--http-token-file", "t"} << "" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--http-token-file alone") << QStringList{"--http-token-file", "t"} << "--http-token-file goes with --http" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--influx not http") << QStringList{"--influx", "influx://db/kivo"} << "--influx needs an InfluxDB database's address" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--input simulate-ntc-r2") << QStringList{"--input", "simulate-ntc-r2:60"} << "" << false << -1LL << InputChoice::Kind::Simulate << "";
        QTest::newRow("bad thermistor") << QStringList{"--input", "simulate-ntc:warm"} << "'simulate-ntc:warm' is not a simulated temperature: use simulate-ntc:CELSIUS" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--take-point") << QStringList{"--take-point", "37.5", "--model", "ntc-r2", "--input", "simulate-ntc-r2:37.5"} << "" << false << -1LL << InputChoice::Kind::Simulate << "";
        QTest::newRow("--take-point not a temperature") << QStringList{"--take-point", "warm"} << "--take-point needs the reference temperature in degrees Celsius" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--take-point an unknown model") << QStringList{"--take-point", "0", "--model", "ptc"} << "'ptc' is not a model: use line, curve, ntc-r1, ntc-r2 or ntc-b,circuit=r1|r2,B=KELVINS" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--take-point ntc-b without B") << QStringList{"--take-point", "0", "--model", "ntc-b,circuit=r1"} << "ntc-b needs its B constant, as in ntc-b,circuit=r1,B=3950" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--model with --record") << QStringList{"--record", "simulate", "--every", "1", "--model", "line"} << "--model goes with --take-point" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--take-point with --analyse") << QStringList{"--analyse", "x.wav", "--take-point", "0"} << "--analyse and --take-point are two ways to run" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("two modes") << QStringList{"--list-inputs", "--analyse", "x.wav"} << "--list-inputs and --analyse are two ways to run" << false << -1LL << InputChoice::Kind::System << "";
        // One dash doesn't stand in for two: -h is accepted in flags(), but a long option needs
        // both dashes.
        QTest::newRow("a one-dash option of ours") << QStringList{"-start"} << "unknown option '-start'" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("unknown option") << QStringList{"--fast"} << "unknown option '--fast'" << false << -1LL << InputChoice::Kind::System << "";
        // clang-format on
    }

    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        bool ok = false;
        const CommandLine cl = parsed(args, error, ok);
        QVERIFY(ok);
        // The refusal itself was checked by parsed(); what is left in `cl` is the default line.
        if (!error.isEmpty())
            return;
        QTEST(cl.analyse, "analyse");
        QTEST(cl.analyseOptions.blocks, "blocks");
        QTEST(cl.input.kind, "kind");
        QTEST(QString::fromStdString(cl.input.name), "name");
        // Needs no column of its own: in the rows that reach this point, --start among the
        // arguments means the window was asked to start.
        QCOMPARE(cl.start, args.contains("--start"));
    }

    void flags()
    {
        // The mode is found without the line having to be valid. This one lacks --every, which
        // record_data() expects to be refused, and still counts as a recording.
        QCOMPARE(ReadCommandLine({"-stylesheet", "x.qss", "--record", "simulate"}).mode,
                 RunMode::Record); // no -h in it
        QCOMPARE(ReadCommandLine({"-platform", "offscreen"}).mode, RunMode::Window);
        // The word after --settings is its value, so a file called --record must not switch the
        // mode.
        QCOMPARE(ReadCommandLine({"--settings", "--record"}).mode, RunMode::Window); // a file of that name
        QVERIFY(ReadCommandLine({"--help"}).line->help);
        QVERIFY(ReadCommandLine({"-h"}).line->help);
        QVERIFY(ReadCommandLine({"--list-inputs"}).line->listInputs);
        QVERIFY(ReadCommandLine({"--analyse", "x.wav", "--invert"}).line->analyseOptions.invert);
    }

    // As in parse_data(), refused rows carry fillers, here 0, 0 and an empty name, which record()
    // doesn't compare.
    void record_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error"); // the start of the sentence; empty when it parses
        // Milliseconds: \"0:0:1\" is 1000 and a bare \"5\" is 5000.
        QTest::addColumn<qint64>("every");
        // Milliseconds too, with -1 for a line without --for, which is no time limit and not a
        // time of nought.
        QTest::addColumn<qint64>("forMs");
        QTest::addColumn<QString>("out");
        QTest::newRow("to stdout") << QStringList{"--record", "simulate:21.5", "--every", "0:0:1"} << "" << 1000LL << -1LL << "";
        // One minute is 60 x 1000 = 60000 ms, and 48 hours are 48 x 3600 x 1000 = 172800000 ms.
        QTest::newRow("all options") << QStringList{"--record", "x.wav", "--every", "0:1:0", "--for", "48:0:0", "--out", "log.csv"} << "" << 60000LL << 172800000LL << "log.csv";
        QTest::newRow("options first") << QStringList{"--out", "l.csv", "--every", "5", "--record", "default"} << "" << 5000LL << -1LL << "l.csv";
        QTest::newRow("no --every") << QStringList{"--record", "simulate"} << "--record needs --every" << 0LL << 0LL << "";
        QTest::newRow("interval zero") << QStringList{"--record", "simulate", "--every", "0:0:0"} << "'0:0:0' is not a valid time between samples" << 0LL << 0LL << "";
        // Within h:m:s the minutes stop at 59. An hour has to be written 1:0:0; it isn't carried
        // over from 60 minutes.
        QTest::newRow("interval minutes 60") << QStringList{"--record", "simulate", "--every", "0:60:0"} << "'0:60:0' is not a valid time between samples" << 0LL << 0LL << "";
        QTest::newRow("interval words") << QStringList{"--record", "simulate", "--every", "1 minute"} << "'1 minute' is not a valid time between samples" << 0LL << 0LL << "";
        QTest::newRow("bad --for") << QStringList{"--record", "simulate", "--every", "1", "--for", "1:2:3:4"} << "'1:2:3:4' is not a valid recording time" << 0LL << 0LL << "";
        QTest::newRow("--for without value") << QStringList{"--record", "simulate", "--every", "1", "--for"} << "--for needs the recording time" << 0LL << 0LL << "";
        // An empty value is refused and not taken as \"no --out\", which would send the log to
        // standard output.
        QTest::newRow("empty --out") << QStringList{"--record", "simulate", "--every", "1", "--out", ""} << "--out needs a file name" << 0LL << 0LL << "";
        QTest::newRow("--every alone") << QStringList{"--every", "0:0:1"} << "--every goes with --record" << 0LL << 0LL << "";
        // Nought is refused for the length as it is for the interval, so neither can turn into the
        // -1 that means no limit.
        QTest::newRow("--for zero") << QStringList{"--record", "simulate", "--every", "1", "--for", "0:0:0"} << "'0:0:0' is not a valid recording time" << 0LL << 0LL << "";
        QTest::newRow("alarm without --record") << QStringList{"--alarm-above", "30"} << "--alarm-above goes with --record" << 0LL << 0LL << "";
        QTest::newRow("alarm, not a number") << QStringList{"--record", "simulate", "--every", "1", "--alarm-below", "cold"} << "--alarm-below needs a temperature" << 0LL << 0LL << "";
        QTest::newRow("alarm quiet zero") << QStringList{"--record", "simulate", "--every", "1", "--alarm-quiet", "0"} << "'0' is not a valid time for --alarm-quiet" << 0LL << 0LL << "";
        QTest::newRow("with --input") << QStringList{"--record", "simulate", "--every", "1", "--input", "default"} << "--record names its own source" << 0LL << 0LL << "";
        QTest::newRow("with --analyse") << QStringList{"--record", "simulate", "--every", "1", "--analyse", "x.wav"} << "--analyse and --record are two ways to run" << 0LL << 0LL << "";
        QTest::newRow("bad source") << QStringList{"--record", "simulate:hot", "--every", "1"} << "'simulate:hot' is not a simulated temperature" << 0LL << 0LL << "";
        // clang-format on
    }

    void record()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        bool ok = false;
        const CommandLine cl = parsed(args, error, ok);
        QVERIFY(ok);
        if (!error.isEmpty())
            return;
        QVERIFY(cl.record);
        // The casts bring both sides to qint64: QTEST compares values of one type, and
        // std::int64_t may be a different type of the same width.
        QTEST(qint64(cl.recordOptions.everyMs), "every");
        QTEST(qint64(cl.recordOptions.forMs), "forMs");
        QTEST(QString::fromStdString(cl.recordOptions.out), "out");
    }

    // The last part is seconds, the one before it minutes, the first of three hours.
    void durations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms"); // -1: refused
        // 1 x 3600 + 2 x 60 + 3 = 3723 s.
        QTest::newRow("h:m:s") << "1:02:03" << 3723000LL;
        // Hours have no limit of 24 or 99, so a recording of days can be written as hours.
        QTest::newRow("many hours") << "100:0:0" << 360000000LL;
        QTest::newRow("m:s") << "2:30" << 150000LL;
        // A count of seconds standing alone may pass 59; the next row shows that it may not once
        // minutes stand before it.
        QTest::newRow("seconds alone, any count") << "90" << 90000LL;
        QTest::newRow("seconds 60") << "0:0:60" << -1LL;
        QTest::newRow("negative") << "-1" << -1LL;
        QTest::newRow("empty part") << "1::2" << -1LL;
        QTest::newRow("trailing colon") << "1:" << -1LL;
        QTest::newRow("empty") << "" << -1LL;
        QTest::newRow("blank") << " 1" << -1LL;
        // Refused for its size as a number, although 9999999999000 ms would fit in 64 bits.
        QTest::newRow("too long a number") << "9999999999" << -1LL;
    }

    void durations()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        std::int64_t got = -1;
        // The returned bool decides, not `got`: a refused text becomes -1 here whatever the parser
        // left in the variable.
        QCOMPARE(ParseDuration(text.toStdString(), got) ? qint64(got) : -1LL, ms);
    }

    // The first figure can be worked out: 8.5 x 64 = 544 blocks of 2048 samples at 44100 Hz last
    // 25263.3 ms. By the same rule 4 blocks would give about 1579 ms, where the lower limit takes
    // over.
    void settleTime()
    {
        // Eight and a half time constants of the design's 64 blocks, about 25 s; never zero.
        QCOMPARE(SettleMs(64), 25263);
        // A short average still waits for an input that takes seconds to deliver.
        QCOMPARE(SettleMs(4), MinSettleMs);
        // No average at all would mean no wait by the rule, so the lower limit has to hold here
        // too.
        QCOMPARE(SettleMs(0), MinSettleMs);
    }
};

// Makes no application object, so these tests can't use anything that needs one, such as an event
// loop.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
