// SPDX-License-Identifier: GPL-3.0-or-later
#include "hub/web_server.h"

#include "platform/secret_file.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

namespace kivo {

namespace {

// The page with the chart library and its style put in: one document, so a
// token-guarded page needs nothing it cannot fetch with the token.
const QByteArray& Page()
{
    // Built once, at the first call, and kept: later requests share the same bytes. A resource
    // that cannot be opened counts as empty text.
    static const QByteArray page = [] {
        const auto read = [](const char* name) {
            QFile f(QString::fromLatin1(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QByteArray html = read(":/web/index.html");
        html.replace("/*dygraph.min.css*/", read(":/web/dygraph.min.css"));
        html.replace("/*dygraph.min.js*/", read(":/web/dygraph.min.js"));
        return html;
    }();
    return page;
}

WebReply Text(int status, const std::string& sentence)
{
    WebReply r;
    r.status = status;
    r.body = QByteArray::fromStdString(sentence + "\n");
    return r;
}

// The board's figures, copied under its lock.
WebFigures FiguresOf(WebBoard& board)
{
    // The copy is made before the lock is let go, so the texts are built from it while the feed is
    // free to write.
    const std::lock_guard lock(board.mutex);
    return board.figures;
}

// Answers the paths that carry data. Whatever is not one of the first two is taken for /api/log,
// so AnswerRequest must have turned unknown paths away; a new path needs its place in both.
WebReply Figures(const QByteArray& path, const WebRequest& request, WebBoard& board)
{
    WebReply r;
    if (path == "/metrics") {
        r.type = "text/plain; version=0.0.4; charset=utf-8";
        r.body = QByteArray::fromStdString(MetricsText(FiguresOf(board)));
        return r;
    }
    if (path == "/api/state") {
        // One copy serves both arguments, so the reading and the alarm's words come from the same
        // update.
        const WebFigures f = FiguresOf(board);
        r.type = "application/json";
        r.body = QByteArray::fromStdString(MqttPublisher::StateJson(f.state, f.alarms.words));
        return r;
    }
    // /api/log
    std::optional<std::int64_t> since;
    // Without since= the optional stays empty and no start time is asked for; a time that cannot
    // be read is an error, not the same as none.
    if (request.hasSince) {
        since = ParseSince(request.since.toStdString());
        if (!since)
            return Text(400, "since= needs a time: Unix seconds, or ISO 8601 as the log writes it "
                             "(2027-01-03T08:00:00.000+01:00)");
    }
    SampleHistory::View view;
    int sensors = 1;
    {
        // The view and the number of sensors are taken under one lock; the CSV, which can be long,
        // is written after it is let go.
        const std::lock_guard lock(board.mutex);
        view = board.history.view();
        sensors = board.figures.sensors;
    }
    r.type = "text/csv; charset=utf-8";
    r.body = QByteArray::fromStdString(LogCsv(view, sensors, since));
    // Tells the reader that the log's beginning is not complete; with nothing dropped the header
    // is left out.
    if (view.dropped > 0)
        r.headers.emplace_back("X-Kivo-Samples-Let-Go", QByteArray::number(static_cast<qulonglong>(view.dropped)));
    return r;
}

} // namespace

// Plain data in and out, without a socket. The order matters: the token comes before the path, so
// a caller without it gets 401 for known and unknown paths alike, then 404, then 405, and only
// then is the board read.
WebReply AnswerRequest(const WebRequest& request, WebBoard& board, const std::string& token)
{
    const QByteArray& path = request.path;
    const bool page = path == "/" || path == "/index.html";
    const bool known = page || path == "/metrics" || path == "/api/state" || path == "/api/log";
    if (!token.empty()) {
        const QByteArray bearer = "Bearer ";
        const QByteArray& given = request.authorization;
        // The prefix is tested first, as the view starts after its 7 bytes: of the 10 bytes in
        // "Bearer abc" the last 3 are compared. A shorter header never reaches the subtraction.
        const bool ok = given.startsWith(bearer) &&
                        SameSecret(std::string_view(given.constData() + bearer.size(),
                                                    static_cast<std::size_t>(given.size() - bearer.size())),
                                   token);
        if (!ok) {
            // The page itself holds nothing measured: it asks for the token.
            WebReply r = page ? WebReply{401, "text/html; charset=utf-8", Page(), {}}
                              : Text(401, "this Kivo wants its token: Authorization: Bearer TOKEN");
            r.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"kivo\"");
            return r;
        }
    }
    if (!known)
        return Text(404, "no such page here: / is the page, /metrics the figures, /api/state and /api/log the data");
    // HEAD passes as GET does and gets the same reply; handleRequest leaves the body out.
    if (request.method != "GET" && request.method != "HEAD") {
        WebReply r = Text(405, "only GET is answered here");
        r.headers.emplace_back("Allow", "GET, HEAD");
        return r;
    }
    if (page)
        return WebReply{200, "text/html; charset=utf-8", Page(), {}};
    return Figures(path, request, board);
}

// A listening socket whose connections are bounded: one that says nothing
// for IdleMs is closed, and past MaxConnections the one quiet longest makes
// room for the new one. Browsers keep connections open; a client that never
// closes its own would otherwise use up the program's descriptors for good.
class BoundedListener : public QTcpServer {
public:
    static constexpr int MaxConnections = 64;
    static constexpr int IdleMs = 15000;
    static constexpr qint64 MaxRequestBytes = 64 * 1024;
    using QTcpServer::QTcpServer;
    ~BoundedListener() override
    {
        // The members go before QObject's destructor deletes the child sockets. A socket that
        // closed then would call the disconnected handler below, which erases from a lastActive_
        // that no longer exists.
        for (QObject* socket : children()) // they go after this: nothing of theirs reaches it
            socket->disconnect(this);
    }
    BoundedListener(const BoundedListener&) = delete;
    BoundedListener& operator=(const BoundedListener&) = delete;

private:
    // Replaces QTcpServer's own way of making the socket, so this must hand it on with
    // addPendingConnection itself. The signals are connected before that, which puts the handlers
    // here ahead of the server's: Qt calls them in the order they were connected.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        // Nothing is registered or connected yet, so a socket that fails here can be deleted
        // directly.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        if (lastActive_.size() >= MaxConnections) {
            const auto quietest = std::min_element(lastActive_.begin(), lastActive_.end(),
                                                   [](const auto& a, const auto& b) { return a.second < b.second; });
            // The pointer is copied and the entry erased before abort(), because abort() can emit
            // disconnected at once, and that handler changes lastActive_ too; quietest is not
            // valid after the erase. With 64 entries the one with the smallest time goes, and the
            // new socket makes 64 again.
            QTcpSocket* evicted = quietest->first;
            lastActive_.erase(quietest);
            evicted->abort();
        }
        lastActive_.emplace_back(socket, clock_.elapsed());
        // A child of the socket, so it goes with it; as the context of the connections below it
        // also ends them.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(IdleMs);
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        // Called for bytes in either direction, so a long reply to a slow client stays open as
        // long as some of it moves within each 15 seconds.
        const auto active = [this, socket, idle] {
            idle->start();
            for (auto& [s, at] : lastActive_)
                if (s == socket)
                    at = clock_.elapsed();
        };
        connect(socket, &QTcpSocket::readyRead, idle, active);
        connect(socket, &QTcpSocket::bytesWritten, idle, active);
        // A request is a few hundred bytes: one that runs past MaxRequestBytes
        // unanswered (a body of gigabytes, a header without end) is closed
        // before the server buffers it. Counted before the server reads.
        auto unanswered = std::make_shared<qint64>(0);
        // Adds up what waits at each signal: with 40000 and then 30000 bytes the sum is 70000,
        // above 65536. The abort is queued because the server's own readyRead handler still
        // follows on this socket, and closing it in the middle of the signal would pull it away
        // from under that handler.
        connect(socket, &QTcpSocket::readyRead, idle, [socket, unanswered] {
            *unanswered += socket->bytesAvailable();
            if (*unanswered > MaxRequestBytes)
                QMetaObject::invokeMethod(socket, &QTcpSocket::abort, Qt::QueuedConnection);
        });
        // Bytes of a reply start the count again, so a connection kept open for many requests is
        // not closed for their sum.
        connect(socket, &QTcpSocket::bytesWritten, idle, [unanswered] { *unanswered = 0; });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { std::erase_if(lastActive_, [socket](const auto& e) { return e.first == socket; }); });
        // Closed by the client or by the timer: let go.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Started on arrival too, so a client that connects and never sends a byte is closed as
        // well.
        idle->start();
        addPendingConnection(socket);
    }

