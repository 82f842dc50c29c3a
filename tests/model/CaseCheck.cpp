/*
 * Runs one generated case through its whole course and turns the result into violations and
 * printable text. The predictions come from the case alone, before its tree exists; two snapshots
 * then enclose the run, so CheckInvariants can compare what changed with what was predicted.
 */
#include "CaseCheck.h"

#include "PathModel.h"
#include "Sandbox.h"
#include "ScratchFolder.h"

#include <sstream>

namespace model {

namespace {

std::string Reproduction(const ModelCase& c, const std::vector<EntryPrediction>& predictions, const Outcome& outcome,
                         const std::vector<Violation>& violations, const std::string& again)
{
    std::ostringstream out;
    out << "seed " << c.seed << (violations.empty() ? " keeps every promise" : " breaks a promise")
        << "; again: " << again << "\n";
    for (const Violation& v : violations)
        out << "  [" << v.invariant << "] " << Shorten(v.detail) << "\n";
    out << Describe(c) << "the model:\n";
    // Predictions are numbered from 1, in the order Predict returned them.
    for (std::size_t i = 0; i < predictions.size(); ++i) {
        const EntryPrediction& p = predictions[i];
        out << "  " << i + 1 << ". " << VerdictName(p.verdict) << (p.why.empty() ? "" : " (" + Shorten(p.why) + ")");
        if (p.location)
            out << ", lands at dest/" << Shorten(*p.location);
        out << "\n";
    }
    out << DescribeOutcome(outcome);
    return out.str();
}

} // namespace

CheckedCase CheckCase(const ModelCase& c, const std::string& again)
{
    CheckedCase checked;
    ScratchFolder sandbox("model");
    const std::vector<EntryPrediction> predictions = Predict(c);
    try {
        MakeTree(c, sandbox.Root());
        const Snapshot before = TakeSnapshot(sandbox.Root());
        checked.outcome = RunCase(c, sandbox.Root());
        const Snapshot after = TakeSnapshot(sandbox.Root());
        checked.violations = CheckInvariants({c, predictions, before, after, checked.outcome, sandbox.Root().string()});
    } catch (const std::exception& error) {
        // An exception becomes a violation named harness, so the case fails and still gets its
        // reproduction; if the run itself threw, the outcome shown there is the default one.
        checked.violations.push_back({"harness", error.what()});
    }
    checked.reproduction = Reproduction(c, predictions, checked.outcome, checked.violations, again);
    return checked;
}

} // namespace model
