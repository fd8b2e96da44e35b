// One running kestrel per user and data folder. The first start holds a lock
// file and listens on a local socket; a later start finds the lock, asks the
// running one over the socket to come forward, and ends.
#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>

class QLocalServer;
class QLockFile;

namespace kestrel {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // key: what makes instances the same (the data folder).
    SingleInstance(const std::filesystem::path& lockFolder, const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it now holds the lock and listens.
    bool TryBecomeFirst();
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

}  // namespace kestrel
