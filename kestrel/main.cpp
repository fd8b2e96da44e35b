// kestrel: the price-list import wizard of the Orvalis store kit.
#include "kestrel/ui/program.h"
#include "platform/imaging/imaging.h"
#include "platform/net/http_client.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv) {
    // Runs convert pictures on several threads: their buffers go back to the
    // system when a picture is done.
    platform::ReturnPictureBuffersWhenFreed();
    platform::InitNetwork();
    // Past a file-size limit (ulimit -f) a write fails and the run tells
    // why, instead of the program ending without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    return kestrel::RunKestrel(app);
}
