// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's journal across a crash: a recorder killed with SIGKILL in a
// child process, and a new one that offers its lines back.
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/window_parts.h"
#include "ui/recorder/journal_files.h"
#include "ui/recorder/recorder_chart.h"
#include "ui/recorder/recorder_window.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace kivo;

namespace {

// Time that passes only when the test says so.
class StepClock : public Clock {
public:
    std::int64_t now = 1797415200000; // 2026-12-16T10:00:00Z
    std::int64_t mono = 0;
    std::int64_t nowMs() const override { return now; }
    std::int64_t monotonicMs() const override { return mono; }
    CivilTime local(std::int64_t ms) const override { return UtcMsToCivil(ms, 60); }
    void advance(std::int64_t ms)
    {
        now += ms;
        mono += ms;
    }
};

// The child: records five samples into its journal, says so, waits to be killed.
// Of two sensors, the second reads ten degrees more.
int runRecorder(const QString& folder, int sensors)
{
    JournalFolder journals(folder);
    const Result<QString> claimed = journals.claim();
    if (!claimed)
        return 3;
    const QString journal = *claimed;
    StepClock clock;
    const FormatSettings fs;
    RecorderWindow rec(fs, clock);
    rec.setJournalPath(journal.toStdString());
    rec.setSensors(sensors);
    rec.btnStartClick();
    for (const double t : {21.5, 21.61, 21.7, 21.84, 22.0}) {
        rec.setCurrentTemp(t);
        rec.setReading(t);
        rec.setCurrentTemp2(t + 10);
        rec.setReading2(t + 10);
        clock.advance(1000);
        rec.sampleTimerTick();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QThread::sleep(120);
    return 0;
}

} // namespace

// The folder a crashed recorder leaves, and the recorder of the next run.
struct AfterCrash {
    QTemporaryDir dir;
    StepClock clock;
    const FormatSettings fs;
    RecorderWindow rec{fs, clock};
};

class TestJournal : public QObject {
    Q_OBJECT
    QString self;

    // A recorder in a child process, with five samples taken; killed unless `keep`.
    std::unique_ptr<QProcess> crashedRecorder(const QString& folder, bool keep = false, int sensors = 1)
    {
        auto p = std::make_unique<QProcess>();
        EndWithTest(*p);
        p->start(self, {"--recorder-child", folder, QString::number(sensors)});
        if (!p->waitForReadyRead(20000) || !p->readAllStandardOutput().startsWith("ready"))
            return nullptr;
        if (!keep && (!SignalChild(*p, SIGKILL) || !p->waitForFinished(5000)))
            return nullptr;
        return p;
    }

private slots:
    void initTestCase() { self = QCoreApplication::applicationFilePath(); }

    // A recording of two sensors comes back with both: the second's part of
    // each sample, its series on the chart.
    void twoSensorsRestoredAfterKill()
    {
        QTemporaryDir dir;
        QVERIFY(crashedRecorder(dir.path(), false, 2));
        StepClock clock;
        const FormatSettings fs;
        RecorderWindow rec(fs, clock);
        rec.setSensors(2);
        JournalFolder journals(dir.path());
        rec.setJournalPath(journals.claim()->toStdString());
        QVERIFY(OfferLeftJournals(journals, rec, [](const QString&) { return true; }));
        QCOMPARE(LogLines(&rec), (QStringList{"0;21.5", "1;21.6", "2;21.7", "3;21.8", "4;22.0"}));
        QCOMPARE(TimedLogLine(rec.series().back()), std::string("2026-12-16T11:00:05.000+01:00,4,22.00,1,32.00,1"));
        QCOMPARE(ChartOf(&rec).secondPointCount(), 5);
        QCOMPARE(rec.series().logCelsius2(4), 32.0);
    }

