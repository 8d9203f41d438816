// SPDX-License-Identifier: GPL-3.0-or-later
#include "hub/web_texts.h"

#include "platform/number_text.h"
#include "platform/shown_text.h"

#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <charconv>
#include <cmath>

namespace kivo {

namespace {
// The bits of KeptSample::flags. They stand beside the temperatures because 0 is a real reading: a
// missing one is stored as 0 and told apart by its bit alone.
enum : std::uint8_t { HasTemp = 1, Valid = 2, HasSecond = 4, HasTemp2 = 8, Valid2 = 16 };
} // namespace

// Packs the optional fields into plain numbers and bits; sample() undoes it. A first sensor with a
// valid reading and a second one that is there but gives nothing make 1 + 2 + 4 = 7.
KeptSample KeptSample::Of(const TimedSample& s)
{
    KeptSample k;
    k.utcMs = s.utcMs;
    k.number = s.number;
    // An offset in minutes fits 16 bits with ease: even 14 hours is 840.
    k.utcOffsetMinutes = static_cast<std::int16_t>(s.utcOffsetMinutes);
    k.flags = (s.temperature ? HasTemp : 0) | (s.valid ? Valid : 0);
    k.temperature = s.temperature.value_or(0);
    // HasSecond is set even when the second sensor has no temperature, so that a silent second
    // sensor still differs from none at all.
    if (s.second) {
        k.flags |= HasSecond | (s.second->temperature ? HasTemp2 : 0) | (s.second->valid ? Valid2 : 0);
        k.temperature2 = s.second->temperature.value_or(0);
    }
    return k;
}

TimedSample KeptSample::sample() const
{
    TimedSample s;
    s.utcMs = utcMs;
    s.number = number;
    s.utcOffsetMinutes = utcOffsetMinutes;
    s.valid = (flags & Valid) != 0;
    if (flags & HasTemp)
        s.temperature = temperature;
    if (flags & HasSecond) {
        // The second reading must exist before its fields are set; without HasTemp2 it stays there
        // with no temperature.
        s.second.emplace();
        s.second->valid = (flags & Valid2) != 0;
        if (flags & HasTemp2)
            s.second->temperature = temperature2;
    }
    return s;
}

// Samples go into the last chunk until it is full, and a full chunk is not written again. The
// views rely on this, since they share the full chunks without a copy.
void SampleHistory::add(const TimedSample& sample)
{
    if (chunks_.empty() || chunks_.back()->size() == ChunkSamples) {
        // Room is made a whole chunk at a time, when the next one is due. At 524,288 samples the
        // oldest 4,096 go, so after this add 520,193 are left. A view that still holds the dropped
        // chunk keeps it alive through its shared pointer.
        if (chunks_.size() * ChunkSamples >= Capacity) {
            dropped_ += chunks_.front()->size();
            chunks_.erase(chunks_.begin());
        }
        chunks_.push_back(std::make_shared<std::vector<KeptSample>>());
        // The full size is reserved at once, so filling the chunk never moves its samples.
        chunks_.back()->reserve(ChunkSamples);
    }
    chunks_.back()->push_back(KeptSample::Of(sample));
}

// The chunk still filling is copied: it changes after the view is taken.
SampleHistory::View SampleHistory::view() const
{
    View v;
    v.dropped = dropped_;
    // This copies pointers, at most 128 of them; the samples stay where they are.
    v.chunks.assign(chunks_.begin(), chunks_.end());
    if (!chunks_.empty() && chunks_.back()->size() < ChunkSamples)
        v.chunks.back() = std::make_shared<const std::vector<KeptSample>>(*chunks_.back());
    return v;
}

// All chunks but the last are full, so three chunks with 10 samples in the last make 2 * 4096 + 10
// = 8202.
std::size_t SampleHistory::size() const
{
    return chunks_.empty() ? 0 : (chunks_.size() - 1) * ChunkSamples + chunks_.back()->size();
}

namespace {
// Writes onto a string it does not own, which must outlive it. Call head() once for a metric and
// then line() for each of its series, as the text format wants a metric's lines together under its
// head.
struct Metric {
    std::string& out;
    void head(const char* name, const char* type, const char* help) const
    {
        out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }
    void line(const char* name, const std::string& labels, double value, int decimals = -1) const
    {
        out += name;
        if (!labels.empty())
            out += '{' + labels + '}';
        out += ' ';
        // Negative decimals mean a whole number, written through an integer so that a large
        // counter shows all its digits and no exponent.
        if (decimals < 0)
            out += std::to_string(static_cast<std::int64_t>(value));
        else
            out += FixedText(value, decimals);
        out += '\n';
    }
};

std::string SensorLabel(int sensor)
{
    return "sensor=\"" + std::to_string(sensor) + "\"";
}

// Gathers the sensors into one list first, then writes metric by metric, so that both sensors'
// lines stand under the same head.
void SensorMetrics(const Metric& m, const WebFigures& f)
{
    struct Now {
        std::optional<double> temperature, frequency, level;
        bool valid;
    };
    std::vector<Now> now{{f.state.sample.temperature, f.state.frequency, f.state.level, f.state.sample.valid}};
    // Both conditions are needed: with two sensors set but no second reading in this sample,
    // sensor 2 gets no lines here.
    if (f.sensors == 2 && f.state.sample.second)
        now.push_back(
            {f.state.sample.second->temperature, f.state.frequency2, f.state.level2, f.state.sample.second->valid});
    // A value that is missing or not finite leaves out its line, while the head is still written.
    // So an invalid signal gives a gap in the graph and not a false 0.
    const auto each = [&](const char* name, const char* help, auto value, int decimals) {
        m.head(name, "gauge", help);
        for (std::size_t i = 0; i < now.size(); ++i)
            if (const std::optional<double> v = value(now[i]); v && std::isfinite(*v))
                m.line(name, SensorLabel(static_cast<int>(i) + 1), *v, decimals);
    };
    each(
        "kivo_temperature_celsius", "The calibrated reading, while the sensor's signal is valid.",
        [](const Now& n) { return n.valid ? n.temperature : std::nullopt; }, 2);
    each(
        "kivo_signal_valid", "1 while the sensor's signal is valid, else 0.",
        [](const Now& n) { return std::optional<double>(n.valid ? 1 : 0); }, -1);
    each(
        "kivo_signal_frequency_hertz", "The signal's frequency, while it is valid.",
        [](const Now& n) { return n.valid ? n.frequency : std::nullopt; }, 1);
    each(
        "kivo_signal_level_percent", "The signal's swing in per cent of the input's range, while it is valid.",
        [](const Now& n) { return n.valid ? n.level : std::nullopt; }, 1);
}

void AlarmMetrics(const Metric& m, const WebFigures& f)
{
    // The order is that of alarmStarts and of the three flags below; the index k ties them
    // together.
    static constexpr const char* Kinds[] = {"cold", "heat", "quiet"};
    const auto labels = [](int sensor, int kind) { return SensorLabel(sensor) + ",kind=\"" + Kinds[kind] + "\""; };
    m.head("kivo_alarms_total", "counter", "Alarms started since Kivo started, by sensor and kind.");
    // Counters still at 0 are written too, so each series exists before its first alarm.
    for (int s = 0; s < f.sensors; ++s)
        for (int k = 0; k < 3; ++k)
            m.line("kivo_alarms_total", labels(s + 1, k), static_cast<double>(f.alarmStarts[s][k]));
    m.head("kivo_alarm_active", "gauge", "1 while the alarm is on.");
    std::array<bool, 3> first{f.alarms.cold, f.alarms.heat, f.alarms.quiet};
    for (int s = 0; s < f.sensors; ++s) {
        // With no flags for the second sensor, its three alarms read as off. The reference keeps
        // the temporary alive until the end of the loop's turn.
        const std::array<bool, 3>& on = s == 0 ? first : f.alarms.second.value_or(std::array<bool, 3>{});
        for (int k = 0; k < 3; ++k)
            m.line("kivo_alarm_active", labels(s + 1, k), on[k] ? 1 : 0);
    }
}

void CountMetrics(const Metric& m, const WebFigures& f)
{
    const auto one = [&](const char* name, const char* type, const char* help, std::int64_t value) {
        m.head(name, type, help);
        m.line(name, {}, static_cast<double>(value));
    };
    one("kivo_samples_taken_total", "counter", "Recorder samples taken since Kivo started.", f.samplesTaken);
    // What was taken, less what still waits in memory and what was lost: 100 taken, 5 held and 2
    // lost give 93.
    one("kivo_samples_logged_total", "counter", "Recorder samples on the disk (or the recorder's log).",
        f.samplesTaken - f.samplesHeld - f.samplesLost);
    one("kivo_samples_held", "gauge", "Samples held in memory while the disk has no room.", f.samplesHeld);
    one("kivo_input_lost_total", "counter", "Times the sound input went away.", f.inputLost);
    // Without a broker these lines are absent and not 0; the same holds for InfluxDB below.
    if (f.broker) {
        static constexpr const char* Events[] = {"refused", "unreachable", "lost", "back"};
        m.head("kivo_broker_events_total", "counter", "The MQTT broker's connection news, by kind.");
        for (int i = 0; i < 4; ++i)
            m.line("kivo_broker_events_total", std::string("event=\"") + Events[i] + "\"",
                   static_cast<double>(f.brokerEvents[i]));
    }
    if (f.influx) {
        one("kivo_influx_written_total", "counter", "Samples InfluxDB took.", f.influxWritten);
        one("kivo_influx_backlog", "gauge", "Samples waiting for InfluxDB.", f.influxBacklog);
        one("kivo_influx_dropped_total", "counter", "Samples let go past the backlog's bound.", f.influxDropped);
    }
}
} // namespace

std::string MetricsText(const WebFigures& f)
{
    std::string out;
    const Metric m{out};
    m.head("kivo_build_info", "gauge", "The build of Kivo serving these figures.");
    out += "kivo_build_info{version=\"" + f.version + "\"} 1\n";
    SensorMetrics(m, f);
    AlarmMetrics(m, f);
    CountMetrics(m, f);
    return out;
}

// With no `sinceMs` the whole view is written. A history with nothing to give still yields the
// header line.
std::string LogCsv(const SampleHistory::View& history, int sensors, std::optional<std::int64_t> sinceMs)
{
    std::string out(TimedLogHeaderFor(sensors));
    out += '\n';
    for (const auto& chunk : history.chunks) {
        // A chunk whose last sample is before the time asked for is passed over unread, so a
        // recent `sinceMs` costs little on a long history. This counts on the times rising within
        // a chunk.
        if (sinceMs && !chunk->empty() && chunk->back().utcMs < *sinceMs)
            continue;
        for (const KeptSample& k : *chunk)
            if (!sinceMs || k.utcMs >= *sinceMs) {
                out += TimedLogLine(k.sample());
                out += '\n';
            }
    }
    return out;
}

// Tries a plain number first, then a date; nullopt means neither could be read.
std::optional<std::int64_t> ParseSince(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    double seconds = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The number must use up the whole text: "2026-01-02" stops at the first dash and goes on to
    // the date below, while "1767400000.5" gives 1767400000500. "inf" and "nan" also parse as
    // numbers, hence the finite check, and the bound keeps the product with 1000 inside 64 bits.
    if (r.ec == std::errc() && r.ptr == text.data() + text.size())
        return std::isfinite(seconds) && std::abs(seconds) < 1e13 ? std::optional(std::llround(seconds * 1000))
                                                                  : std::nullopt;
    // In "2026-01-02T03:04:05 01:00" the sixth character from the end is the lost '+'. The length
    // test guards shorter forms: in "2026-01-02 03:04" that same place holds the space between
    // date and time.
    QString iso = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // A '+' a query did not escape reads as a space.
    if (iso.size() > 19 && iso.at(iso.size() - 6) == ' ')
        iso[iso.size() - 6] = '+';
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    // Qt takes a time without an offset as local. Setting the spec keeps the clock's figures and
    // only changes the zone they are read in, where a conversion would shift them.
    if (t.timeSpec() == Qt::LocalTime)
        t.setTimeSpec(Qt::UTC);
    return t.toMSecsSinceEpoch();
}

// A host that is not a numeric address gives a null QHostAddress, which does not count as
// loopback.
bool ListenAddress::loopback() const
{
    return host.empty() || QHostAddress(QString::fromStdString(host)).isLoopback();
}

Result<ListenAddress> ParseListenAddress(const std::string& text)
{
    const Failure bad{Fault::Invalid,
                      "--http needs a port, or an address and a port such as 0.0.0.0:8080 or [::]:8080, "
                      "not '" +
                          ShownText(text) + "'"};
    ListenAddress a;
    std::string port = text;
    // The last colon parts the port from the address, since IPv6 has colons of its own:
    // "[::]:8080" gives "[::]" and "8080", and the brackets then come off. Text such as ":8080",
    // with nothing before the colon, is refused.
    if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        a.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']')
            a.host = a.host.substr(1, a.host.size() - 2);
        if (a.host.empty() || QHostAddress(QString::fromStdString(a.host)).isNull())
            return bad;
    }
    // The end pointer catches trailing text such as "80a", and the error code a number too large
    // for an int. A minus sign does parse, so the range is checked as well.
    const auto r = std::from_chars(port.data(), port.data() + port.size(), a.port);
    if (port.empty() || r.ec != std::errc() || r.ptr != port.data() + port.size() || a.port < 0 || a.port > 65535)
        return bad;
    return a;
}

