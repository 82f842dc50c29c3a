// Makes a failing case small: drops the tree's extra nodes and the
// manifest's lines one at a time, and keeps each drop after which the case
// still breaks the same promise, so the reproduction shows only what it needs.
#pragma once

#include "CaseCheck.h"
#include "ModelCase.h"

namespace model {

// `failed` is what the whole case found; at most `runs` smaller cases are tried.
ModelCase Shrink(const ModelCase& c, const CheckedCase& failed, int runs);

} // namespace model
