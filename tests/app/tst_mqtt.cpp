// kivo --record against a real broker: mosquitto started here on a free
// loopback port and stopped by its process id, read with mosquitto_sub.
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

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

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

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

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (done())
            return true;
        QTest::qWait(50); // the subscriber's output arrives through the event loop
    }
    return done();
}

} // namespace

class TestMqtt : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    int port = 0;
    std::unique_ptr<QProcess> broker, sub;
    QByteArray seen; // what mosquitto_sub printed: "topic payload" lines

    void startBroker(const QByteArray& extra = "allow_anonymous true\n")
    {
        WriteFile(dir.filePath("broker.conf"),
                  "listener " + QByteArray::number(port) + " 127.0.0.1\npersistence false\n" + extra);
        broker = std::make_unique<QProcess>();
        broker->start("mosquitto", {"-c", dir.filePath("broker.conf")});
        QVERIFY(broker->waitForStarted());
        QVERIFY2(waitFor(
                     [&] {
                         QProcess probe;
                         probe.start("mosquitto_pub", {"-p", QString::number(port), "-t", "probe", "-m", "x", "-u",
                                                       "user", "-P", "secret"});
                         return probe.waitForFinished(2000) && probe.exitCode() == 0;
                     },
                     10000),
                 "the broker did not come up");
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
    int count(const QByteArray& start)
    {
        if (sub)
            seen += sub->readAllStandardOutput();
        int n = 0;
        for (const QByteArray& line : seen.split('\n'))
            n += line.startsWith(start);
        return n;
    }
    std::unique_ptr<QProcess> kivo(const QStringList& extra, const QString& log)
    {
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(dir.path());
        p->start(KIVO_BINARY,
                 QStringList{"--record", "simulate:22", "--every", "0:0:1", "--settings", "fast.txt", "--out", log,
                             "--mqtt", "mqtt://127.0.0.1:" + QString::number(port), "--mqtt-topic", "test/kivo"} +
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
        WriteFile(dir.filePath("right.txt"), "user\nsecret\n");
        WriteFile(dir.filePath("wrong.txt"), "user\nguess\n");
    }
    void cleanup()
    {
        if (sub)
            sub->kill(), sub->waitForFinished();
        sub.reset();
        stopBroker();
    }

    // Discovery for the hub, a state per sample, and "offline" at the end.
    void discoveryAndStates()
    {
        startBroker();
        subscribe();
        auto k = kivo({"--for", "0:0:4"}, "states.csv");
        QVERIFY(k->waitForFinished(60000));
        QCOMPARE(k->exitCode(), 0);
        // The last word on its availability: offline (said by Kivo, or by the broker for it).
        QTRY_VERIFY_WITH_TIMEOUT(count("test/kivo/availability offline") >= 1, 5000);
        QVERIFY(seen.lastIndexOf("test/kivo/availability offline") > seen.lastIndexOf("test/kivo/availability online"));
        QCOMPARE(count("test/kivo/state "), ReadFile(dir.filePath("states.csv")).count('\n') - 1);
        QVERIFY(count("test/kivo/state ") >= 4);
        QCOMPARE(count("test/kivo/availability online"), 1);
        int configs = 0;
        for (const QByteArray& line : seen.split('\n')) {
            if (!line.startsWith("homeassistant/"))
                continue;
            ++configs;
            const QJsonObject c = QJsonDocument::fromJson(line.mid(line.indexOf(' ') + 1)).object();
            QVERIFY2(!c.isEmpty(), line.constData());
            QCOMPARE(c["state_topic"].toString(), QString("test/kivo/state"));
            QCOMPARE(c["availability_topic"].toString(), QString("test/kivo/availability"));
            QVERIFY(!c["device"].toObject()["identifiers"].toArray().isEmpty());
            if (line.startsWith("homeassistant/sensor/")) {
                QCOMPARE(c["device_class"].toString(), QString("temperature"));
                QCOMPARE(c["unit_of_measurement"].toString(), QString("°C"));
                QCOMPARE(c["state_class"].toString(), QString("measurement"));
            }
        }
        QCOMPARE(configs, 3);
        const QByteArray last = seen.mid(seen.lastIndexOf("test/kivo/state ") + 16);
        const QJsonObject state = QJsonDocument::fromJson(last.left(last.indexOf('\n'))).object();
        QVERIFY(state["valid"].toBool());
        QVERIFY(std::abs(state["temperature"].toDouble() - 22) < 0.5);
        QCOMPARE(state["alarm"].toString(), QString("none"));
        QCOMPARE(state["time"].toString().size(), 29);
    }

    // Killed: the broker says "offline" for it (its will).
    void killedGivesOffline()
    {
        startBroker();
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
        startBroker();
        auto k = kivo({}, "outage.csv");
        QVERIFY(waitFor([&] { return ReadFile(dir.filePath("outage.csv")).count('\n') >= 3; }, 30000));
        stopBroker();
        const int before = int(ReadFile(dir.filePath("outage.csv")).count('\n'));
        // The logging goes on while the broker is away.
        QVERIFY(waitFor([&] { return ReadFile(dir.filePath("outage.csv")).count('\n') >= before + 3; }, 60000));
        startBroker();
        subscribe();
        // Its tries wait up to 30 s between them; a sanitizer's slower run more.
        QVERIFY2(waitFor([&] { return count("test/kivo/state ") >= 2; }, 90000),
                 "no states after the broker came back");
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
        startBroker("allow_anonymous false\npassword_file " + dir.filePath("passwords").toLocal8Bit() + "\n");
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
        startBroker();
        subscribe();
        QProcess w;
        w.setWorkingDirectory(dir.path());
        // Its journal and settings in the test's folder: nothing of this machine's, nothing left in it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.path());
        w.setProcessEnvironment(env);
        w.start(KIVO_BINARY, {"-platform", "offscreen", "--input", "simulate:22", "--start", "--settings", "fast.txt",
                              "--mqtt", "mqtt://127.0.0.1:" + QString::number(port), "--mqtt-topic", "test/window"});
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

    // A broker that is never there: the logging goes on, and that is said once.
    void neverReachable()
    {
        const int nobody = freePort();
        QProcess k;
        k.setWorkingDirectory(dir.path());
        k.start(KIVO_BINARY, {"--record", "simulate:22", "--every", "0:0:1", "--for", "0:0:3", "--settings", "fast.txt",
                              "--out", "never.csv", "--mqtt", "mqtt://127.0.0.1:" + QString::number(nobody)});
        QVERIFY(k.waitForFinished(60000));
        QCOMPARE(k.exitCode(), 0);
        QVERIFY(ReadFile(dir.filePath("never.csv")).count('\n') >= 4);
        const QString err = QString::fromLocal8Bit(k.readAllStandardError());
        QCOMPARE(err.count("kivo: cannot reach the MQTT broker at 127.0.0.1:" + QString::number(nobody)), 1);
    }

    // mqtts:// with the certificate authority of --mqtt-ca, all made here: the
    // states arrive; with another authority the broker is not trusted.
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
        QVERIFY(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                         "/CN=127.0.0.1"}));
        WriteFile(dir.filePath("san.ext"), "subjectAltName=IP:127.0.0.1\n");
        QVERIFY(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                         "-out", "server.pem", "-days", "2", "-extfile", "san.ext"}));
        // Started as root, the broker reads its files as its own user.
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther);
        for (const char* f : {"ca.pem", "server.pem", "server.key"})
            QFile::setPermissions(dir.filePath(f), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        const int tlsPort = freePort();
        startBroker("allow_anonymous true\nlistener " + QByteArray::number(tlsPort) + " 127.0.0.1\ncafile " +
                    dir.filePath("ca.pem").toLocal8Bit() + "\ncertfile " + dir.filePath("server.pem").toLocal8Bit() +
                    "\nkeyfile " + dir.filePath("server.key").toLocal8Bit() + "\n");
        subscribe();
        const QString url = "mqtts://127.0.0.1:" + QString::number(tlsPort);
        auto trusted = kivo({"--for", "0:0:3", "--mqtt", url, "--mqtt-ca", dir.filePath("ca.pem")}, "tls.csv");
        QVERIFY(trusted->waitForFinished(60000));
        QCOMPARE(trusted->exitCode(), 0);
        QVERIFY2(waitFor([&] { return count("test/kivo/state ") >= 3; }, 10000),
                 qPrintable(QString::fromLocal8Bit(trusted->readAllStandardError())));
        const int before = count("test/kivo/state ");
        auto untrusted = kivo({"--for", "0:0:3", "--mqtt", url, "--mqtt-ca", dir.filePath("other.pem")}, "other.csv");
        QVERIFY(untrusted->waitForFinished(60000));
        QCOMPARE(untrusted->exitCode(), 0);
        QVERIFY(ReadFile(dir.filePath("other.csv")).count('\n') >= 4); // the logging went on
        QCOMPARE(count("test/kivo/state "), before);
        const QString err = QString::fromLocal8Bit(untrusted->readAllStandardError());
        QVERIFY2(err.count("kivo: cannot reach the MQTT broker at 127.0.0.1:" + QString::number(tlsPort)) == 1 &&
                     err.contains("certificate verify failed"),
                 qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestMqtt)
#include "tst_mqtt.moc"
