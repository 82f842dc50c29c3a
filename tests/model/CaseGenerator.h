// Builds the case of a seed: the same seed gives the same case on every
// run, so a failure's seed is its whole reproduction. The cases lean
// towards what has hurt before: names that meet links and files already
// in the tree, dot levels, both separators, names at the length limit, and
// one fault on the server somewhere along the manifest.
#pragma once

#include "ModelCase.h"

#include <cstdint>
#include <vector>

namespace model {

ModelCase GenerateCase(std::uint64_t seed);

// What every sandbox holds besides the root's contents: the root, a folder
// elsewhere with files and a FIFO, a working directory, and a link to the root.
std::vector<TreeNode> SandboxFrame();

} // namespace model