    // Started with the listener, as elapsed() means nothing before start(). Its times are only
    // compared with each other, and a change of the computer's clock does not move them.
    QElapsedTimer clock_ = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Each open socket with the time it was last active. The pointers own nothing: the sockets are
    // the listener's children, and an entry goes when its socket disconnects or is evicted.
    std::vector<std::pair<QTcpSocket*, qint64>> lastActive_;
};

// Joins Qt's HTTP parsing to AnswerRequest: the listeners bring connections, handleRequest turns
// each parsed request into a WebRequest and writes the WebReply back. open() runs before the
// object moves to its thread, so token_ is set by the time requests read it.
class WebServer::Server : public QAbstractHttpServer {
public:
    Server(std::shared_ptr<WebBoard> board) : board_(std::move(board)) {}

    Result<std::string> open(const ListenAddress& address, const std::string& token)
    {
        token_ = token;
        const bool bare = address.host.empty();
        const QHostAddress where =
            bare ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QString::fromStdString(address.host));
        auto* first = new BoundedListener(this);
        if (!first->listen(where, static_cast<quint16>(address.port)))
            return Failure{Fault::Io, "cannot listen for the web page at " + Shown(where, address.port) + " (" +
                                          first->errorString().toStdString() + ")"};
        bind(first);
        // Asked of the socket, not taken from the address, so the second listener and the address
        // shown use the port really bound.
        const quint16 port = first->serverPort();
        if (bare) { // IPv6's loopback too, where there is one
            auto* second = new BoundedListener(this);
            // No IPv6 is no failure: the IPv4 listener already stands, and only the spare one is
            // deleted.
            if (second->listen(QHostAddress::LocalHostIPv6, port))
                bind(second);
            else
                delete second;
        }
        return "http://" + Shown(where, port) + "/";
    }

