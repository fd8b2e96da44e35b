/*
 * Builds the handle of a run and takes it from the preparation's input to the prepared run. Both
 * constructors settle the clock, give the run its clock pointer and stop token, and bind the
 * reporter to the handle's stop and progress; the destructor unbinds it. Prepare works once, as it
 * uses up the input.
 */
#include "kestrel/core/run/run_control.h"

#include <stdexcept>
#include <utility>

namespace kestrel {

namespace {

std::shared_ptr<const platform::Clock> OrSystem(std::shared_ptr<const platform::Clock> clock) {
    return clock ? std::move(clock) : RunControl::SystemClock();
}

// Called while the members are initialised, so a null reporter throws before Bind could
// dereference it.
std::shared_ptr<RunReporter> Given(std::shared_ptr<RunReporter> reporter) {
    if (!reporter) throw std::logic_error("RunControl: a run has a reporter");
    return reporter;
}

}  // namespace

RunControl::RunControl(PreparationInput input, std::shared_ptr<RunReporter> reporter,
                       std::shared_ptr<const platform::Clock> clock)
    : input_(std::move(input)), clock_(OrSystem(std::move(clock))), reporter_(Given(std::move(reporter))) {
    input_->clock = clock_.get();
    run_.mode = input_->mode;
    run_.clock = clock_.get();
    run_.stop = stop_.get_token();
    reporter_->Bind(stop_, progress_);
}

RunControl::RunControl(PreparedRun run, std::shared_ptr<RunReporter> reporter,
                       std::shared_ptr<const platform::Clock> clock)
    : run_(std::move(run)), clock_(OrSystem(std::move(clock))), reporter_(Given(std::move(reporter))) {
    run_.clock = clock_.get();
    run_.stop = stop_.get_token();
    reporter_->Bind(stop_, progress_);
}

RunControl::~RunControl() { reporter_->Unbind(); }

std::string RunControl::Prepare() {
    if (!input_) throw std::logic_error("RunControl: the run is prepared already");
    PreparationResult result = PrepareRun(std::move(*input_));
    // A moved-from optional still holds a value; the reset is what turns Prepared() true and
    // Settings() to the prepared run.
    input_.reset();
    run_ = std::move(result.run);
    // The assignment above replaced the whole run, including the clock and token set by the
    // constructor.
    run_.clock = clock_.get();
    run_.stop = stop_.get_token();
    return std::move(result.report);
}

std::shared_ptr<const platform::Clock> RunControl::SystemClock() {
    return Borrowed(platform::SystemClock::Instance());
}

std::shared_ptr<const platform::Clock> RunControl::Borrowed(const platform::Clock& clock) {
    // No owner: the clock is not deleted with the last handle.
    return std::shared_ptr<const platform::Clock>(std::shared_ptr<const platform::Clock>(), &clock);
}

std::shared_ptr<RunReporter> RunControl::Borrowed(RunReporter& reporter) {
    // The handle has no owner but is not null, so Given accepts it.
    return std::shared_ptr<RunReporter>(std::shared_ptr<RunReporter>(), &reporter);
}

}  // namespace kestrel
