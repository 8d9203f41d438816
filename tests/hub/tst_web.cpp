// SPDX-License-Identifier: GPL-3.0-or-later
// What the web listener answers and the database writer sends, without a
// network: the requests a page, Prometheus and a stranger make, and the texts.
#include "hub/web_feed.h"
#include "hub/web_server.h"
#include "hub/web_texts.h"

#include <QTest>

using namespace kivo;

// Calls the functions behind the web listener and the database writer directly and compares what
// they return with texts written out here. Requests are filled in by hand and given to
// AnswerRequest with a WebBoard, whose history supplies the lines of the log; the metrics and the
// database lines are made from figures and samples set in the test. Sample puts each sample a
// whole number of seconds after one fixed Moment, so the expected times can stand as literals. Qt
// Test pairs a slot ending in _data with the slot of the same name and runs that once per row.
Q_DECLARE_METATYPE(std::optional<std::int64_t>)

namespace {
// 2027-01-03 08:00:00.250 UTC
constexpr std::int64_t Moment = 1798963200250;

// The number sets the time as well: sample 3 lies three seconds after Moment, at 08:00:03.250 UTC,
// which the log shows as 09:00:03.250+01:00 with the default offset of 60 minutes.
TimedSample Sample(std::int64_t number, std::optional<double> t, bool valid, int offset = 60)
{
    TimedSample s;
    s.utcMs = Moment + number * 1000;
    s.number = number;
    s.temperature = t;
    s.valid = valid;
    s.utcOffsetMinutes = offset;
    return s;
}

std::string Body(const WebReply& r)
{
    return r.body.toStdString();
}
} // namespace

class TestWeb : public QObject {
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
    void onlyWhatWasMeasured();
    void logSince();
    void historyLetsTheOldestGo();
    void since_data();
    void since();
    void addresses_data();
    void addresses();
    void lineProtocol();
};

void TestWeb::requests_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<bool>("guarded");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("page") << QByteArray("GET") << QByteArray("/") << QByteArray() << false << 200
                          << QByteArray("text/html");
    QTest::newRow("metrics") << QByteArray("GET") << QByteArray("/metrics") << QByteArray() << false << 200
                             << QByteArray("text/plain; version=0.0.4");
    QTest::newRow("state") << QByteArray("GET") << QByteArray("/api/state") << QByteArray() << false << 200
                           << QByteArray("application/json");
    QTest::newRow("log") << QByteArray("GET") << QByteArray("/api/log") << QByteArray() << false << 200
                         << QByteArray("text/csv");
    QTest::newRow("unknown") << QByteArray("GET") << QByteArray("/etc/passwd") << QByteArray() << false << 404
                             << QByteArray("text/plain");
    // The path exists, so it is the method that is refused, with 405 and not 404.
    QTest::newRow("post") << QByteArray("POST") << QByteArray("/metrics") << QByteArray() << false << 405
                          << QByteArray("text/plain");
    QTest::newRow("no token") << QByteArray("GET") << QByteArray("/metrics") << QByteArray() << true << 401
                              << QByteArray("text/plain");
    // The refusal still carries the HTML page, so a browser has something to show that can ask for
    // the token.
    QTest::newRow("page, no token: it asks for it")
        << QByteArray("GET") << QByteArray("/") << QByteArray() << true << 401 << QByteArray("text/html");
    // As long as the right token and different only in its last character, so the comparison has
    // to reach the end.
    QTest::newRow("wrong token") << QByteArray("GET") << QByteArray("/api/log") << QByteArray("Bearer 0123456789abcdeX")
                                 << true << 401 << QByteArray("text/plain");
    // The right token with one character more; a comparison that stopped at the token's length
    // would let it in.
    QTest::newRow("token as a prefix") << QByteArray("GET") << QByteArray("/api/log")
                                       << QByteArray("Bearer 0123456789abcdef0") << true << 401
                                       << QByteArray("text/plain");
    // The token itself is right here, but it counts only after the Bearer scheme.
    QTest::newRow("basic, not bearer") << QByteArray("GET") << QByteArray("/metrics")
                                       << QByteArray("Basic 0123456789abcdef") << true << 401
                                       << QByteArray("text/plain");
    // The token is asked for before the path is looked at. A 404 here would tell a caller without
    // the token which paths exist.
    QTest::newRow("unknown, no token: nothing told")
        << QByteArray("GET") << QByteArray("/x") << QByteArray() << true << 401 << QByteArray("text/plain");
    QTest::newRow("token") << QByteArray("GET") << QByteArray("/metrics") << QByteArray("Bearer 0123456789abcdef")
                           << true << 200 << QByteArray("text/plain; version=0.0.4");
}

