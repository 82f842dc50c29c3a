// Runs a case through its door against a loopback server that serves the
// case's manifest and files as the case says: the window's job or command
// in this process, or the real window-less program as a child. Every run
// ends by itself: a stall fails on a lowered low-speed limit in process and
// ends the program by signal; a run that still hangs is ended and says so.
#pragma once

#include "ModelCase.h"

#include <filesystem>
#include <string>
#include <vector>

namespace model {

struct Outcome {
    // Message boxes in process; for the program, what it wrote: "Download
    // complete" on stdout, or the whole of stderr, when not empty.
    std::vector<std::string> messages;
    std::vector<std::string> statusTexts; // "File: i of n", in order
    std::vector<std::string> requests;    // every path asked of the server, in order
    bool program = false;
    int waitStatus = 0;      // the program's, from waitpid
    bool signalled = false;  // the program was sent the case's signal
    bool hung = false;       // did not end by itself in time
    std::string stdoutText;
    std::string stderrText;
};

// The sandbox holds the case's tree; its tmp folder is TMPDIR for the run.
Outcome RunCase(const ModelCase& c, const std::filesystem::path& sandbox);

// The path the server sees for an entry's file.
std::string RequestPath(const ManifestLine& entry);

std::string DescribeOutcome(const Outcome& o);

} // namespace model
