// The model: what the promises say each entry of a case comes to, worked
// out on paper from the tree as generated and from the entries before it,
// never by asking the file system. It knows the rules the program must
// keep: '\' and '/' both separate and '..' is resolved on paper; a path
// that is absolute, names a drive or climbs out is refused before any
// traffic; after that each level keeps the separator that followed it and
// only '\' makes a missing folder; a link is followed only while it stays
// beneath the root, an absolute link never; a file's own name is replaced,
// never followed; a level or name is at most 255 bytes.
#pragma once

#include "ModelCase.h"

#include <optional>
#include <string>
#include <vector>

namespace model {

enum class Verdict { MustSucceed, MustFail, Uncertain };
enum class Request { Yes, No, Either };

struct EntryPrediction {
    Verdict verdict = Verdict::MustSucceed;
    std::string why; // for a verdict other than MustSucceed
    // Whether its file is asked of the server when the job gets to it.
    Request request = Request::Yes;
    // Where its file lands below the root ('/', UTF-8), when it lands anywhere.
    std::optional<std::string> location;
    // Folders below the root the job makes for it, outer first.
    std::vector<std::string> newFolders;
};

// One prediction per entry; each assumes the entries before it succeeded,
// as the job only goes on when they did.
std::vector<EntryPrediction> Predict(const ModelCase& c);

const char* VerdictName(Verdict v);

} // namespace model