    void restoredAfterKill()
    {
        QTemporaryDir dir;
        QVERIFY(crashedRecorder(dir.path()));
        QCOMPARE(QDir(dir.path()).entryList({"*.journal"}).size(), 1);

        StepClock clock;
        const FormatSettings fs;
        RecorderWindow rec(fs, clock);
        JournalFolder journals(dir.path());
        rec.setJournalPath(journals.claim()->toStdString());
        QString asked;
        QVERIFY(OfferLeftJournals(journals, rec, [&](const QString& q) {
            asked = q;
            return true;
        }));
        QVERIFY2(asked.contains("5 samples, from 2026-12-16 11:00:01 to 2026-12-16 11:00:05"), qPrintable(asked));
        // The lines as they stood, and their times for the log with times.
        QCOMPARE(LogLines(&rec), (QStringList{"0;21.5", "1;21.6", "2;21.7", "3;21.8", "4;22.0"}));
        QCOMPARE(rec.series().size(), size_t(5));
        QCOMPARE(TimedLogLine(rec.series().back()), std::string("2026-12-16T11:00:05.000+01:00,4,22.00,1"));
        QCOMPARE(ChartOf(&rec).pointCount(), 5); // on the chart too, not only in the log
        rec.show();
        QCOMPARE(ChartOf(&rec).pointCount(), 5);
        // The dead run's journal is gone; its lines live on in this run's.
        const QStringList left = QDir(dir.path()).entryList({"*.journal"});
        QCOMPARE(left.size(), 1);
        QVERIFY(journals.claim()->endsWith(left.first()));
        QCOMPARE(RecorderJournal::ReadAll(journals.claim()->toStdString())->size(), size_t(5));
        // A normal end removes it: nothing is offered next time.
        rec.endJournal();
        QCOMPARE(QDir(dir.path()).entryList({"*.journal"}).size(), 0);
    }

