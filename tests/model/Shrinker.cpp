/*
 * Reruns a failing case with one tree node or manifest line left out at a time, and carries on
 * from each smaller case that still fails. Gravest picks the one broken promise to hold on to, and
 * Breaks tests each attempt against it. Both passes of Shrink spend the same budget of runs.
 */
#include "Shrinker.h"

#include "CaseGenerator.h"

#include <algorithm>

namespace model {

namespace {

// The promise a reproduction should keep showing: the gravest one broken.
std::string Gravest(const std::vector<Violation>& violations)
{
    for (const char* kind : {"outside", "temporary", "ends", "atomic", "result", "model", "harness"}) {
        for (const Violation& v : violations) {
            if (v.invariant == kind)
                return kind;
        }
    }
    return violations.empty() ? std::string() : violations.front().invariant;
}

bool Breaks(const ModelCase& c, const std::string& promise)
{
    const CheckedCase checked = CheckCase(c, {});
    return std::any_of(checked.violations.begin(), checked.violations.end(),
                       [&](const Violation& v) { return v.invariant == promise; });
}

} // namespace

ModelCase Shrink(const ModelCase& c, const CheckedCase& failed, int runs)
{
    const std::string promise = Gravest(failed.violations);
    if (promise.empty() || promise == "harness")
        return c;
    ModelCase small = c;
    // The frame's nodes are taken to be the first in the tree, so stopping at i == frame keeps
    // them all.
    const std::size_t frame = SandboxFrame().size();
    // From the end, so a node goes before the node it depends on.
    for (std::size_t i = small.tree.size(); i > frame && runs > 0; --i, --runs) {
        ModelCase tryIt = small;
        tryIt.tree.erase(tryIt.tree.begin() + static_cast<std::ptrdiff_t>(i - 1));
        if (Breaks(tryIt, promise))
            small = std::move(tryIt);
    }
    for (std::size_t i = small.manifest.size(); i > 0 && runs > 0; --i, --runs) {
        // The last manifest line stays, so a shrunk case still has something to run.
        if (small.manifest.size() == 1)
            break;
        ModelCase tryIt = small;
        tryIt.manifest.erase(tryIt.manifest.begin() + static_cast<std::ptrdiff_t>(i - 1));
        if (Breaks(tryIt, promise))
            small = std::move(tryIt);
    }
    return small;
}

} // namespace model
