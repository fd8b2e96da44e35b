// Tamarind: the design-template migrator of the Orvalis store kit.
#include "tamarind/ui/program.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return tamarind::RunTamarind(app);
}
