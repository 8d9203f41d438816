// SPDX-License-Identifier: GPL-3.0-or-later
// --on-alarm's program: run directly with its arguments and environment; a
// failing, missing or hanging one is reported and never holds anything up.
#include "app/alarm_program.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace kivo;

class TestAlarmProgram : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    qint64 heldMs_ = 0;

    // Runs `program` for one event; what it left in args.txt and what was said.
    QString run(const QString& program, QString& said, int timeoutMs = 30000)
    {
        std::FILE* err = std::tmpfile();
        {
            AlarmProgram p(program.toStdString(), err, timeoutMs);
            const AlarmEvent e{AlarmKind::High, true, 31.25};
            QElapsedTimer t;
            t.start();
            p.run(e, "2026-12-16T11:30:00.000+01:00");
            heldMs_ = t.elapsed(); // it runs on its own: run() returns at once
            // Until the program is done with (finished, failed to start or ended).
            if (!QTest::qWaitFor([&] { return p.findChildren<QProcess*>().isEmpty(); }, timeoutMs + 10000))
                qWarning("the alarm program was still running");
        }
        std::rewind(err);
        char buf[1024] = {};
        said = QString::fromLocal8Bit(buf, int(std::fread(buf, 1, sizeof buf - 1, err)));
        std::fclose(err);
        return QString::fromLocal8Bit(ReadFile(dir.filePath("args.txt")));
    }

private slots:
    void runsDirectlyWithArgumentsAndEnvironment()
    {
        const QString script = dir.filePath("on alarm.sh"); // a blank in the name: no shell splits it
        WriteFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" \"$KIVO_EVENT\" \"$KIVO_TEMPERATURE\" \"$KIVO_TIME\" > \"" +
                              dir.filePath("args.txt").toLocal8Bit() + "\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QString said;
        QCOMPARE(run(script, said), QString("high-start|31.25|2026-12-16T11:30:00.000+01:00|high-start|31.25|"
                                            "2026-12-16T11:30:00.000+01:00|"));
        QCOMPARE(said, QString());
        QVERIFY(heldMs_ < 500);
    }

    void failuresAreReported_data()
    {
        // clang-format off
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("says");
        QTest::newRow("fails") << "false" << 30000 << "kivo: the alarm program 'false' failed with exit code 1.";
        QTest::newRow("missing") << "/no/such/program" << 30000
                                 << "kivo: the alarm program '/no/such/program' did not start";
        QTest::newRow("hangs") << "hang.sh" << 300 << "kivo: the alarm program '%1' ran longer than 1 s; it was ended.";
        // clang-format on
    }

    void failuresAreReported()
    {
        QFETCH(QString, program);
        QFETCH(int, timeoutMs);
        QFETCH(QString, says);
        if (program == "hang.sh") {
            program = dir.filePath(program);
            WriteFile(program, "#!/bin/sh\nsleep 20\n");
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            says = says.arg(program);
        }
        QString said;
        run(program, said, timeoutMs);
        QVERIFY2(said.startsWith(says), qPrintable(said));
    }
};

QTEST_GUILESS_MAIN(TestAlarmProgram)
#include "tst_alarm_program.moc"
