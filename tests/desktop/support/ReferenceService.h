#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The reference web service and download host (tools/zelka-service) as a
// second process on 127.0.0.1 and a free port, serving a root folder of the
// test's own making.
class ReferenceService
{
public:
    ReferenceService();
    ~ReferenceService();

    // The folder it serves: contact.txt, download/... Fill it before or after Start().
    QString Root() const { return m_root.path(); }
    bool Start();
    // "http://127.0.0.1:PORT/"
    QString BaseUrl() const { return m_base; }
    // Requests answered so far, as the service logs them: "GET /target status".
    QStringList Requests();

private:
    QTemporaryDir m_root;
    QProcess m_process;
    QString m_base;
    QStringList m_log;
};
