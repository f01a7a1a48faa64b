#include "TestServer.h"

#include <httplib.h>

#include <QFile>

TestServer::TestServer() : m_server(std::make_unique<httplib::Server>()) {}

// QFile::encodeName turns the paths into the file-system encoding the C API expects; m_tls only
// changes the scheme that BaseUrl reports.
TestServer::TestServer(const QString& certFile, const QString& keyFile)
    : m_server(std::make_unique<httplib::SSLServer>(QFile::encodeName(certFile).constData(),
                                                    QFile::encodeName(keyFile).constData())),
      m_tls(true)
{
}

TestServer::~TestServer()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void TestServer::Start()
{
    // Recorded before the handler runs, so a test that saw the answer also
    // sees the request in the log.
    m_server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        // The query is rebuilt from the parsed pairs rather than taken raw, so a request to /x?a=1
        // is logged as "GET /x?a=1".
        QString line = QString::fromStdString(req.method + " " + req.path);
        if (!req.params.empty()) {
            QStringList query;
            for (const auto& [key, value] : req.params)
                query.append(QString::fromStdString(key + "=" + value));
            line += QLatin1Char('?') + query.join(QLatin1Char('&'));
        }
        std::lock_guard lock(m_mutex);
        m_requests.append(line);
        // Unhandled lets routing go on to the registered route, so logging never answers a request
        // itself.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Binding before the thread starts means m_port is known when Start returns, so BaseUrl works
    // at once.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

QString TestServer::BaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2/")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

QStringList TestServer::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int TestServer::CountRequests(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const QString& line : m_requests) {
        // "GET /file?a=1" gives "/file?a=1" after the first space and "/file" before the '?', so
        // the query never affects the count.
        const QString p = line.section(QLatin1Char(' '), 1).section(QLatin1Char('?'), 0, 0);
        if (p == path)
            ++n;
    }
    return n;
}
