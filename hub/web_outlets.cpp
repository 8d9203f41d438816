// SPDX-License-Identifier: GPL-3.0-or-later
#include "hub/web_outlets.h"

#include <QSysInfo>

namespace kivo {

// Only looks at the options: nothing is opened or read, and the token file's content is checked
// later, in start(). With no option set it succeeds.
Result<> CheckWebOptions(const WebOptions& o)
{
    if (!o.tokenFile.empty() && o.http.empty())
        return Failure{Fault::Invalid, "--http-token-file goes with --http"};
    if (!o.http.empty()) {
        const Result<ListenAddress> a = ParseListenAddress(o.http);
        if (!a)
            return a.failure();
        // A loopback address may go without a token, since only this computer reaches it; for
        // other addresses the token is required.
        if (!a->loopback() && o.tokenFile.empty())
            return Failure{Fault::Invalid, "--http " + o.http +
                                               " can be reached from other computers: give it --http-token-file "
                                               "FILE, a token every request must bring"};
    }
    if (!o.influx.empty())
        if (const Result<InfluxAddress> a = ParseInfluxUrl(o.influx); !a)
            return a.failure();
    return {};
}

WebOutlets::WebOutlets(WebOptions options, const Clock& clock, int sensors,
                       std::function<void(const std::string&)> told)
    : options_(std::move(options)), clock_(clock), sensors_(sensors), told_(std::move(told))
{}

// The listener first: it reads the board the feed writes.
WebOutlets::~WebOutlets()
{
    server_.reset();
    influx_.reset();
    feed_.reset();
}

Result<std::string> WebOutlets::start()
{
    // Must come first: the two addresses are parsed again below and dereferenced without a test,
    // which holds only because this check has already parsed them.
    if (auto checked = CheckWebOptions(options_); !checked)
        return checked.failure();
    std::string said;
    if (!options_.influx.empty()) {
        influx_ = std::make_unique<InfluxWriter>(*ParseInfluxUrl(options_.influx),
                                                 QSysInfo::machineHostName().toStdString(), told_);
        influx_->start();
        said = "writing each sample to InfluxDB at " + influx_->where() + ".";
    }
    // Without a listener no board and no feed are made, so feed() stays null and callers have to
    // test it.
    if (options_.http.empty())
        return said;
    // Stays empty when no file is named, and AnswerRequest then asks for no token.
    std::string token;
    if (!options_.tokenFile.empty()) {
        const Result<WebToken> read = ReadWebToken(options_.tokenFile);
        if (!read)
            return read.failure();
        token = read->token;
        if (read->readableByOthers)
            told_("warning: '" + options_.tokenFile +
                  "' can be read by other users of this computer; make it yours alone (chmod 600).");
    }
    board_ = std::make_shared<WebBoard>();
    feed_ = std::make_unique<WebFeed>(clock_, sensors_, board_);
    // The callback keeps a bare pointer to the writer, so the feed must not update once influx_ is
    // reset. It also turns the writer's counts into the feed's own type, so that WebFeed need not
    // know the writer.
    if (InfluxWriter* w = influx_.get())
        feed_->setInflux([w] {
            const InfluxWriter::Counts c = w->counts();
            return WebFeed::InfluxCounts{c.written, c.backlog, c.dropped};
        });
    // The server gets the same board as the feed: it is the only thing the two share.
    server_ = std::make_unique<WebServer>(board_);
    const Result<std::string> at = server_->start(*ParseListenAddress(options_.http), token);
    if (!at)
        return at.failure();
    return (said.empty() ? "" : said + " ") + "the page is at " + *at + ", the figures at " + *at + "metrics" +
           (token.empty() ? "" : " (with the token)") + ".";
}

} // namespace kivo
