// SPDX-License-Identifier: GPL-3.0-or-later
// kivo --record against a real broker: mosquitto started here on a free
// loopback port and stopped by its process id, read with mosquitto_sub.
#include "hub/mqtt_publisher.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/stat.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The port in the address stays 0, so bind lets the system pick an unused one and getsockname
// reads back which. The socket is closed before the number is returned, so that a broker can
// listen on it, or so that nothing does, which the "closed port" row of neverReachable_data relies
// on.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Runs done about every 50 ms until it holds. The limit is checked between passes and does not cut
// one short: a done that waits 2 s for a child process can overrun it by that much. Since done
// runs many times, the callers' lambdas append what they read to a string instead of replacing it.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (done())
            return true;
        QTest::qWait(50); // the subscriber's output arrives through the event loop
    }
    // One more look after the time is up, so that a condition that came true during the last wait
    // still counts.
    return done();
}

} // namespace

class TestMqtt : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Chosen once in initTestCase and kept for all tests: a broker started again listens where a
    // running Kivo still looks for it.
    int port = 0;
    // Null while not running. Assigning a new process destroys the old one, and QProcess kills a
    // child that is still running when it is destroyed.
    std::unique_ptr<QProcess> broker, sub;
    QByteArray seen; // what mosquitto_sub printed: "topic payload" lines

    QByteArray brokerSaid; // its log, verbose

    // False when it did not come up: the test ends there, starting no kivo.
    [[nodiscard]] bool startBroker(const QByteArray& extra = "allow_anonymous true\n")
    {
        WriteFile(dir.filePath("broker.conf"),
                  "listener " + QByteArray::number(port) + " 127.0.0.1\npersistence false\n" + extra);
        broker = std::make_unique<QProcess>();
        broker->setProcessChannelMode(QProcess::MergedChannels);
        brokerSaid.clear();
        QObject::connect(broker.get(), &QProcess::readyRead, broker.get(),
                         [this, b = broker.get()] { brokerSaid += b->readAll(); });
        EndWithTest(*broker);
        broker->start("mosquitto", {"-v", "-c", dir.filePath("broker.conf")});
        if (!broker->waitForStarted()) {
            qWarning("mosquitto did not start: %s", qPrintable(broker->errorString()));
            return false;
        }
        const bool up = waitFor(
            [&] {
                QProcess probe;
                probe.start("mosquitto_pub",
                            {"-p", QString::number(port), "-t", "probe", "-m", "x", "-u", "user", "-P", "secret"});
                return probe.waitForFinished(2000) && probe.exitCode() == 0;
            },
            10000);
        if (!up)
            qWarning("the broker did not come up: %s", brokerSaid.constData());
        return up;
    }
    void stopBroker()
    {
        if (broker) {
            if (SignalChild(*broker, SIGKILL))
                broker->waitForFinished(5000);
        }
        broker.reset();
    }
    void subscribe()
    {
        seen.clear();
        sub = std::make_unique<QProcess>();
        EndWithTest(*sub);
        sub->start("mosquitto_sub", {"-p", QString::number(port), "-t", "#", "-v", "-u", "user", "-P", "secret"});
        QVERIFY(sub->waitForStarted());
        // Subscribed once it hears a message of the test's own.
        QVERIFY2(waitFor(
                     [&] {
                         QProcess probe;
                         probe.start("mosquitto_pub", {"-p", QString::number(port), "-t", "probe/sub", "-m", "x", "-u",
                                                       "user", "-P", "secret"});
                         probe.waitForFinished(2000);
                         return count("probe/sub x") > 0;
                     },
                     10000),
                 "the subscriber heard nothing");
    }
    // The last payload on `topic`, as JSON.
    QJsonObject last(const QByteArray& topic)
    {
        count(topic);
        const QByteArray key = topic + " ";
        const qsizetype at = seen.lastIndexOf("\n" + key) >= 0 ? seen.lastIndexOf("\n" + key) + 1
                             : seen.startsWith(key)            ? 0
                                                               : -1;
        if (at < 0)
            return {};
        const QByteArray rest = seen.mid(at + key.size());
        return QJsonDocument::fromJson(rest.left(rest.indexOf('\n'))).object();
    }
    int count(const QByteArray& start)
    {
        if (sub)
            seen += sub->readAllStandardOutput();
        int n = 0;
        for (const QByteArray& line : seen.split('\n'))
            n += line.startsWith(start);
        return n;
    }
    std::unique_ptr<QProcess> kivo(const QStringList& extra, const QString& log,
                                   const QString& source = QStringLiteral("simulate:22"))
    {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(dir.path());
        StartKivo(*p, KIVO_BINARY,
                  QStringList{"--record", source, "--every", "0:0:1", "--settings", "fast.txt", "--out", log, "--mqtt",
                              "mqtt://127.0.0.1:" + QString::number(port), "--mqtt-topic", "test/kivo"} +
                      extra);
        p->waitForStarted();
        return p;
    }

