#pragma once

#include "common/Unprivileged.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <signal.h>

// A PostgreSQL server of the test's own: a cluster made by initdb in a temporary folder,
// listening only on a Unix socket in its data folder, run as the user nobody when the test runs
// as root (the server refuses root). Start, Kill (as a crash or a pulled cable would) and Start
// again keep the data. Trust authentication: the socket is the cluster's only door and its
// folder is private to the server's user.
class PostgresServer
{
public:
    PostgresServer()
    {
        const QString initdb = Tool(QStringLiteral("initdb"));
        if (initdb.isEmpty() || Tool(QStringLiteral("postgres")).isEmpty() || !dir_.isValid()) {
            problem_ = QStringLiteral("PostgreSQL's initdb and postgres are not installed");
            return;
        }
        asRoot_ = IsRoot();
        if (asRoot_ && !OpenForWriting(dir_.path())) {
            problem_ = QStringLiteral("the cluster's folder cannot be opened to nobody");
            return;
        }
        QString output;
        if (!Run(initdb,
                { QStringLiteral("-D"), DataDir(), QStringLiteral("-U"), User(),
                    QStringLiteral("--auth=trust"), QStringLiteral("--no-sync"),
                    QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C") },
                &output)) {
            problem_ = QStringLiteral("initdb failed: ") + output;
            return;
        }
        Start();
    }

    ~PostgresServer() { Stop(); }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Why the server is not there; empty once it runs.
    const QString& Problem() const { return problem_; }
    bool Running() const { return server_.state() == QProcess::Running; }

    // The libpq connection string of the server's database.
    QString ConnectionString() const
    {
        return QStringLiteral("host=%1 port=%2 dbname=postgres user=%3")
            .arg(DataDir())
            .arg(kPort)
            .arg(User());
    }

    static QString User() { return QStringLiteral("lange"); }

    // Starts the server and waits until it takes connections (up to 30 s).
    bool Start()
    {
        if (Running())
            return true;
        QStringList args = { QStringLiteral("-D"), DataDir(), QStringLiteral("-k"), DataDir(),
            QStringLiteral("-p"), QString::number(kPort), QStringLiteral("-c"),
            QStringLiteral("listen_addresses="), QStringLiteral("-c"),
            QStringLiteral("fsync=off") };
        const QStringList prefix = asRoot_ ? AsNobody() : QStringList();
        const QString postgres = Tool(QStringLiteral("postgres"));
        server_.setProcessChannelMode(QProcess::MergedChannels);
        if (prefix.isEmpty())
            server_.start(postgres, args);
        else
            server_.start(prefix.front(), prefix.mid(1) + QStringList { postgres } + args);
        if (!server_.waitForStarted(10000)) {
            problem_ = QStringLiteral("postgres did not start");
            return false;
        }
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            if (CanConnect()) {
                problem_.clear();
                return true;
            }
            if (server_.state() != QProcess::Running)
                break;
            QThread::msleep(50);
        }
        problem_ = QStringLiteral("postgres did not take connections: ")
            + QString::fromLocal8Bit(server_.readAll());
        return false;
    }

    // Ends the server at once, as a crash would: no shutdown, connections simply drop.
    void Kill()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.kill();
        server_.waitForFinished(10000);
        // the postmaster's children notice their parent gone and exit; the socket's lock file
        // stays, and the next start clears it as after a crash
        QThread::msleep(200);
    }

    // Freezes the server and every process of it (SIGSTOP), as a server that hangs mid-statement:
    // its connections stay open and nothing answers; Resume lets it go on.
    void Pause() { Signal(SIGSTOP); }
    void Resume() { Signal(SIGCONT); }

    void Stop()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.terminate();
        if (!server_.waitForFinished(15000))
            Kill();
    }

private:
    static constexpr int kPort = 5432;

    // The postmaster and its children (the backends serving each connection).
    void Signal(int signal) const
    {
        const qint64 postmaster = server_.processId();
        if (postmaster <= 0)
            return;
        ::kill(pid_t(postmaster), signal);
        const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& pid : processes) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // pid (name) state ppid …; the name may hold spaces, so read after its ')'
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toLongLong() == postmaster)
                ::kill(pid_t(pid.toLongLong()), signal);
        }
    }

    static bool IsRoot()
    {
        QProcess id;
        id.start(QStringLiteral("id"), { QStringLiteral("-u") });
        id.waitForFinished(5000);
        return id.readAllStandardOutput().trimmed() == "0";
    }

    static QString Tool(const QString& name)
    {
        QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
        // Debian keeps the server's programs out of PATH, under its major version
        const QDir versions(QStringLiteral("/usr/lib/postgresql"));
        const QStringList entries
            = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
        for (const QString& version : entries) {
            found = versions.filePath(version + QStringLiteral("/bin/") + name);
            if (QFileInfo(found).isExecutable())
                return found;
        }
        return {};
    }

    QString DataDir() const { return dir_.filePath(QStringLiteral("cluster")); }

    bool Run(const QString& program, const QStringList& args, QString* output) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList prefix = asRoot_ ? AsNobody() : QStringList();
        if (prefix.isEmpty())
            process.start(program, args);
        else
            process.start(prefix.front(), prefix.mid(1) + QStringList { program } + args);
        process.waitForFinished(120000);
        *output = QString::fromLocal8Bit(process.readAll());
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    bool CanConnect() const
    {
        const QString name = QUuid::createUuid().toString();
        bool open = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setConnectOptions(ConnectionString());
            open = db.open();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return open;
    }

    QTemporaryDir dir_;
    QProcess server_;
    bool asRoot_ = false;
    QString problem_;
};
