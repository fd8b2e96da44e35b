// monitor: watches an Orvalis store: visits, and the site's answers.
#include "monitor/ui/program.h"
#include "platform/net/http_client.h"

#include <QApplication>

int main(int argc, char** argv) {
    platform::InitNetwork();
    QApplication app(argc, argv);
    return monitor::RunMonitor(app);
}