private slots:
    void initTestCase()
    {
        port = freePort();
        // A short running average: the reading is true a second after the start.
        WriteFile(dir.filePath("fast.txt"), "26\r\n3332\r\n0\r\n2360\r\n4\r\n0\r\nEOF\r\n");
        // User name on the first line, password on the second. right.txt has the pair that
        // passwords() puts in the broker's file; wrong.txt has the same user with another
        // password.
        WriteFile(dir.filePath("right.txt"), "user\nsecret\n");
        WriteFile(dir.filePath("wrong.txt"), "user\nguess\n");
    }
    // QtTest calls this after each test and each data row, failed ones too, so no broker is left
    // on the shared port and no subscriber carries over. Both may be missing: neverReachable
    // starts neither.
    void cleanup()
    {
        if (sub)
            sub->kill(), sub->waitForFinished();
        sub.reset();
        stopBroker();
    }

    // Discovery for the hub, a state per sample, and "offline" at the end,
    // said by Kivo itself: a clean end disconnects, so the broker sends no will.
    void discoveryAndStates()
    {
        QVERIFY(startBroker());
        subscribe();
        auto k = kivo({"--for", "0:0:4"}, "states.csv");
        QVERIFY(k->waitForFinished(60000));
        QCOMPARE(k->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(count("test/kivo/availability offline") >= 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(brokerSaid.contains("Received DISCONNECT from"), 5000);
        QVERIFY(seen.lastIndexOf("test/kivo/availability offline") > seen.lastIndexOf("test/kivo/availability online"));
        // A state per sample, after the one that says there is no reading yet;
        // on a slow machine, one more while the reading settles for over 10 s.
        const int samples = int(ReadFile(dir.filePath("states.csv")).count('\n')) - 1;
        QVERIFY2(count("test/kivo/state ") >= samples + 1 && count("test/kivo/state ") <= samples + 2,
                 qPrintable(QString("%1 states, %2 samples").arg(count("test/kivo/state ")).arg(samples)));
        QVERIFY(count("test/kivo/state ") >= 5);
        QCOMPARE(count("test/kivo/availability online"), 1);
        const qsizetype online = seen.indexOf("test/kivo/availability online");
        const qsizetype first = seen.indexOf("test/kivo/state ");
        QVERIFY2(first >= 0 && first < online, "the state is not replaced before online");
        const QByteArray firstState = seen.mid(first + 16, seen.indexOf('\n', first) - first - 16);
        QCOMPARE(QJsonDocument::fromJson(firstState).object()["valid"].toBool(true), false);
        QVERIFY(QJsonDocument::fromJson(firstState).object()["temperature"].isNull());
        QStringList ids;
        for (const QByteArray& line : seen.split('\n')) {
            if (!line.startsWith("homeassistant/"))
                continue;
            const QJsonObject c = QJsonDocument::fromJson(line.mid(line.indexOf(' ') + 1)).object();
            QVERIFY2(!c.isEmpty(), line.constData());
            QVERIFY(c["state_topic"].toString().startsWith("test/kivo/"));
            QCOMPARE(c["availability_topic"].toString(), QString("test/kivo/availability"));
            QVERIFY(!c["device"].toObject()["identifiers"].toArray().isEmpty());
            QVERIFY(!c["device"].toObject()["sw_version"].toString().isEmpty());
            QCOMPARE(c["origin"].toObject()["name"].toString(), QString("Kivo"));
            QVERIFY(!c["origin"].toObject()["sw_version"].toString().isEmpty());
            ids << c["unique_id"].toString();
            if (line.startsWith("homeassistant/sensor/kivo_test_kivo/temperature/")) {
                QCOMPARE(c["device_class"].toString(), QString("temperature"));
                QCOMPARE(c["unit_of_measurement"].toString(), QString("°C"));
                QCOMPARE(c["state_class"].toString(), QString("measurement"));
                QVERIFY(c["expire_after"].toInt() >= 60);
                QVERIFY(c["value_template"].toString().contains("valid"));
            }
            // The signal's figures go stale as the temperature does.
            if (line.contains("/frequency/config") || line.contains("/level/config"))
                QVERIFY2(c["expire_after"].toInt() >= 60, line.constData());
        }
        QCOMPARE(ids.size(), 8);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 8);
        const QJsonObject state = last("test/kivo/state");
        QVERIFY(state["valid"].toBool());
        QVERIFY(std::abs(state["temperature"].toDouble() - 22) < 0.5);
        QVERIFY(state["frequency"].toDouble() > 100);
        QVERIFY(state["level"].toDouble() > 10);
        QCOMPARE(state["alarm"].toString(), QString("none"));
        QCOMPARE(state["time"].toString().size(), 29);
        QCOMPARE(last("test/kivo/alarm")["heat"].toBool(true), false);
    }

    // Two sensors are one device with two temperatures, each its own entity;
    // the second's state and alarms beside the first's.
    void twoSensorsInOneDevice()
    {
        WriteFile(dir.filePath("fast.sensor2.txt"), ReadFile(dir.filePath("fast.txt")));
        QVERIFY(startBroker());
        subscribe();
        auto k = kivo({"--for", "0:0:4", "--alarm-above", "2:30"}, "pair.csv", "simulate:22,33");
        QVERIFY(k->waitForFinished(60000));
        QCOMPARE(k->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(count("test/kivo/availability offline") >= 1, 5000);
        QStringList ids;
        QJsonObject second;
        for (const QByteArray& line : seen.split('\n')) {
            if (!line.startsWith("homeassistant/"))
                continue;
            const QJsonObject c = QJsonDocument::fromJson(line.mid(line.indexOf(' ') + 1)).object();
            ids << c["unique_id"].toString();
            if (line.startsWith("homeassistant/sensor/kivo_test_kivo/temperature_2/"))
                second = c;
            if (line.startsWith("homeassistant/sensor/kivo_test_kivo/temperature/"))
                QCOMPARE(c["name"].toString(), QString("Temperature 1"));
        }
        QCOMPARE(ids.size(), 13);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 13);
        QCOMPARE(second["name"].toString(), QString("Temperature 2"));
        QCOMPARE(second["device_class"].toString(), QString("temperature"));
        QVERIFY(second["value_template"].toString().contains("value_json.temperature_2 if value_json.valid_2"));
        const QJsonObject state = last("test/kivo/state");
        QVERIFY(state["valid"].toBool() && state["valid_2"].toBool());
        QVERIFY(std::abs(state["temperature"].toDouble() - 22) < 0.5);
        QVERIFY(std::abs(state["temperature_2"].toDouble() - 33) < 0.5);
        QVERIFY(state["frequency_2"].toDouble() > 100);
        // The alarm needs 10 s above; 4 s give none, and the fields are there.
        const QJsonObject alarm = last("test/kivo/alarm");
        QVERIFY(alarm.contains("heat_2") && !alarm["heat_2"].toBool(true));
    }

    // Home Assistant started again says "online": Kivo tells it all again, so a
    // broker that kept nothing loses no device; the device is named by the
    // prefix's last part.
    void homeAssistantRestarts()
    {
        QVERIFY(startBroker());
        subscribe();
        QProcess k;
        k.setWorkingDirectory(dir.path());
        StartKivo(k, KIVO_BINARY,
                  {"--record", "simulate:22", "--every", "0:0:1", "--settings", "fast.txt", "--mqtt",
                   "mqtt://127.0.0.1:" + QString::number(port), "--mqtt-topic", "home/cellar"});
        QVERIFY(k.waitForStarted());
        QVERIFY(waitFor([&] { return count("home/cellar/availability online") >= 1; }, 30000));
        const QJsonObject config = last("homeassistant/sensor/kivo_home_cellar/temperature/config");
        QCOMPARE(config["device"].toObject()["name"].toString(), QString("Kivo cellar"));
        QCOMPARE(count("homeassistant/sensor/kivo_home_cellar/temperature/config"), 1);
        QProcess hub;
        hub.start("mosquitto_pub", {"-p", QString::number(port), "-t", "homeassistant/status", "-m", "online", "-u",
                                    "user", "-P", "secret"});
        QVERIFY(hub.waitForFinished(5000));
        QVERIFY(waitFor(
            [&] {
                return count("homeassistant/sensor/kivo_home_cellar/temperature/config") == 2 &&
                       count("home/cellar/availability online") >= 2;
            },
            10000));
        QCOMPARE(count("homeassistant/binary_sensor/kivo_home_cellar/no_reading/config"), 2);
        QVERIFY(SignalChild(k, SIGTERM));
        QVERIFY(k.waitForFinished(10000));
    }

    // A new run at another temperature: a subscriber that comes after it
    // said "online" never sees the last run's reading as valid.
    void restartShowsNoOldReading()
    {
        QVERIFY(startBroker());
        auto first = kivo({"--for", "0:0:3"}, "first.csv");
        QVERIFY(first->waitForFinished(60000));
        // The second run settles slowly: its first sample comes long after "online".
        WriteFile(dir.filePath("slow.txt"), "26\r\n3332\r\n0\r\n2360\r\n400\r\n0\r\nEOF\r\n");
        QProcess second;
        second.setWorkingDirectory(dir.path());
        StartKivo(second, KIVO_BINARY,
                  {"--record", "simulate:40", "--every", "0:0:1", "--for", "0:0:5", "--settings", "slow.txt", "--out",
                   "second.csv", "--mqtt", "mqtt://127.0.0.1:" + QString::number(port), "--mqtt-topic", "test/kivo"});
        QByteArray said;
        QVERIFY(waitFor(
            [&] {
                said += second.readAllStandardError();
                return said.contains("publishing to the MQTT broker");
            },
            30000));
        subscribe();
        QTRY_VERIFY_WITH_TIMEOUT(count("test/kivo/availability online") == 1, 5000);
        const QJsonObject retained = last("test/kivo/state");
        QVERIFY(!retained.isEmpty());
        QVERIFY2(!retained["valid"].toBool() || std::abs(retained["temperature"].toDouble() - 40) < 1,
                 qPrintable(QJsonDocument(retained).toJson()));
        QVERIFY(SignalChild(second, SIGTERM));
        QVERIFY(second.waitForFinished(10000));
    }

    // An alarm reaches the hub when it starts, not with the next sample a minute later.
    void alarmsAtOnce()
    {
        QVERIFY(startBroker());
        subscribe();
        auto k = kivo({"--every", "0:1:0", "--alarm-above", "15"}, "alarm.csv");
        QByteArray said;
        QVERIFY(waitFor(
            [&] {
                said += k->readAllStandardError();
                return said.contains("kivo: alarm: too high");
            },
            60000));
        QElapsedTimer since;
        since.start();
        QVERIFY(waitFor([&] { return last("test/kivo/alarm")["heat"].toBool(); }, 5000));
        QVERIFY2(since.elapsed() < 2000, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(last("test/kivo/alarm")["alarm"].toString(), QString("too high"));
        QCOMPARE(last("test/kivo/alarm")["cold"].toBool(true), false);
        QVERIFY(SignalChild(*k, SIGTERM));
        QVERIFY(k->waitForFinished(10000));
    }

    // Two prefixes are two devices; two runs on one prefix are told apart,
    // and the one that goes on stays online.
    void prefixesAndTwoRuns()
    {
        QVERIFY(startBroker());
        subscribe();
        QProcess a, b;
        const auto run = [&](QProcess& p, const QString& topic, const QString& every) {
            p.setWorkingDirectory(dir.path());
            StartKivo(p, KIVO_BINARY,
                      {"--record", "simulate:22", "--every", every, "--settings", "fast.txt", "--mqtt",
                       "mqtt://127.0.0.1:" + QString::number(port), "--mqtt-topic", topic});
            QVERIFY(p.waitForStarted());
        };
        run(a, "cellar/kivo", "0:0:1");
        QVERIFY(waitFor([&] { return count("cellar/kivo/availability online") >= 1; }, 30000));
        run(b, "garage/kivo", "0:0:1");
        QVERIFY(waitFor([&] { return count("garage/kivo/availability online") >= 1; }, 30000));
        QVERIFY(count("homeassistant/sensor/kivo_cellar_kivo/temperature/config") == 1);
        QVERIFY(count("homeassistant/sensor/kivo_garage_kivo/temperature/config") == 1);
        QVERIFY(SignalChild(b, SIGTERM));
        QVERIFY(b.waitForFinished(10000));

        QProcess c; // a second run under cellar/kivo
        run(c, "cellar/kivo", "0:0:1");
        QByteArray saidA, saidC;
        QVERIFY2(waitFor(
                     [&] {
                         saidA += a.readAllStandardError();
                         saidC += c.readAllStandardError();
                         return saidA.contains("another Kivo") && saidC.contains("another Kivo");
                     },
                     30000),
                 (saidA + saidC).constData());
        QVERIFY(SignalChild(c, SIGTERM));
        QVERIFY(c.waitForFinished(10000));
        // c's "offline" is answered by a, which is still there.
        QVERIFY(waitFor(
            [&] {
                return seen.endsWith("cellar/kivo/availability online\n") ||
                       seen.lastIndexOf("cellar/kivo/availability online") >
                           seen.lastIndexOf("cellar/kivo/availability offline");
            },
            10000));
        QVERIFY(SignalChild(a, SIGTERM));
        QVERIFY(a.waitForFinished(10000));
    }

    // --mqtt-every and --mqtt-change pace the states of --record as they do
    // the window's: at their interval, not with each sample; at once when the
    // reading turned valid; the initial state without a reading counts as one.
    void paceOfStates_data()
    {
        QTest::addColumn<QStringList>("pace");
        QTest::addColumn<int>("fewest");
        QTest::addColumn<int>("most");
        QTest::newRow("every 3 s") << QStringList{"--mqtt-every", "0:0:3"} << 3 << 5;
        QTest::newRow("an hour, and on a change")
            << QStringList{"--mqtt-every", "1:0:0", "--mqtt-change", "0.5"} << 2 << 2;
    }
    void paceOfStates()
    {
        QFETCH(QStringList, pace);
        QFETCH(int, fewest);
        QFETCH(int, most);
        QVERIFY(startBroker());
        subscribe();
        auto k = kivo(QStringList{"--for", "0:0:8"} + pace, "paced.csv");
        QVERIFY(k->waitForFinished(60000));
        QCOMPARE(k->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(count("test/kivo/availability offline") >= 1, 5000);
        const int samples = int(ReadFile(dir.filePath("paced.csv")).count('\n')) - 1;
        QVERIFY2(samples >= 8, qPrintable(QString::number(samples)));
        const int states = count("test/kivo/state ");
        QVERIFY2(states >= fewest && states <= most, qPrintable(QString::number(states)));
        QVERIFY(last("test/kivo/state")["valid"].toBool());
    }

    // A broker that comes up after Kivo is reached by itself, and that is said.
    void lateBroker()
    {
        auto k = kivo({}, "late.csv");
        QByteArray said;
        QVERIFY(waitFor(
            [&] {
                said += k->readAllStandardError();
                return said.contains("cannot reach the MQTT broker");
            },
            10000));
        QVERIFY(waitFor([&] { return ReadFile(dir.filePath("late.csv")).count('\n') >= 5; }, 30000));
        QVERIFY(startBroker());
        subscribe();
        QVERIFY2(waitFor(
                     [&] {
                         said += k->readAllStandardError();
                         return count("test/kivo/state ") >= 2 || k->state() == QProcess::NotRunning;
                     },
                     60000),
                 said.constData());
        said += k->readAllStandardError();
        if (count("test/kivo/state ") < 2)
            qWarning("%s", said.constData()); // whole: a sanitizer's report is longer than a failure's message
        QVERIFY2(count("test/kivo/state ") >= 2, "no state reached the broker");
        QVERIFY2(said.contains("publishing to the MQTT broker"), said.constData());
        QVERIFY(SignalChild(*k, SIGTERM));
        QVERIFY(k->waitForFinished(10000));
    }

    // Killed: the broker says "offline" for it (its will).
    void killedGivesOffline()
    {
        QVERIFY(startBroker());
        subscribe();
        auto k = kivo({}, "killed.csv");
        QVERIFY(waitFor([&] { return count("test/kivo/state ") >= 1; }, 30000));
        QVERIFY(SignalChild(*k, SIGKILL));
        QVERIFY(k->waitForFinished(5000));
        QVERIFY(waitFor([&] { return count("test/kivo/availability offline") == 1; }, 10000));
    }

    // The broker away for a while: the logging goes on, Kivo says so once and
    // comes back by itself.
    void brokerGoesAwayAndComesBack()
    {
        QVERIFY(startBroker());
        auto k = kivo({}, "outage.csv");
        QVERIFY(waitFor([&] { return ReadFile(dir.filePath("outage.csv")).count('\n') >= 3; }, 30000));
        stopBroker();
        const int before = int(ReadFile(dir.filePath("outage.csv")).count('\n'));
        // The logging goes on while the broker is away.
        QVERIFY(waitFor([&] { return ReadFile(dir.filePath("outage.csv")).count('\n') >= before + 3; }, 60000));
        const QDateTime restartedAt = QDateTime::currentDateTime();
        QVERIFY(startBroker());
        subscribe();
        // Its tries wait up to 30 s between them; a sanitizer's slower run more.
        QVERIFY2(waitFor([&] { return count("test/kivo/state ") >= 2; }, 90000),
                 "no states after the broker came back");
        // The latest state, not the outage's backlog: none the hub gets was
        // taken more than a sample before the broker came back.
        for (const QByteArray& line : seen.split('\n')) {
            if (!line.startsWith("test/kivo/state "))
                continue;
            const QJsonObject state = QJsonDocument::fromJson(line.mid(16)).object();
            const QDateTime taken = QDateTime::fromString(state["time"].toString(), Qt::ISODateWithMs);
            QVERIFY2(taken.msecsTo(restartedAt) < 1500, line.constData());
        }
        QVERIFY(SignalChild(*k, SIGTERM));
        QVERIFY(k->waitForFinished(10000));
        QCOMPARE(k->exitCode(), 0);
        const QString err = QString::fromLocal8Bit(k->readAllStandardError());
        QCOMPARE(err.count("lost the MQTT broker"), 1);
        QCOMPARE(err.count("is back"), 1);
    }

    // A broker with passwords: a wrong one is one sentence and the log goes
    // on; the right one publishes.
    void passwords()
    {
        QProcess hash;
        hash.start("mosquitto_passwd", {"-b", "-c", dir.filePath("passwords"), "user", "secret"});
        QVERIFY(hash.waitForFinished(10000) && hash.exitCode() == 0);
        // Started as root, the broker reads its password file as its own user.
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther);
        QFile::setPermissions(dir.filePath("passwords"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        QVERIFY(startBroker("allow_anonymous false\npassword_file " + dir.filePath("passwords").toLocal8Bit() + "\n"));
        subscribe();
        auto wrong = kivo({"--for", "0:0:3", "--mqtt-password-file", "wrong.txt"}, "wrong.csv");
        QVERIFY(wrong->waitForFinished(60000));
        QCOMPARE(wrong->exitCode(), 0);
        const QString said = QString::fromLocal8Bit(wrong->readAllStandardError());
        QCOMPARE(said.count("refused the connection"), 1);
        QVERIFY(ReadFile(dir.filePath("wrong.csv")).count('\n') >= 4);
        QCOMPARE(count("test/kivo/state "), 0);
        auto right = kivo({"--for", "0:0:3", "--mqtt-password-file", "right.txt"}, "right.csv");
        QVERIFY(right->waitForFinished(60000));
        QTRY_VERIFY_WITH_TIMEOUT(count("test/kivo/state ") >= 3, 5000);
    }

    // The window publishes too: a valid state once its reading is true, and
    // "offline" from the broker when it dies.
    void fromTheWindow()
    {
        QVERIFY(startBroker());
        subscribe();
        QProcess w;
        w.setWorkingDirectory(dir.path());
        // Its journal and settings in the test's folder: nothing of this machine's, nothing left in it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.path());
        w.setProcessEnvironment(env);
        StartKivo(w, KIVO_BINARY,
                  {"-platform", "offscreen", "--input", "simulate:22", "--start", "--settings", "fast.txt", "--mqtt",
                   "mqtt://127.0.0.1:" + QString::number(port), "--mqtt-topic", "test/window"});
        QVERIFY(w.waitForStarted());
        QByteArray said; // the window's standard error, shown when it fails
        const bool valid = waitFor(
            [&] {
                said += w.readAllStandardError();
                return count("test/window/state {") > 0 && seen.contains("\"valid\":true");
            },
            60000);
        QVERIFY2(valid, (said + "\n" + seen).constData());
        QCOMPARE(count("test/window/availability online"), 1);
        QVERIFY(count("homeassistant/sensor/") >= 1);
        QVERIFY(SignalChild(w, SIGKILL));
        QVERIFY(w.waitForFinished(5000));
        QVERIFY(waitFor([&] { return count("test/window/availability offline") == 1; }, 10000));
        said += w.readAllStandardError();
        QVERIFY2(said.contains("Publishing to the MQTT broker at 127.0.0.1"), said.constData());
    }

    // A broker that is never there: the logging goes on, and that is said
    // once, with the reason, within seconds.
    void neverReachable_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("reason");
        // freePort has already closed its socket, so on this machine the connection is refused at
        // once and does not run into a timeout.
        QTest::newRow("closed port") << "mqtt://127.0.0.1:" + QString::number(freePort()) << "connection refused";
        // The ending .invalid is reserved and never resolves, so this row fails at the name
        // lookup.
        QTest::newRow("unknown host") << "mqtt://no-such-host.invalid"
                                      << "no such host";
    }
    void neverReachable()
    {
        QFETCH(QString, url);
        QFETCH(QString, reason);
        QProcess k;
        k.setWorkingDirectory(dir.path());
        StartKivo(k, KIVO_BINARY,
                  {"--record", "simulate:22", "--every", "0:0:1", "--for", "0:0:5", "--settings", "fast.txt", "--out",
                   "never.csv", "--mqtt", url});
        QByteArray said;
        QVERIFY2(waitFor(
                     [&] {
                         said += k.readAllStandardError();
                         return said.contains("cannot reach the MQTT broker");
                     },
                     5000),
                 said.constData());
        QVERIFY2(said.contains("(" + reason.toUtf8() + ")"), said.constData());
        QVERIFY(k.waitForFinished(60000));
        QCOMPARE(k.exitCode(), 0);
        said += k.readAllStandardError();
        // Counted after the run has ended, so it covers five seconds of further tries and not just
        // the first one.
        QCOMPARE(said.count("cannot reach the MQTT broker"), 1);
        QVERIFY(ReadFile(dir.filePath("never.csv")).count('\n') >= 6);
        // Both rows log to the same name. A file left by the first could satisfy the line count of
        // the second.
        QFile::remove(dir.filePath("never.csv"));
    }

    // mqtts:// with the certificate authority of --mqtt-ca, all made here: the
    // states arrive. Every way the broker cannot be trusted is said with its
    // reason, and a broker that gets a good certificate is reached again.
    void tls()
    {
        auto openssl = [&](const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start("openssl", args);
            return p.waitForFinished(30000) && p.exitCode() == 0;
        };
        for (const char* ca : {"ca", "other"})
            QVERIFY(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", QString(ca) + ".key", "-out",
                             QString(ca) + ".pem", "-days", "2", "-subj", QString("/CN=Kivo test ") + ca}));
        WriteFile(dir.filePath("san.ext"), "subjectAltName=IP:127.0.0.1\n");
        QVERIFY(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                         "/CN=127.0.0.1"}));
        for (const char* ca : {"ca", "other"})
            QVERIFY(openssl({"x509", "-req", "-in", "server.csr", "-CA", QString(ca) + ".pem", "-CAkey",
                             QString(ca) + ".key", "-CAcreateserial", "-out", QString("server-") + ca + ".pem", "-days",
                             "2", "-extfile", "san.ext"}));
        // Valid until a day before it was made: expired.
        QVERIFY(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                         "-out", "server-expired.pem", "-days", "-1", "-extfile", "san.ext"}));
        WriteFile(dir.filePath("garbage.pem"), "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n");
        // Started as root, the broker reads its files as its own user.
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther);
        for (const char* f : {"ca.pem", "server-ca.pem", "server-other.pem", "server-expired.pem", "server.key"})
            QFile::setPermissions(dir.filePath(f), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        const int tlsPort = freePort();
        const auto tlsBroker = [&](const char* certificate) {
            return startBroker("allow_anonymous true\nlistener " + QByteArray::number(tlsPort) + " 127.0.0.1\ncafile " +
                               dir.filePath("ca.pem").toLocal8Bit() + "\ncertfile " +
                               dir.filePath(certificate).toLocal8Bit() + "\nkeyfile " +
                               dir.filePath("server.key").toLocal8Bit() + "\n");
        };
        QVERIFY(tlsBroker("server-ca.pem"));
        subscribe();
        const QString url = "mqtts://127.0.0.1:" + QString::number(tlsPort);
        auto trusted = kivo({"--for", "0:0:3", "--mqtt", url, "--mqtt-ca", dir.filePath("ca.pem")}, "tls.csv");
        QVERIFY(trusted->waitForFinished(60000));
        QCOMPARE(trusted->exitCode(), 0);
        QVERIFY2(waitFor([&] { return count("test/kivo/state ") >= 3; }, 10000),
                 qPrintable(QString::fromLocal8Bit(trusted->readAllStandardError())));

        // Each way the broker cannot be trusted, said as what it is.
        const struct {
            QString url, ca, reason;
        } refusals[] = {
            {url, dir.filePath("other.pem"),
             "TLS: the broker's certificate is signed by an authority Kivo does not trust, not by the one in"},
            {url, "", "TLS: the broker's certificate is signed by an authority Kivo does not trust; give"},
            {"mqtts://localhost:" + QString::number(tlsPort), dir.filePath("ca.pem"),
             "TLS: the broker's certificate is for another name than localhost"},
            {url, dir.filePath("garbage.pem"), "TLS"},
            {"mqtts://127.0.0.1:" + QString::number(port), dir.filePath("ca.pem"), "TLS"},
            {"mqtts://127.0.0.1:" + QString::number(freePort()), dir.filePath("ca.pem"), "(connection refused)"},
        };
        for (const auto& r : refusals) {
            const int before = count("test/kivo/state ");
            const QStringList ca = r.ca.isEmpty() ? QStringList{} : QStringList{"--mqtt-ca", r.ca};
            auto k = kivo(QStringList{"--for", "0:0:3", "--mqtt", r.url} + ca, "other.csv");
            QVERIFY(k->waitForFinished(60000));
            QCOMPARE(k->exitCode(), 0);
            QCOMPARE(count("test/kivo/state "), before);
            const QString err = QString::fromLocal8Bit(k->readAllStandardError());
            QVERIFY2(err.count("kivo: cannot reach the MQTT broker at ") == 1 && err.contains(r.reason),
                     qPrintable(r.url + " " + r.ca + ": " + err));
        }

        stopBroker();
        QVERIFY(tlsBroker("server-expired.pem"));
        {
            auto k = kivo({"--for", "0:0:3", "--mqtt", url, "--mqtt-ca", dir.filePath("ca.pem")}, "other.csv");
            QVERIFY(k->waitForFinished(60000));
            const QString err = QString::fromLocal8Bit(k->readAllStandardError());
            QVERIFY2(err.contains("TLS: the broker's certificate has expired"), qPrintable(err));
        }

        // A broker whose certificate is not trusted, then one whose is: the same run is reached.
        stopBroker();
        QVERIFY(tlsBroker("server-other.pem"));
        auto k = kivo({"--mqtt", url, "--mqtt-ca", dir.filePath("ca.pem")}, "again.csv");
        QByteArray said;
        QVERIFY(waitFor(
            [&] {
                said += k->readAllStandardError();
                return said.contains("signed by an authority Kivo does not trust");
            },
            20000));
        stopBroker();
        QVERIFY(tlsBroker("server-ca.pem"));
        subscribe();
        QVERIFY2(waitFor([&] { return count("test/kivo/state ") >= 2; }, 60000),
                 (said + k->readAllStandardError()).constData());
        QVERIFY(SignalChild(*k, SIGTERM));
        QVERIFY(k->waitForFinished(10000));
    }

    // What the hub is given and how it is named, without a broker.
    void topicsAndIds_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("refusal"); // empty: taken
        QTest::newRow("plain") << "cellar/kivo"
                               << "";
        // The slash at the end is dropped, so this row and the plain one must give the same topic.
        // By the same rule the "/" of the last row leaves nothing and is refused as empty.
        QTest::newRow("trailing slash") << "cellar/kivo/"
                                        << "";
        QTest::newRow("wildcard") << "cellar/+"
                                  << "wildcards";
        QTest::newRow("the broker's own") << "$SYS/kivo"
                                          << "the broker's own";
        QTest::newRow("not UTF-8") << QString::fromLatin1("caf\xe9") << "UTF-8";
        QTest::newRow("empty") << "/"
                               << "empty";
    }
    void topicsAndIds()
    {
        QFETCH(QString, topic);
        QFETCH(QString, refusal);
        // A QString cannot carry the broken byte: toStdString would turn the character into two
        // valid UTF-8 bytes. The row is therefore recognised by its first letters and the lone
        // byte put in here.
        const std::string t = topic.startsWith("caf") ? std::string("caf\xe9") : topic.toStdString();
        const auto checked = kivo::CheckMqttTopic(t);
        QCOMPARE(bool(checked), refusal.isEmpty());
        if (!checked)
            QVERIFY2(QString::fromStdString(checked.why()).contains(refusal), checked.why().c_str());
        else
            QCOMPARE(QString::fromStdString(*checked), QString("cellar/kivo"));
        // The default prefix keeps its id; two prefixes never share one.
        QCOMPARE(kivo::MqttPublisher::DeviceId("kivo/pi"), std::string("kivo_pi"));
        QVERIFY(kivo::MqttPublisher::DeviceId("cellar/kivo") != kivo::MqttPublisher::DeviceId("garage/kivo"));
    }

    // A sensor that went quiet: its state says null for what was not
    // measured, not the last valid block's figures.
    void deadSensorSaysNull()
    {
        kivo::TBlockStats lastValid{};
        lastValid.Frequency = 753.7L;
        lastValid.InMax = 200;
        lastValid.InMin = 50;
        kivo::TimedSample sample{1797403501003, 7, 21.5, 60, true};
        const QJsonObject live =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(kivo::MqttPublisher::StateJson(kivo::HubStateOf(sample, lastValid), "none")))
                .object();
        QCOMPARE(live["frequency"].toDouble(), 753.7);
        QVERIFY(live["level"].toDouble() > 50);
        sample.valid = false;
        const QJsonObject dead =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(kivo::MqttPublisher::StateJson(kivo::HubStateOf(sample, lastValid), "none")))
                .object();
        QVERIFY(dead["frequency"].isNull());
        QVERIFY(dead["level"].isNull());
        QCOMPARE(dead["valid"].toBool(true), false);
    }

    // The password file: read at once and bounded, never waited for, and a
    // warning when others can read it.
    void passwordFiles()
    {
        // Opening a named pipe for reading normally blocks until somebody writes, and nobody does
        // here. A Kivo that waited for it would miss the time limit below.
        const QString fifo = dir.filePath("fifo");
        QVERIFY(::mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);
        WriteFile(dir.filePath("open.txt"), "user\nsecret\n");
        QFile::setPermissions(dir.filePath("open.txt"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        // 5001 bytes with the line end, over the limit of 4096.
        WriteFile(dir.filePath("big.txt"), QByteArray(5000, 'x') + "\n");
        // Code 2 means that Kivo refuses to start with that file, code 0 that it warns and still
        // records. /dev/zero can be read without end, so it tests that the kind of file is looked
        // at first.
        const struct {
            QString file, said;
            int code;
        } cases[] = {
            {"/dev/zero", "is not a plain file", 2},
            {fifo, "is not a plain file", 2},
            {dir.filePath("big.txt"), "longer than 4 KB", 2},
            {dir.filePath("missing.txt"), "cannot read a user name and a password", 2},
            {dir.filePath("open.txt"), "can be read by other users", 0},
        };
        for (const auto& c : cases) {
            QProcess k;
            k.setWorkingDirectory(dir.path());
            // No broker listens on the port. The file that is only warned about therefore ends
            // with 0 although nothing could be published.
            StartKivo(k, KIVO_BINARY,
                      {"--record", "simulate:22", "--every", "0:0:1", "--for", "0:0:1", "--settings", "fast.txt",
                       "--mqtt", "mqtt://127.0.0.1:" + QString::number(freePort()), "--mqtt-password-file", c.file});
            // A refusal has to come within 5 s, which a read that waits or never ends would
            // exceed. The accepted file gets the time of a whole run.
            QVERIFY(k.waitForFinished(c.code == 2 ? 5000 : 60000));
            const QString err = QString::fromLocal8Bit(k.readAllStandardError());
            QVERIFY2(k.exitCode() == c.code && err.contains(c.said), qPrintable(c.file + ": " + err));
        }
    }
};

// No GUI application is needed in this process, not even for fromTheWindow, whose window belongs
// to the child.
QTEST_GUILESS_MAIN(TestMqtt)
#include "tst_mqtt.moc"
