// One case from start to end: its tree made in a fresh sandbox, the model's
// predictions, a snapshot, the run through its door, a second snapshot and
// the invariants. What it found comes back with a reproduction to print.
#pragma once

#include "CaseRunner.h"
#include "Invariants.h"
#include "ModelCase.h"

#include <string>
#include <vector>

namespace model {

struct CheckedCase {
    Outcome outcome;
    std::vector<Violation> violations;
    // The violations, the case, the model's view and the outcome, as text.
    std::string reproduction;
};

// `again` is how to run the case once more, for the reproduction's first line.
CheckedCase CheckCase(const ModelCase& c, const std::string& again);

} // namespace model
