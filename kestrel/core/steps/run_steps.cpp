/*
 * Points the hooks at steps this object owns, so they hold only while it lives.
 */
#include "kestrel/core/steps/run_steps.h"

#include <utility>

namespace kestrel {

RunSteps::RunSteps(PreviewGrid::Show showPreview) : preview_(std::move(showPreview)) {
    hooks.pictures = &pictures_;
    hooks.preview = &preview_;
    hooks.yml = &yml_;
    hooks.ftp = &delivery_.ftp;
}

}  // namespace kestrel