private:
    static std::string Shown(const QHostAddress& a, int port)
    {
        // An IPv6 address needs brackets in a URL, or its colons would run into the port's:
        // [::1]:8080.
        const QString host = a.protocol() == QAbstractSocket::IPv6Protocol ? '[' + a.toString() + ']' : a.toString();
        return host.toStdString() + ":" + std::to_string(port);
    }

    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        WebRequest r;
        static constexpr const char* Methods[] = {"GET",     "PUT",   "DELETE",  "POST", "HEAD",
                                                  "OPTIONS", "PATCH", "CONNECT", "TRACE"};
        r.method = "OTHER";
        // Qt's methods are single bits in the order of the table: 1 << 4 is HEAD. One that is not
        // listed stays OTHER and gets 405.
        for (int i = 0; i < 9; ++i)
            if (request.method() == QHttpServerRequest::Method(1 << i))
                r.method = Methods[i];
        r.path = request.url().path(QUrl::FullyEncoded).toUtf8();
        const QUrlQuery query = request.query();
        r.hasSince = query.hasQueryItem(QStringLiteral("since"));
        // Decoded, so that a time zone's plus sent as %2B reaches ParseSince as '+'.
        r.since = query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded).toUtf8();
        // Header names are compared without regard to case, as HTTP has them; if the header comes
        // twice, the last one counts.
        for (const auto& [name, value] : request.headers())
            if (name.compare("authorization", Qt::CaseInsensitive) == 0)
                r.authorization = value;
        const WebReply reply = AnswerRequest(r, *board_, token_);
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
        responder.writeHeader("Content-Type", reply.type);
        // The full body's length for HEAD as well: it tells what GET would send, though no body
        // follows.
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder.writeHeader("Cache-Control", "no-store");
        responder.writeHeader("X-Content-Type-Options", "nosniff");
        // Nothing from elsewhere: the page's script and style are its own.
        responder.writeHeader("Content-Security-Policy",
                              "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                              "connect-src 'self'; img-src data:");
        for (const auto& [name, value] : reply.headers)
            responder.writeHeader(name, value);
        if (r.method != "HEAD")
            responder.writeBody(reply.body);
        else
            responder.writeBody(QByteArray());
        return true;
    }

    // The base class demands it, but handleRequest always returns true, so no request is left over
    // for it.
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

    std::shared_ptr<WebBoard> board_;
    std::string token_;
};

WebServer::WebServer(std::shared_ptr<WebBoard> board) : board_(std::move(board))
{
    thread_.setObjectName(QStringLiteral("kivo-web"));
}

// The server is deleted on its own thread as that thread ends.
WebServer::~WebServer()
{
    // Ends the event loop and waits until the thread has finished, the server's deletion included.
    // If start() never ran or was refused, there is no running thread and both calls return at
    // once.
    thread_.quit();
    thread_.wait();
}

// The server listens before it goes to its thread, and nothing is handed to
// that thread afterwards: what it reads is the board, under the board's lock.
Result<std::string> WebServer::start(const ListenAddress& address, std::string token)
{
    // Owned here until it listens: a refusal returns with the server freed and the thread not
    // started.
    auto server = std::make_unique<Server>(board_);
    Result<std::string> opened = server->open(address, token);
    if (!opened)
        return opened;
    // From here the finished signal below owns the server. It has no parent, which moveToThread
    // demands, and its listeners, being its children, move along.
    server_ = server.release();
    server_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, server_, &QObject::deleteLater);
    thread_.start();
    return opened;
}

Result<WebToken> ReadWebToken(const std::string& file)
{
    const Result<SecretFile> read = ReadSecretFile(file, 4096);
    if (!read) {
        switch (read.failure().fault) {
        case Fault::NotPlain:
            return Failure{Fault::NotPlain, "'" + file + "' is not a plain file: the token goes in one"};
        case Fault::Unreadable:
            return Failure{Fault::Unreadable, "'" + file + "' is longer than 4 KB: it should hold a token"};
        default: return Failure{read.failure().fault, "cannot read the web token from '" + file + "': " + read.why()};
        }
    }
    WebToken t;
    t.readableByOthers = read->readableByOthers;
    // Only the first line counts; without a line break find gives npos and the whole text is
    // taken.
    t.token = read->text.substr(0, read->text.find('\n'));
    // A file with Windows line ends leaves a '\r' that no client would send; it goes before the
    // length is tested, so it does not count towards the 16.
    if (!t.token.empty() && t.token.back() == '\r')
        t.token.pop_back();
    // A short token is guessed; and a space would not survive the header.
    if (t.token.size() < 16 || t.token.find_first_of(" \t") != std::string::npos)
        return Failure{Fault::Invalid, "the web token in '" + file +
                                           "' should be one line of at least 16 characters without spaces, "
                                           "such as the output of: openssl rand -hex 16"};
    return t;
}

} // namespace kivo
