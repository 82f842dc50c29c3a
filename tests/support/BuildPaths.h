// Where this build and its checkout keep what the tests run or read. The
// values live in one small file generated per build folder, so the test
// programs compile to the same text in every clone and reuse the compiler
// cache.
#pragma once

namespace buildpaths {

extern const char* const kSampleInstall;        // the sample site's install/ folder
extern const char* const kFuzzFolder;           // the fuzz targets' seeds and kept crashes
extern const char* const kMakeTestCertificates; // the script that makes test certificates
extern const char* const kBrevant;              // the program of this build
extern const char* const kHangingResolver;      // a getaddrinfo that hangs for one name, to preload
extern const char* const kBrevantSite;          // the publisher's tool of this build
extern const char* const kSample;               // the sample site (the folder that holds install/)

} // namespace buildpaths
