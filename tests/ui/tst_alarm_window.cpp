// SPDX-License-Identifier: GPL-3.0-or-later
// The window's alarms: set on the Alarm page, shown on the dial and in the
// title, listed, and sent as desktop notifications, here to a listener on a
// private session bus that the test starts and stops by its process id.
#include "tests/support/child_process.h"
#include "tests/support/fake_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/window_parts.h"
#include "ui/main/main_window.h"
#include "ui/recorder/recorder_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace kivo;

// What a notification service would get.
class Listener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries;
public slots:
    Q_SCRIPTABLE uint Notify(const QString&, uint, const QString&, const QString& summary, const QString&,
                             const QStringList&, const QVariantMap&, int)
    {
        summaries << summary;
        return uint(summaries.size());
    }
};

class TestAlarmWindow : public QObject {
    Q_OBJECT
    QProcess bus;
    Listener listener;
    std::unique_ptr<MainWindow> mainWindow;
    SystemClock clock;
    std::unique_ptr<RecorderWindow> recorderWindow;

    QTemporaryDir dir; // the calibration the test types in, not the current folder's

    // Blocks of a steady wave from the capture's input, as a sensor gives
    // them: 64 whole periods a block, so the running average settles.
    void feed(int blocks)
    {
        for (int i = 0; i < blocks; ++i) {
            kivo::test::FakeSource::last->feedSquare(2048, 32, 10);
            QCoreApplication::sendPostedEvents();
        }
    }
    // The reading `celsius`, as a user gets it: the Tlow the status bar shows,
    // the calibration typed so that it reads that, and OK (which leaves the
    // running average alone).
    void readAt(double celsius)
    {
        const double tlow = child<QLabel>(mainWindow.get(), "tlowPanel")->text().section(' ', 0, 0).toDouble();
        CalibrateFor(mainWindow.get(), tlow, celsius);
        feed(2);
    }

private slots:
    void initTestCase()
    {
        EndWithTest(bus);
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY2(bus.waitForReadyRead(10000), "dbus-daemon did not start");
        const QByteArray address = bus.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection own = QDBusConnection::connectToBus(QString::fromLatin1(address), "listener");
        QVERIFY(own.isConnected());
        QVERIFY(
            own.registerObject("/org/freedesktop/Notifications", &listener, QDBusConnection::ExportScriptableSlots));
        QVERIFY(own.registerService("org.freedesktop.Notifications"));
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus("listener");
        bus.terminate(); // by its own process
        bus.waitForFinished(5000);
    }

