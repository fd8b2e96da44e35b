// What each program of the kit does first and last: its title and icon, Qt's
// Russian texts, whether it stays alive with its windows closed (the tray holds
// it), its data folder, its single-instance lock and the error box when the
// start fails; at the end the event loop, with SIGTERM and SIGINT ending the
// program as its own exit command does. Each program passes what differs.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QString>

#include "common/ui/single_instance.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace common {

class Dialogs;

struct ProgramSpec {
    QString title;             // the application's title
    QIcon icon;                // the windows' icon; none: Qt's own
    QString errorCaption;      // caption of the start's error boxes
    bool staysInTray = false;  // runs on with its windows closed
    // Makes the program's data folder and gives its path; none: the program
    // keeps no data and has no single-instance lock.
    std::function<std::filesystem::path()> dataFolder;
    // The name of the single-instance lock (one instance per user and data
    // folder); empty: any number may run.
    QString instanceName;
    // What a second start does: ask the first to come forward and end, or say
    // refusedText in an error box and end, leaving the first undisturbed.
    enum class SecondStart { RaisesFirst, Refused } secondStart = SecondStart::RaisesFirst;
    QString refusedText;
};

struct StartedProgram {
    std::optional<int> exitCode;               // set: the program ends at once with it
    std::filesystem::path dataFolder;          // made and ours
    std::unique_ptr<SingleInstance> instance;  // held while the program runs; RaiseRequested when asked
};

// Prepares the application, the folders and the lock; failures and a refused
// second start are shown through dialogs.
StartedProgram StartProgram(QApplication& app, const ProgramSpec& spec, Dialogs& dialogs);

// The start's error box: what failed, a line break, and the reason in Russian.
void ShowStartError(const ProgramSpec& spec, Dialogs& dialogs, const QString& what, const std::exception& error);

// Runs the event loop until the program ends; SIGTERM and SIGINT call
// onTerminate on the window thread meanwhile (none: their default action).
int RunEventLoop(QApplication& app, const std::function<void()>& onTerminate);

}  // namespace common
