// The promises of a download, each stated once, checked after a run of a
// case against the snapshot taken before it and the model's predictions:
//   outside   nothing outside the root changed: every inode there is as it
//             was, none appeared, none went away;
//   atomic    every target holds the complete body of the last entry that
//             succeeded on it, or exactly what it held before; nothing else
//             below the root changed but new folders the entries name;
//   temporary no temporary name is left anywhere;
//   result    the status, the texts and the exit status name the first
//             failing entry, and nothing after it was asked of the server;
//   model     the job stops at the first entry that must fail, and not at
//             one that must succeed;
//   ends      the run ended by itself.
#pragma once

#include "CaseRunner.h"
#include "ModelCase.h"
#include "PathModel.h"
#include "Sandbox.h"

#include <string>
#include <vector>

namespace model {

struct Violation {
    std::string invariant;
    std::string detail;
};

struct Evidence {
    const ModelCase& c;
    const std::vector<EntryPrediction>& predictions;
    const Snapshot& before;
    const Snapshot& after;
    const Outcome& outcome;
    std::string sandbox;
};

std::vector<Violation> CheckInvariants(const Evidence& e);

} // namespace model