void TestWeb::requests()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, authorization);
    QFETCH(bool, guarded);
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    WebBoard board;
    WebRequest r;
    r.method = method;
    r.path = path;
    r.authorization = authorization;
    // Rows marked guarded have to present this token; the others are answered without any
    // authorization.
    const WebReply reply = AnswerRequest(r, board, guarded ? "0123456789abcdef" : "");
    QCOMPARE(reply.status, status);
    // Only the start is compared, so the type may go on with a parameter such as a character set.
    QVERIFY2(reply.type.startsWith(type), reply.type.constData());
    const bool challenged = std::any_of(reply.headers.begin(), reply.headers.end(),
                                        [](const auto& h) { return h.first == "WWW-Authenticate"; });
    // Checks both directions: a 401 has to carry the challenge header, as HTTP requires, and no
    // other status may.
    QCOMPARE(challenged, status == 401);
    // The chart library must have been put in place of its marker in the page. This also runs for
    // the page sent with 401.
    if (path == "/")
        QVERIFY(reply.body.contains("new Dygraph(") && !reply.body.contains("/*dygraph.min.js*/"));
}

// A sensor that is not valid now has no temperature, frequency or level,
// whatever it had; its validity is there.
void TestWeb::onlyWhatWasMeasured()
{
    WebFigures f;
    f.sensors = 2;
    f.version = "1.2.3";
    f.state.sample = Sample(0, 21.456, true);
    // The second sensor has a temperature but is not valid, so 30.0 must not appear among the
    // metrics while its validity of 0 does.
    f.state.sample.second = SensorSample{30.0, false};
    f.state.frequency = 1000.04;
    f.state.level = 40;
    f.state.frequency2 = 700; // the last valid block's: not shown
    f.alarms.heat = true;
    f.alarms.second = std::array<bool, 3>{false, false, true};
    // Both indexes count from 0: [1][2] is the second sensor's third kind, shown as sensor="2" and
    // kind="quiet". The third flag of the array above belongs to the same kind.
    f.alarmStarts[1][2] = 3;
    f.samplesTaken = 10;
    // Samples still held are not counted as logged: 10 taken less 2 held gives the 8 expected
    // below.
    f.samplesHeld = 2;
    const std::string m = MetricsText(f);
    for (const char* line :
         {"kivo_build_info{version=\"1.2.3\"} 1\n", "kivo_temperature_celsius{sensor=\"1\"} 21.46\n",
          "kivo_signal_valid{sensor=\"1\"} 1\n", "kivo_signal_valid{sensor=\"2\"} 0\n",
          "kivo_signal_frequency_hertz{sensor=\"1\"} 1000.0\n", "kivo_alarm_active{sensor=\"1\",kind=\"heat\"} 1\n",
          "kivo_alarm_active{sensor=\"2\",kind=\"quiet\"} 1\n", "kivo_alarms_total{sensor=\"2\",kind=\"quiet\"} 3\n",
          "kivo_samples_logged_total 8\n"})
        QVERIFY2(m.find(line) != std::string::npos, line);
    // These names carry no value, so a line with any figure would be found. No broker or database
    // figures were set above, and their metrics are left out altogether instead of being shown as
    // zero.
    for (const char* absent :
         {"kivo_temperature_celsius{sensor=\"2\"}", "kivo_signal_frequency_hertz{sensor=\"2\"}",
          "kivo_signal_level_percent{sensor=\"2\"}", "kivo_broker_events_total", "kivo_influx_written_total"})
        QVERIFY2(m.find(absent) == std::string::npos, absent);
}

