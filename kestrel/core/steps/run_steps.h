// The program's own steps of one run, made fresh for it: the picture step, an
// FTP delivery with a loader key of its own, the YML catalogue reader and the
// preview's grid. `hooks` points at them; a test may point one elsewhere.
#pragma once

#include <functional>
#include <string>

#include "kestrel/core/ftp/ftp_delivery.h"
#include "kestrel/core/pictures/product_pictures.h"
#include "kestrel/core/run/preview_grid.h"
#include "kestrel/core/stage/run_hooks.h"
#include "kestrel/core/yml/yml_catalogue.h"

namespace kestrel {

// Replaces some of the program's own steps with others (tests).
using StepChoice = std::function<void(RunHooks& hooks)>;

class RunSteps {
public:
    // showPreview: how the preview's grid is shown to the user (a run without
    // a window never previews).
    explicit RunSteps(PreviewGrid::Show showPreview = {});
    RunSteps(const RunSteps&) = delete;
    RunSteps& operator=(const RunSteps&) = delete;

    // The loader script that carries the delivery's key
    // (PreparationInput::loaderScript).
    const std::string& LoaderScript() const { return delivery_.script; }

    RunHooks hooks;

private:
    PictureStep pictures_;
    KeyedDelivery delivery_;
    YmlCatalogueReader yml_;
    PreviewGrid preview_;
};

}  // namespace kestrel