    // This run's journal cannot be written: the lines are put back all the
    // same, and the dead run's journal stays, or a second crash would lose them.
    void oldJournalKeptWhenTheNewOneFails()
    {
        AfterCrash run;
        QVERIFY(crashedRecorder(run.dir.path()));
        JournalFolder journals(run.dir.path());
        run.rec.setJournalPath(run.dir.filePath("no/such/folder/x.journal").toStdString());
        QStringList told;
        QVERIFY(OfferLeftJournals(
            journals, run.rec, [](const QString&) { return true; }, [&](const QString& t) { told << t; }));
        QCOMPARE(LogLines(&run.rec).size(), 5);
        QCOMPARE(QDir(run.dir.path()).entryList({"*.journal"}).size(), 1);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].startsWith("The recorder's journal cannot be written (") &&
                     told[0].endsWith("the old journals are kept."),
                 qPrintable(told[0]));
    }

    void refusedIsDiscarded()
    {
        AfterCrash run;
        QVERIFY(crashedRecorder(run.dir.path()));
        JournalFolder journals(run.dir.path());
        RecorderWindow& rec = run.rec;
        QVERIFY(!OfferLeftJournals(journals, rec, [](const QString&) { return false; }));
        QVERIFY(LogLines(&rec).isEmpty());
        QCOMPARE(QDir(run.dir.path()).entryList(QDir::Files).size(), 0);
        int asked = 0;
        OfferLeftJournals(journals, rec, [&](const QString&) { return ++asked > 0; });
        QCOMPARE(asked, 0);
    }

    void runningRecorderIsLeftAlone()
    {
        QTemporaryDir dir;
        auto live = crashedRecorder(dir.path(), true);
        QVERIFY(live);
        JournalFolder journals(dir.path());
        QVERIFY(journals.leftBehind().isEmpty()); // its run holds the lock
        QVERIFY(SignalChild(*live, SIGKILL));
        QVERIFY(live->waitForFinished(5000));
        QCOMPARE(journals.leftBehind().size(), 1);
    }

    // A damaged journal (here a line of junk and a cut one): what can be read
    // is offered; the file is kept under a name that says so, and the user
    // hears where.
    void damagedJournalIsOfferedAndSetAside()
    {
        QTemporaryDir dir;
        const QString left = dir.filePath("recorder-20261216-100000-abc.journal");
        const QByteArray line = "2026-12-16T10:00:01.000+01:00,0,21.50,1\t0;21.5\n";
        WriteFile(left, "time,sample,temperature_C,valid\tlog\r\n" + line + "junk\n" + line + "2026-12");
        WriteFile(dir.filePath("recorder-4242.lock"), "4242\nkivo\nhost\n"); // an older run's, long gone
        StepClock clock;
        const FormatSettings fs;
        RecorderWindow rec(fs, clock);
        JournalFolder journals(dir.path());
        QVERIFY(journals.claim());
        QStringList told;
        QVERIFY(OfferLeftJournals(
            journals, rec, [](const QString&) { return true; }, [&](const QString& sentence) { told << sentence; }));
        QCOMPARE(LogLines(&rec), (QStringList{"0;21.5", "0;21.5"}));
        QCOMPARE(told.size(), 1);
        const QString aside = dir.filePath("recorder-20261216-100000-abc.not-read.txt");
        QCOMPARE(told[0], QString("A journal of the recorder held lines that could not be read; it is kept as %1.")
                              .arg(QDir::toNativeSeparators(aside)));
        QVERIFY(QFile::exists(aside));
        QVERIFY(!QFile::exists(left));
        QVERIFY(!QFile::exists(dir.filePath("recorder-4242.lock")));
    }

    // A long journal goes back in batches, with progress, and stays whole.
    void longJournalIsRestoredWithProgress()
    {
        QTemporaryDir dir;
        QByteArray text = "time,sample,temperature_C,valid\tlog\n";
        constexpr int lines = 100000;
        for (int i = 0; i < lines; ++i)
            text += "2026-12-16T10:00:01.000+01:00," + QByteArray::number(i) + ",21.50,1\t" + QByteArray::number(i) +
                    ";21.5\n";
        WriteFile(dir.filePath("recorder-left.journal"), text);
        StepClock clock;
        const FormatSettings fs;
        RecorderWindow rec(fs, clock);
        JournalFolder journals(dir.path());
        rec.setJournalPath(journals.claim()->toStdString());
        std::vector<std::size_t> steps;
        QVERIFY(OfferLeftJournals(
            journals, rec, [](const QString&) { return true; }, {},
            [&](std::size_t done, std::size_t all) {
                QCOMPARE(all, std::size_t(lines));
                steps.push_back(done);
            }));
        QCOMPARE(rec.series().size(), std::size_t(lines));
        QCOMPARE(LogLines(&rec).back(), QString("99999;21.5"));
        QVERIFY(steps.size() >= 5 && steps.back() == std::size_t(lines));
        QVERIFY(rec.hasUnsavedSamples());
        const auto survey = RecorderJournal::Read(journals.claim()->toStdString(), {});
        QVERIFY(survey);
        QCOMPARE(survey->entries, std::size_t(lines));
    }

    // A journal folder that cannot be made: the recorder says so in its window
    // when a recording starts, once.
    void noJournalFolderIsSaidInTheWindow()
    {
        QTemporaryDir dir;
        WriteFile(dir.filePath("file"), "");
        JournalFolder journals(dir.filePath("file/kivo")); // a file where the folder would be
        const Result<QString> claimed = journals.claim();
        QVERIFY(!claimed);
        QCOMPARE(claimed.fault(), Fault::Io);
        StepClock clock;
        const FormatSettings fs;
        RecorderWindow rec(fs, clock);
        rec.setUnsavedQuestion([](const QString&) { return RecorderWindow::Unsaved::Discard; });
        rec.setJournalUnavailable(QString::fromStdString(claimed.why()));
        for (int i = 0; i < 2; ++i) {
            rec.btnStartClick(); // Start
            rec.btnStartClick(); // Stop
        }
        const auto shown = rec.findChildren<QMessageBox*>();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first()->text().startsWith("The recorder cannot keep a journal (the folder"),
                 qPrintable(shown.first()->text()));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--recorder-child")
        return runRecorder(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    TestJournal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journal.moc"