    void init()
    {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "kivo", "kivo").clear();
        mainWindow = std::make_unique<MainWindow>(FormatSettings{}, kivo::test::fakeSources());
        recorderWindow = std::make_unique<RecorderWindow>(FormatSettings{}, clock);
        mainWindow->setRecorder(recorderWindow.get());
        mainWindow->setSettingsPath(dir.filePath("Kivo.txt").toStdString());
        QEvent activation(QEvent::WindowActivate); // the first activation derives the calibration
        QCoreApplication::sendEvent(mainWindow.get(), &activation);
        child<QPushButton>(mainWindow.get(), "btnStart")->click();
        QCoreApplication::sendPostedEvents();
        feed(400); // settled: the reading is true
        listener.summaries.clear();
    }

    void cleanup()
    {
        mainWindow.reset();
        recorderWindow.reset();
    }

    // Above the limit: after the shortest delay; shown in words on the dial and
    // in the title, listed, notified; back below the band it ends, once.
    void aboveTheLimit()
    {
        child<QCheckBox>(mainWindow.get(), "ckAbove")->setChecked(true);
        child<QLineEdit>(mainWindow.get(), "edAbove")->setText("20");
        child<QLineEdit>(mainWindow.get(), "edDelay")->setText("1");
        emit child<QLineEdit>(mainWindow.get(), "edDelay")->editingFinished();
        QVERIFY(mainWindow->alarms().settings().high == 20.0);

        // Readings keep coming, as blocks do: the alarm rings once they have been above for a second.
        QTRY_VERIFY((readAt(25), mainWindow->alarms().active(AlarmKind::High)));
        QVERIFY2(mainWindow->windowTitle().endsWith(" C - ALARM: too high"), qPrintable(mainWindow->windowTitle()));
        QVERIFY(!child<QLabel>(mainWindow.get(), "lblAlarm")->isHidden());
        QCOMPARE(child<QLabel>(mainWindow.get(), "lblAlarm")->text().trimmed(), QString("ALARM: too high"));
        QTRY_COMPARE(listener.summaries, QStringList{"Kivo alarm: too high"});

        readAt(19.7); // inside the band: still on
        QVERIFY(mainWindow->alarms().active(AlarmKind::High));
        // Moving through the fields without an edit leaves the alarm ringing;
        // a "rings after" beyond a week is shown red and not taken.
        for (const char* field : {"edBelow", "edAbove", "edHysteresis", "edDelay", "edQuiet"})
            emit child<QLineEdit>(mainWindow.get(), field)->editingFinished();
        QVERIFY(mainWindow->alarms().active(AlarmKind::High));
        child<QLineEdit>(mainWindow.get(), "edDelay")->setText("1e300");
        emit child<QLineEdit>(mainWindow.get(), "edDelay")->editingFinished();
        QVERIFY(child<QLineEdit>(mainWindow.get(), "edDelay")->styleSheet().contains("#c00000"));
        QCOMPARE(mainWindow->alarms().settings().delayMs, 1000);
        QVERIFY(mainWindow->alarms().active(AlarmKind::High));
        child<QLineEdit>(mainWindow.get(), "edDelay")->setText("1");
        emit child<QLineEdit>(mainWindow.get(), "edDelay")->editingFinished();
        readAt(19);
        QVERIFY(!mainWindow->alarms().active(AlarmKind::High));
        QVERIFY(child<QLabel>(mainWindow.get(), "lblAlarm")->isHidden());
        QVERIFY(!mainWindow->windowTitle().contains("ALARM"));
        // Right after the start, the end is told by the one notification a few seconds later.
        QTRY_COMPARE_WITH_TIMEOUT(listener.summaries, (QStringList{"Kivo alarm: too high", "Kivo: alarms over"}),
                                  10000);
        const QStringList listed = child<QListWidget>(mainWindow.get(), "lbAlarms")->count() == 1
                                       ? QStringList{child<QListWidget>(mainWindow.get(), "lbAlarms")->item(0)->text()}
                                       : QStringList{};
        QCOMPARE(listed.size(), 1);
        QVERIFY2(listed[0].contains("too high, 25.0 C to "), qPrintable(listed[0]));

        // Kept in the user's configuration, not in Kivo.txt.
        mainWindow.reset();
        mainWindow = std::make_unique<MainWindow>(FormatSettings{}, kivo::test::fakeSources());
        QVERIFY(mainWindow->alarms().settings().high == 20.0);
        QVERIFY(!QFile::exists("Kivo.txt"));
    }

    // Two sensors: each its own limits; an alarm names its sensor everywhere it is told.
    void eachSensorItsOwnLimits()
    {
        mainWindow.reset();
        recorderWindow.reset();
        mainWindow = std::make_unique<MainWindow>(FormatSettings{}, kivo::test::fakeSources());
        recorderWindow = std::make_unique<RecorderWindow>(FormatSettings{}, clock);
        mainWindow->setSensors(2);
        recorderWindow->setSensors(2);
        mainWindow->setRecorder(recorderWindow.get());
        mainWindow->setSettingsPath(dir.filePath("Kivo.txt").toStdString());
        QEvent activation(QEvent::WindowActivate);
        QCoreApplication::sendEvent(mainWindow.get(), &activation);
        child<QPushButton>(mainWindow.get(), "btnStart")->click();
        QCoreApplication::sendPostedEvents();
        // The right channel high longer: the second sensor reads warmer.
        std::vector<std::uint8_t> frames(2 * 2048);
        for (int i = 0; i < 2048; ++i) {
            frames[2 * i] = i % 32 < 10 ? 200 : 50;
            frames[2 * i + 1] = i % 32 < 16 ? 200 : 50;
        }
        const auto feedPair = [&](int blocks) {
            for (int b = 0; b < blocks; ++b) {
                kivo::test::FakeSource::last->feedSamples(frames.data(), frames.size());
                QCoreApplication::sendPostedEvents();
            }
        };
        feedPair(400);
        const auto reading = [&](const char* name) {
            return child<QLabel>(mainWindow.get(), name)->text().section(' ', 0, 0).toDouble();
        };
        const double first = reading("sensor1Reading"), second = reading("sensor2Reading");
        QVERIFY2(second > first + 2, qPrintable(QString("%1 %2").arg(first).arg(second)));
        const QString between = QString::number((first + second) / 2, 'f', 1);
        for (const char* box : {"ckAbove", "ckAbove2"})
            child<QCheckBox>(mainWindow.get(), box)->setChecked(true);
        child<QLineEdit>(mainWindow.get(), "edAbove")->setText(between);
        child<QLineEdit>(mainWindow.get(), "edAbove2")->setText(between);
        child<QLineEdit>(mainWindow.get(), "edDelay")->setText("1");
        emit child<QLineEdit>(mainWindow.get(), "edDelay")->editingFinished();
        QTRY_VERIFY((feedPair(2), mainWindow->secondAlarms() && mainWindow->secondAlarms()->active(AlarmKind::High)));
        QVERIFY(!mainWindow->alarms().active(AlarmKind::High));
        QCOMPARE(child<QLabel>(mainWindow.get(), "lblAlarm")->text().trimmed(), QString("ALARM: sensor 2 too high"));
        QVERIFY2(mainWindow->windowTitle().endsWith(" - ALARM: sensor 2 too high"),
                 qPrintable(mainWindow->windowTitle()));
        QTRY_COMPARE(listener.summaries, QStringList{"Kivo alarm: sensor 2 too high"});
        const QString listed = child<QListWidget>(mainWindow.get(), "lbAlarms")->item(0)->text();
        QVERIFY2(listed.contains("sensor 2 too high, ") && listed.endsWith("(still on)"), qPrintable(listed));
    }

    // No notification service: the alarm still shows in the window, and the
    // missing service is said once, not at every alarm.
    void noServiceIsSaidOnce()
    {
        QDBusConnection::connectToBus(QString(), "listener").unregisterService("org.freedesktop.Notifications");
        char name[] = "/tmp/kivo-stderr-XXXXXX";
        const int fd = mkstemp(name);
        const int saved = dup(2);
        dup2(fd, 2);
        child<QCheckBox>(mainWindow.get(), "ckAbove")->setChecked(true);
        child<QLineEdit>(mainWindow.get(), "edAbove")->setText("20");
        child<QLineEdit>(mainWindow.get(), "edDelay")->setText("1");
        emit child<QLineEdit>(mainWindow.get(), "edDelay")->editingFinished();
        for (int i = 0; i < 3; ++i) {
            QTRY_VERIFY((readAt(25), mainWindow->alarms().active(AlarmKind::High)));
            readAt(10);
        }
        // The failed notification is said once it failed: waited for, not for a fixed time.
        QTRY_VERIFY_WITH_TIMEOUT(ReadFile(name).contains("no desktop notifications"), 10000);
        dup2(saved, 2);
        ::close(saved);
        const QByteArray said = ReadFile(name);
        ::close(fd);
        ::unlink(name);
        QDBusConnection::connectToBus(QString(), "listener").registerService("org.freedesktop.Notifications");
        QCOMPARE(said.count("no desktop notifications"), 1);
        QCOMPARE(child<QListWidget>(mainWindow.get(), "lbAlarms")->count(), 3);
    }
};

QTEST_MAIN(TestAlarmWindow)
#include "tst_alarm_window.moc"