std::string InfluxAddress::writeUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QString::fromStdString(host));
    url.setPort(port);
    url.setPath(QStringLiteral("/write"));
    // The name is encoded on its own first, so "a&b" becomes "a%26b" and does not end the
    // parameter. The precision must match the milliseconds LineProtocol writes.
    url.setQuery(QStringLiteral("db=") + QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(database))) +
                 QStringLiteral("&precision=ms"));
    return url.toString(QUrl::FullyEncoded).toStdString();
}

Result<InfluxAddress> ParseInfluxUrl(const std::string& text)
{
    const Failure bad{Fault::Invalid, "--influx needs an InfluxDB database's address, such as "
                                      "http://localhost:8086/kivo, not '" +
                                          ShownText(text) + "'"};
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // What writeUrl() would not carry over (a query, a fragment, a user and password) is refused
    // here and not silently dropped.
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty() || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty())
        return bad;
    InfluxAddress a;
    a.host = url.host().toStdString();
    a.port = url.port(8086);
    // The path comes decoded, so "my%20db" is kept as "my db" and writeUrl() encodes it again. One
    // slash is taken off the front; another, as in "/kivo/", is refused.
    QString db = url.path();
    if (db.startsWith('/'))
        db.remove(0, 1);
    if (db.isEmpty() || db.contains('/'))
        return Failure{Fault::Invalid, "--influx needs the database after the address, such as "
                                       "http://localhost:8086/kivo"};
    a.database = db.toStdString();
    return a;
}

