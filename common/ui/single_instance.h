// One running copy of a program per user and data folder. The first start
// holds a lock file; when it is to come forward at a later start, it also
// listens on a local socket. A later start finds the lock and either asks the
// running one over the socket to come forward or only learns that it runs.
#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>

class QLocalServer;
class QLockFile;

namespace common {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // program: the program's own name in the names of the lock and the socket;
    // key: what makes two starts of it the same instance (the data folder).
    SingleInstance(const std::filesystem::path& lockFolder, const QString& program, const QString& key,
                   QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it now holds the lock. With
    // answerRaise it also listens for later starts (RaiseRequested).
    bool TryBecomeFirst(bool answerRaise);
    // Asks the running instance to come forward; true when it answered.
    bool NotifyRunning(int timeoutMs = 3000);

    const QString& ServerName() const { return serverName_; }

Q_SIGNALS:
    void RaiseRequested();

private:
    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace common
