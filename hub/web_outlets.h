// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --http and --influx: what they make, started in one place for the window
// and kivo --record; the views bind it to their recorder and word its news.
#include "hub/influx_writer.h"
#include "hub/web_feed.h"
#include "hub/web_server.h"
#include "platform/clock.h"
#include "platform/result.h"

#include <functional>
#include <memory>
#include <string>

namespace kivo {

struct WebOptions {
    std::string http;      // --http [ADDR:]PORT; empty: no listener
    std::string tokenFile; // --http-token-file
    std::string influx;    // --influx http://HOST:PORT/DATABASE
};

// Checks what the command line can: the address, the database's address,
// and that a listener another computer can reach has a token.
Result<> CheckWebOptions(const WebOptions& options);

class WebOutlets {
public:
    // `told` hears each sentence (a warning, the database's news) on any thread.
    WebOutlets(WebOptions options, const Clock& clock, int sensors, std::function<void(const std::string&)> told);
    ~WebOutlets();
    WebOutlets(const WebOutlets&) = delete;
    WebOutlets& operator=(const WebOutlets&) = delete;

    // Listens and starts the writer; gives what to say (where the page is),
    // or refuses with a sentence.
    Result<std::string> start();

    WebFeed* feed() const { return feed_.get(); }          // none without --http
    InfluxWriter* influx() const { return influx_.get(); } // none without --influx

private:
    WebOptions options_;
    const Clock& clock_;
    int sensors_;
    std::function<void(const std::string&)> told_;
    std::shared_ptr<WebBoard> board_;
    std::unique_ptr<WebFeed> feed_;
    std::unique_ptr<InfluxWriter> influx_;
    std::unique_ptr<WebServer> server_;
};

} // namespace kivo