namespace {
// A tag's value in line protocol: commas, spaces and equals signs escaped.
std::string TagValue(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == ',' || c == ' ' || c == '=' || c == '\\')
            out += '\\';
        out += c;
    }
    // Line protocol has no empty tag values, so an empty host still needs a word.
    return out.empty() ? std::string("unknown") : out;
}
} // namespace

std::string LineProtocol(const TimedSample& sample, const std::string& host)
{
    std::string out;
    const std::string when = std::to_string(sample.utcMs);
    // `valid` and `sample` are written for each sensor, so a line has fields even without a
    // temperature, as the protocol requires. The "i" marks integers. A sample gives
    // "kivo,host=pi,sensor=1 temperature=21.48,valid=1i,sample=7i 1767400000000".
    const auto one = [&](int sensor, const std::optional<double>& t, bool valid) {
        out += "kivo,host=" + TagValue(host) + ",sensor=" + std::to_string(sensor) + ' ';
        if (t && std::isfinite(*t))
            out += "temperature=" + FixedText(*t, 2) + ',';
        out += std::string("valid=") + (valid ? "1i" : "0i") + ",sample=" + std::to_string(sample.number) + "i " +
               when + '\n';
    };
    one(1, sample.temperature, sample.valid);
    if (sample.second)
        one(2, sample.second->temperature, sample.second->valid);
    return out;
}

// Gathers every difference in `diff` and has no early way out, so the place of the first wrong
// character does not change the work done.
bool SameSecret(std::string_view a, std::string_view b)
{
    // The lengths count as a difference of their own: the shorter text is read as if filled up
    // with zeros, and would otherwise equal one that really ends in zero bytes.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>((i < a.size() ? a[i] : 0) ^ (i < b.size() ? b[i] : 0));
    return diff == 0;
}

} // namespace kivo
