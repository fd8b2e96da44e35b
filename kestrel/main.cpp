// kestrel: the price-list import wizard of the Orvalis store kit.
#include "kestrel/ui/program.h"
#include "platform/net/http_client.h"

#include <QApplication>

int main(int argc, char** argv) {
    platform::InitNetwork();
    QApplication app(argc, argv);
    return kestrel::RunKestrel(app);
}
