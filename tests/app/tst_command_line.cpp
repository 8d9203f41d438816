// What Kivo makes of its command line, and what it refuses.
#include "app/command_line.h"

#include <QTest>

using namespace kivo;

Q_DECLARE_METATYPE(InputChoice::Kind)

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");     // the start of the sentence; empty when it parses
        QTest::addColumn<bool>("analyse");
        QTest::addColumn<long long>("blocks");
        QTest::addColumn<InputChoice::Kind>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("nothing") << QStringList{} << "" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--start") << QStringList{"--start"} << "" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("--input default") << QStringList{"--input", "default"} << "" << false << -1LL << InputChoice::Kind::System << "";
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
        QTest::newRow("negative blocks") << QStringList{"--analyse", "x.wav", "--blocks", "-1"} << "'-1' is not a number of blocks" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("blocks not a number") << QStringList{"--analyse", "x.wav", "--blocks", "5x"} << "'5x' is not a number of blocks" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("two sources") << QStringList{"--analyse", "x.wav", "--input", "default"} << "--analyse names its own source" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("bad simulation") << QStringList{"--input", "simulate:hot"} << "'simulate:hot' is not a simulated temperature" << false << -1LL << InputChoice::Kind::System << "";
        QTest::newRow("unknown option") << QStringList{"--fast"} << "unknown option '--fast'" << false << -1LL << InputChoice::Kind::System << "";
        // clang-format on
    }

    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        std::vector<std::string> argv;
        for (const QString& a : args)
            argv.push_back(a.toStdString());
        const CommandLine cl = ParseCommandLine(argv);
        QVERIFY2(QString::fromStdString(cl.error).startsWith(error), cl.error.c_str());
        if (!error.isEmpty())
            return;
        QCOMPARE(cl.error, std::string());
        QTEST(cl.analyse, "analyse");
        QTEST(cl.analyseOptions.blocks, "blocks");
        QTEST(cl.input.kind, "kind");
        QTEST(QString::fromStdString(cl.input.name), "name");
        QCOMPARE(cl.start, args.contains("--start"));
    }

    void flags()
    {
        QVERIFY(ParseCommandLine({"--help"}).help);
        QVERIFY(ParseCommandLine({"-h"}).help);
        QVERIFY(ParseCommandLine({"--list-inputs"}).listInputs);
        QVERIFY(ParseCommandLine({"--analyse", "x.wav", "--invert"}).analyseOptions.invert);
    }
};

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
