// The monitor's start: one instance per user, the data folder, the windows.
#pragma once

#include <filesystem>
#include <memory>

class QApplication;
class QLockFile;

namespace monitor {

inline constexpr char kApplicationTitle[] = "Monitor Orvalis";
inline constexpr char kAlreadyRunning[] = "Монитор уже запущен!";

// The lock of the one monitor of this user and data folder, held while the
// returned object lives; null when another monitor holds it.
std::unique_ptr<QLockFile> LockSingleInstance(const std::filesystem::path& lockFolder,
                                              const std::filesystem::path& dataFolder);

int RunMonitor(QApplication& app);

}  // namespace monitor