void TestWeb::logSince()
{
    WebBoard board;
    // Sample 1 is valid without a temperature and sample 3 has one without being valid. The log
    // keeps both apart: an empty field for the first, and 23.00 followed by 0 for the other.
    for (int i = 0; i < 5; ++i)
        board.history.add(Sample(i, i == 1 ? std::nullopt : std::optional(20.0 + i), i != 3));
    const auto log = [&](const char* since) {
        WebRequest r;
        r.path = "/api/log";
        // Tells a request without since= from one that gives it; without it the whole history is
        // returned.
        r.hasSince = since != nullptr;
        r.since = since;
        return AnswerRequest(r, board, "");
    };
    QCOMPARE(Body(log(nullptr)), std::string("time,sample,temperature_C,valid\n"
                                             "2027-01-03T09:00:00.250+01:00,0,20.00,1\n"
                                             "2027-01-03T09:00:01.250+01:00,1,,1\n"
                                             "2027-01-03T09:00:02.250+01:00,2,22.00,1\n"
                                             "2027-01-03T09:00:03.250+01:00,3,23.00,0\n"
                                             "2027-01-03T09:00:04.250+01:00,4,24.00,1\n"));
    // The time of a line, as the log wrote it, gives that line and the rest.
    QCOMPARE(Body(log("2027-01-03T09:00:03.250+01:00")), std::string("time,sample,temperature_C,valid\n"
                                                                     "2027-01-03T09:00:03.250+01:00,3,23.00,0\n"
                                                                     "2027-01-03T09:00:04.250+01:00,4,24.00,1\n"));
    // One millisecond after sample 4, the last one. Nothing is left to send, yet the answer is
    // still a table with its header and not an error.
    QCOMPARE(Body(log("1798963204.251")), std::string("time,sample,temperature_C,valid\n"));
    const WebReply bad = log("yesterday");
    QCOMPARE(bad.status, 400);
    QVERIFY(Body(bad).find("since= needs a time") != std::string::npos);
}

// Past its bound the history lets its oldest chunk go; a view taken before
// keeps what it saw while samples are added.
void TestWeb::historyLetsTheOldestGo()
{
    SampleHistory h;
    // Half a chunk past the bound makes exactly one whole chunk go, so the history ends up half a
    // chunk below its capacity.
    const std::size_t all = SampleHistory::Capacity + SampleHistory::ChunkSamples / 2;
    for (std::size_t i = 0; i < all; ++i)
        h.add(Sample(static_cast<std::int64_t>(i), 20, true));
    const SampleHistory::View before = h.view();
    QCOMPARE(before.dropped, std::uint64_t(SampleHistory::ChunkSamples));
    QCOMPARE(h.size(), all - SampleHistory::ChunkSamples);
    // Each sample's number is its index, so with one chunk gone the oldest one left has the number
    // ChunkSamples.
    QCOMPARE(before.chunks.front()->front().number, std::int64_t(SampleHistory::ChunkSamples));
    const std::size_t last = before.chunks.back()->size();
    // The last chunk of the earlier view must not grow with this sample; only a view taken
    // afterwards sees it.
    h.add(Sample(static_cast<std::int64_t>(all), 20, true));
    QCOMPARE(before.chunks.back()->size(), last);
    QCOMPARE(h.view().chunks.back()->back().number, std::int64_t(all));
}

void TestWeb::since_data()
{
    QTest::addColumn<QString>("text");
    // A type of one's own can be a column only because Q_DECLARE_METATYPE above makes it known to
    // Qt's QVariant. An empty optional stands for a text that is refused.
    QTest::addColumn<std::optional<std::int64_t>>("ms");
    QTest::newRow("as the log writes it") << "2027-01-03T09:00:00.250+01:00" << std::optional(Moment);
    QTest::newRow("Z") << "2027-01-03T08:00:00.250Z" << std::optional(Moment);
    QTest::newRow("no offset: UTC") << "2027-01-03T08:00:00.250" << std::optional(Moment);
    // Without its fraction the time is the whole second, 250 ms before Moment.
    QTest::newRow("no milliseconds") << "2027-01-03T08:00:00Z" << std::optional(Moment - 250);
    // In a query an unescaped '+' decodes to a space, so a time copied from the log arrives like
    // this and has to mean the same moment.
    QTest::newRow("a '+' a query made a space") << "2027-01-03T09:00:00.250 01:00" << std::optional(Moment);
    QTest::newRow("Unix seconds") << "1798963200.25" << std::optional(Moment);
    QTest::newRow("whole seconds") << "1798963200" << std::optional(Moment - 250);
    QTest::newRow("words") << "yesterday" << std::optional<std::int64_t>();
    // Well formed, but February 2027 has 28 days; it is refused, not carried over into March.
    QTest::newRow("a day past its month") << "2027-02-30T08:00:00Z" << std::optional<std::int64_t>();
    // Reads as a number, but its milliseconds do not fit into 64 bits, so it has to be refused
    // before it is converted.
    QTest::newRow("too far") << "1e300" << std::optional<std::int64_t>();
    QTest::newRow("empty") << "" << std::optional<std::int64_t>();
}

