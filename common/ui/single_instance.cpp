/*
 * Turns a program name and a key into one lock file and one local socket name, so that separate
 * processes compute the same pair and meet there. TryBecomeFirst decides by the lock alone and may
 * then listen; NotifyRunning needs no lock and talks only to the socket. The exchange is one line
 * each way: a request, then a short reply before RaiseRequested is emitted.
 */
#include "common/ui/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <unistd.h>

namespace common {

namespace {
constexpr char kRaiseMessage[] = "raise\n";
}

SingleInstance::SingleInstance(const std::filesystem::path& lockFolder, const QString& program, const QString& key,
                               QObject* parent)
    : QObject(parent) {
    // Sixteen hex digits, the first 8 bytes of the digest, keep both names short and free of the
    // slashes a folder path used as key would bring in.
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    serverName_ = QStringLiteral("%1-orvalis-%2-%3").arg(program).arg(::getuid()).arg(QString::fromLatin1(hash));
    lock_ = std::make_unique<QLockFile>(
        QString::fromStdString((lockFolder / (program.toStdString() + "-" + hash.toStdString() + ".lock")).string()));
    lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone
}

SingleInstance::~SingleInstance() {
    // The socket goes before the lock: once unlocked, another process may listen under the same
    // name, and a late close could remove its socket.
    if (server_) server_->close();
    if (lock_) lock_->unlock();
}

bool SingleInstance::TryBecomeFirst(bool answerRaise) {
    if (!lock_->tryLock(0)) return false;
    if (!answerRaise) return true;
    // We hold the lock: any socket left under the name is from a process that
    // ended without cleaning up.
    QLocalServer::removeServer(serverName_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (server_->listen(serverName_)) {
        connect(server_, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = server_->nextPendingConnection()) {
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                    const QByteArray line = socket->readAll();
                    if (line.startsWith("raise")) {
                        // Replied and flushed before the signal, so the waiting process gets its
                        // answer however long the slots take.
                        socket->write("ok\n");
                        socket->flush();
                        Q_EMIT RaiseRequested();
                    }
                });
            }
        });
    }
    // A failed listen still counts as first, since the lock is held; only raise requests then find
    // nobody.
    return true;
}

bool SingleInstance::NotifyRunning(int timeoutMs) {
    // The first instance may still be starting: try until the deadline.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(serverName_);
        if (socket.waitForConnected(200)) {
            socket.write(kRaiseMessage);
            socket.waitForBytesWritten(500);
            const bool answered = socket.waitForReadyRead(1000);
            socket.disconnectFromServer();
            return answered;
        }
        // A refused connection fails at once, so without this pause the loop would spin until the
        // deadline.
        QThread::msleep(100);
    }
    return false;
}

}  // namespace common
