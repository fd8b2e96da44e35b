// What each program of the kit does first: its name and icon, Qt's Russian
// texts, staying alive with its windows closed (the tray holds it), and the two
// folders it cannot start without.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

namespace common {

void PrepareApplication(QApplication& app, const QString& name, const QIcon& icon);

struct ProgramFolders {
    std::filesystem::path data;  // the program's settings and files
    std::filesystem::path lock;  // the private temporary folder of its single-instance lock
};

// The data folder that `dataFolder` makes and the private temporary folder.
// When either cannot be made, `showError` gets the Russian text and nothing is
// returned.
std::optional<ProgramFolders> PrepareProgramFolders(const std::function<std::filesystem::path()>& dataFolder,
                                                    const std::function<void(const QString&)>& showError);

}  // namespace common
