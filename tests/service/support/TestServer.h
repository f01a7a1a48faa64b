#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <thread>

namespace httplib
{
class Server;
}

// A real HTTP (or HTTPS) server on 127.0.0.1 and a free port, for tests.
// Register the routes on Http(), then Start(); the destructor stops it.
class TestServer
{
public:
    TestServer();
    // HTTPS with the given certificate and key files.
    TestServer(const QString& certFile, const QString& keyFile);
    ~TestServer();

    httplib::Server& Http() { return *m_server; }
    void Start();

    int Port() const { return m_port; }
    // "http://127.0.0.1:PORT/" (or https).
    QString BaseUrl() const;
    // Every request seen so far, as "METHOD path?query", in arrival order.
    QStringList Requests() const;
    int CountRequests(const QString& path) const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    bool m_tls = false;
    int m_port = 0;
    mutable std::mutex m_mutex;
    QStringList m_requests;
};