void TestWeb::since()
{
    QFETCH(QString, text);
    QFETCH(std::optional<std::int64_t>, ms);
    QCOMPARE(ParseSince(text.toStdString()), ms);
}

void TestWeb::addresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("loopback");
    // A port alone counts as loopback; the accepted rows that are not loopback each write out an
    // address.
    QTest::newRow("a port") << "8080" << true << "" << 8080 << true;
    // Port 0 is accepted: it leaves the choice of a free port to the system.
    QTest::newRow("any port") << "0" << true << "" << 0 << true;
    QTest::newRow("all of IPv4") << "0.0.0.0:8080" << true << "0.0.0.0" << 8080 << false;
    // The brackets keep the colons of the address apart from the one before the port, and they are
    // not part of the host.
    QTest::newRow("IPv6") << "[::]:8080" << true << "::" << 8080 << false;
    QTest::newRow("IPv6 loopback") << "[::1]:9" << true << "::1" << 9 << true;
    QTest::newRow("loopback") << "127.0.0.1:80" << true << "127.0.0.1" << 80 << true;
    // Only numeric addresses are taken; a host name is refused, not looked up.
    QTest::newRow("a name") << "example.org:80" << false << "" << 0 << false;
    QTest::newRow("no port") << "127.0.0.1:" << false << "" << 0 << false;
    QTest::newRow("past 65535") << "65536" << false << "" << 0 << false;
    QTest::newRow("words") << "eighty" << false << "" << 0 << false;
}

void TestWeb::addresses()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, loopback);
    const Result<ListenAddress> a = ParseListenAddress(text.toStdString());
    QCOMPARE(bool(a), ok);
    // A refused text has no address to read, so the test ends here; the host, port and loopback
    // columns of those rows are not used.
    if (!ok) {
        QVERIFY(a.why().rfind("--http needs", 0) == 0);
        return;
    }
    QCOMPARE(QString::fromStdString(a->host), host);
    QCOMPARE(a->port, port);
    QCOMPARE(a->loopback(), loopback);
}

void TestWeb::lineProtocol()
{
    TimedSample s = Sample(7, 21.456, true);
    s.second = SensorSample{std::nullopt, false};
    // Spaces and commas separate the parts of a line, so those in the host tag are escaped with a
    // backslash. Whole numbers end in "i". The second sensor has no temperature, so that field is
    // left out and its line begins with valid=0i. Sample 7 lies 7000 ms after Moment, hence the
    // time at the end.
    QCOMPARE(LineProtocol(s, "lab pc,1"), std::string("kivo,host=lab\\ pc\\,1,sensor=1 temperature=21.46,valid=1i,"
                                                      "sample=7i 1798963207250\n"
                                                      "kivo,host=lab\\ pc\\,1,sensor=2 valid=0i,sample=7i "
                                                      "1798963207250\n"));
    const Result<InfluxAddress> a = ParseInfluxUrl("http://db.lan:8087/lab%20one");
    QVERIFY(a);
    // The lines above carry their time in milliseconds, so the address has to say precision=ms;
    // InfluxDB would otherwise take the number as nanoseconds. The database name stays escaped as
    // it was given.
    QCOMPARE(a->writeUrl(), std::string("http://db.lan:8087/write?db=lab%20one&precision=ms"));
    // Refused in turn: another scheme, no database, a path of two parts, no scheme, a user with a
    // password, and a query.
    for (const char* bad : {"https://db:8086/kivo", "http://db:8086/", "http://db:8086/a/b", "db:8086/kivo",
                            "http://u:p@db:8086/kivo", "http://db:8086/kivo?x=1"})
        QVERIFY2(!ParseInfluxUrl(bad), bad);
}

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestWeb)
#include "tst_web.moc"
