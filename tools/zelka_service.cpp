// zelka-service: a small reference of the maker's web service and download
// host, on 127.0.0.1 only. It serves, below its root folder DIR:
//   soft/tolv/config.txt          DIR/config.xml enciphered with the key;
//                                 "{{base}}" in it becomes this server's root
//   http.aspx?action=contact&user=CODE
//                                 the line of DIR/contact.txt that starts with
//                                 CODE: its other tab-separated fields joined by "|"
//   http.aspx?action=Opinion      DIR/opinion.html, or a small built-in page
//   soft/..., download/...        the files under DIR/soft and DIR/download
#include "service/BuildSettings.h"
#include "service/ServiceSettings.h"
#include "service/newdes.h"

#include <httplib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace
{

// The port and key start from build-time defaults, while root has none, so parse refuses to
// proceed until --root is given.
struct Settings {
    QString root;
    int port = ZELKA_SERVICE_PORT;
    QByteArray key = ConfigKey();
};

int usage()
{
    std::fprintf(stderr,
                 "usage: zelka-service --root DIR [--port N] [--key TEXT]\n"
                 "Serves on 127.0.0.1; port %d by default, 0 for any free port.\n",
                 ZELKA_SERVICE_PORT);
    return 2;
}

// Every option takes a value, so a trailing option without one or an unknown option fails. A
// repeated option overrides the earlier one; "--port 1 --port 2" ends with port 2.
bool parse(int argc, char** argv, Settings& settings)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (i + 1 >= argc)
            return false;
        const QString value = QString::fromLocal8Bit(argv[++i]);
        if (arg == QLatin1String("--root")) {
            settings.root = value;
        } else if (arg == QLatin1String("--port")) {
            bool ok = false;
            settings.port = value.toInt(&ok);
            // Port 0 is allowed and later means any free port.
            if (!ok || settings.port < 0 || settings.port > 65535)
                return false;
        } else if (arg == QLatin1String("--key")) {
            settings.key = value.toLocal8Bit();
        } else {
            return false;
        }
    }
    return !settings.root.isEmpty() && !settings.key.isEmpty();
}

// ok reports only whether the file opened, so callers can tell a missing file (ok false) from an
// empty one.
QByteArray readFile(const QString& path, bool* ok = nullptr)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? file.readAll() : QByteArray();
}

// The reply for a contact code, or empty when the code is unknown.
QByteArray contactReply(const QString& root, const std::string& code)
{
    const QString wanted = QString::fromStdString(code);
    // The file is read again on each request, so edits apply without a restart; a missing file
    // reads as empty and makes every code unknown.
    const QStringList lines =
        QString::fromUtf8(readFile(root + QStringLiteral("/contact.txt"))).split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Dropping the carriage return lets files with CRLF line ends match as well.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList fields = line.split(QLatin1Char('\t'));
        // The first matching line wins; "A7\tred\t42" answers user=A7 with "red|42", while a line
        // holding only the code gives an empty reply, which the caller answers with 404.
        if (fields.takeFirst() == wanted)
            return fields.join(QLatin1Char('|')).toUtf8();
    }
    return {};
}

// Served only when DIR/opinion.html cannot be opened.
const char* kOpinionPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>优化建议</title></head>\n"
    "<body><h1>优化建议</h1><p>欢迎提出您的宝贵意见。</p></body></html>\n";

void route(httplib::Server& server, const Settings& settings, const QString& base)
{
    const QString root = settings.root;
    server.Get("/soft/tolv/config.txt",
               [root, base, key = settings.key](const httplib::Request&, httplib::Response& res) {
                   bool ok = false;
                   // config.xml is read on each request, and a missing file gives 404.
                   QByteArray xml = readFile(root + QStringLiteral("/config.xml"), &ok);
                   if (!ok) {
                       res.status = 404;
                       return;
                   }
                   // The substitution happens before enciphering, so links in the body name this
                   // server's actual port, including one picked with --port 0.
                   xml.replace("{{base}}", base.toUtf8());
                   res.set_content(DesEncryptStream(xml, key).toStdString(), "application/octet-stream");
               });
    server.Get("/http.aspx", [root](const httplib::Request& req, httplib::Response& res) {
        const std::string action = req.get_param_value("action");
        if (action == "contact") {
            const QByteArray reply = contactReply(root, req.get_param_value("user"));
            if (reply.isEmpty()) {
                res.status = 404;
                return;
            }
            res.set_content(reply.toStdString(), "text/plain; charset=utf-8");
        } else if (action == "Opinion") {
            bool ok = false;
            const QByteArray page = readFile(root + QStringLiteral("/opinion.html"), &ok);
            res.set_content(ok ? page.toStdString() : std::string(kOpinionPage), "text/html; charset=utf-8");
        } else {
            res.status = 404;
        }
    });
    // A mount point is added only for a folder that exists under the root.
    for (const char* folder : {"soft", "download"}) {
        const QString dir = root + QLatin1Char('/') + QLatin1String(folder);
        if (QFileInfo(dir).isDir())
            server.set_mount_point(std::string("/") + folder + "/", QFile::encodeName(dir).toStdString());
    }
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::printf("%s %s %d\n", req.method.c_str(), req.target.c_str(), res.status);
    });
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (!parse(argc, argv, settings))
        return usage();
    if (!QFileInfo(settings.root).isDir()) {
        std::fprintf(stderr, "zelka-service: %s is not a folder\n", settings.root.toLocal8Bit().constData());
        return 1;
    }
    // Made absolute once, so the mount points and the printed root do not depend on later
    // working-folder changes.
    settings.root = QDir(settings.root).absolutePath();
    // Line buffering makes each log line appear promptly even when stdout is a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // SIGINT and SIGTERM are taken by one thread, which stops the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any thread starts, so every thread created later inherits the mask and the
    // signals stay pending until sigwait takes them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    // Without the library's SO_REUSEPORT: a second service on a taken port
    // must fail rather than share the port with the first.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        // SO_REUSEADDR still lets a restarted service bind a port left in TIME_WAIT.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // bind_to_any_port returns the chosen port or a negative value, and a failed bind_to_port maps
    // to -1, so one check covers both cases.
    const int port = settings.port == 0
                         ? server.bind_to_any_port("127.0.0.1")
                         : (server.bind_to_port("127.0.0.1", settings.port) ? settings.port : -1);
    if (port <= 0) {
        std::fprintf(stderr, "zelka-service: cannot listen on 127.0.0.1:%d\n", settings.port);
        return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    // Routes are added only after binding, because base needs the port that bind actually gave.
    route(server, settings, base);

    std::thread stopper([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    std::printf("zelka-service listening on %s serving %s\n", base.toUtf8().constData(),
                settings.root.toLocal8Bit().constData());
    const bool ok = server.listen_after_bind();
    // Wake the signal thread if the server ended on its own.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    // Exit code 1 reports that listening ended in failure.
    return ok ? 0 : 1;
}
