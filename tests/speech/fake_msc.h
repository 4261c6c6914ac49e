#pragma once

// A speech library for the recognition tests of SpeechEngine: it plays a
// script and records every recognition call. The test loads it as "msc.dll"
// and reaches the shared state through fake_msc_state().

#include <string>
#include <vector>

namespace vokalin::test {

struct FakeWrite {
    std::string session;
    std::vector<unsigned char> bytes;
    int status = 0;
};

struct FakePiece {
    std::string text;
    int result_status = 0;
    int error = 0;
    bool null_text = false;
};

struct FakeMscState {
    // script
    int begin_error = 0;
    const char* begin_id = "isr-1";
    unsigned int write_error_at = 0;  // 1-based write that fails; 0 = none
    int write_error = 0;
    unsigned int end_point_at = 0;       // 1-based write that reports end-point 3
    std::vector<unsigned int> ready_at;  // writes that report a result ready (status 0)
    std::vector<FakePiece> pieces;       // handed out in order; afterwards "" and complete
    bool never_complete = false;         // afterwards "" and incomplete, for ever
    int end_result = 0;

    // log
    int begins = 0;
    std::string grammar;
    std::string params;
    std::vector<FakeWrite> writes;
    std::vector<int> fetch_waits;
    std::vector<std::string> ends;
    std::vector<std::string> end_hints;
};

using FakeMscStateFunction = FakeMscState* (*)();

}  // namespace vokalin::test
