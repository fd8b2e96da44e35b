// The migrator's road without its window: tamarind_migrate <template folder>
// <target folder> <edition> <folder holding lib>. An existing output folder is
// overwritten. Messages go to stderr; the exit status is 0 only when the road
// ended with its success message.
#include "tamarind/core/migration_road.h"

#include <cstdio>
#include <string>

namespace {

class ConsoleRoad : public tamarind::RoadUi {
public:
    void ShowMessage(std::string_view caption, std::string_view text, tamarind::BoxIcon icon) override {
        std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
        if (icon == tamarind::BoxIcon::Information) succeeded = true;
    }
    bool AskYesNo(std::string_view, std::string_view) override { return true; }
    void SetBusy(bool) override {}
    void StartBusyBar() override {}
    void StopBusyBar() override {}
    bool StopRequested() override { return false; }
    bool succeeded = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <template folder> <target folder> <edition> <folder holding lib>\n", argv[0]);
        return 2;
    }
    ConsoleRoad road;
    tamarind::RunConversionRoad(tamarind::RoadInput{argv[1], argv[2], argv[3], argv[4]}, road);
    return road.succeeded ? 0 : 1;
}
