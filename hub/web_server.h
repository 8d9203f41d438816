// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The web listener: the page with the reading and its history, /metrics for
// Prometheus, /api/state and /api/log. Qt's HTTP server reads the requests,
// on a thread of its own, so no request, however many or however bad, holds
// up a block or a sample: the recording's thread only copies figures onto
// the board. With a token every path wants "Authorization: Bearer TOKEN".
#include "hub/web_feed.h"
#include "hub/web_texts.h"
#include "platform/result.h"

#include <QByteArray>
#include <QThread>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

struct WebRequest {
    QByteArray method = "GET";
    QByteArray path = "/";
    QByteArray since;         // ?since=, as given
    bool hasSince = false;    // whether there was one
    QByteArray authorization; // the header, as given
};

struct WebReply {
    int status = 200;
    QByteArray type = "text/plain; charset=utf-8";
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
};

// What a request gets; `token` empty: no token wanted.
WebReply AnswerRequest(const WebRequest& request, WebBoard& board, const std::string& token);

class WebServer {
public:
    explicit WebServer(std::shared_ptr<WebBoard> board);
    ~WebServer(); // the listener closed and its thread ended
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens at `address`; gives the page's address to say, such as
    // "http://127.0.0.1:8080/", or refuses with a sentence. A bare port
    // listens on IPv4's and IPv6's loopback.
    Result<std::string> start(const ListenAddress& address, std::string token);

private:
    class Server;
    std::shared_ptr<WebBoard> board_;
    QThread thread_;
    Server* server_ = nullptr; // lives on thread_
};

// The token from --http-token-file: its first line, at least 16 characters;
// `readableByOthers` set when others can read the file.
struct WebToken {
    std::string token;
    bool readableByOthers = false;
};
Result<WebToken> ReadWebToken(const std::string& file);

} // namespace kivo
