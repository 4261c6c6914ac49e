#pragma once

// Runs one recognition session through the speech library's C functions.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "standins/msc/msc_api.h"

namespace vokalin::test {

// The program's parameter text for English; each ",key=value" of changes
// replaces that key's value or, for a new key, is added at the end.
inline std::string isr_params(const std::string& changes = {}) {
    std::string text =
        ",ptt=1,sub=iat,aue=speex-wb;7,result_type=plain,result_encoding=utf8,"
        "language=en_us,accent=mandarin,sample_rate=16000,domain=iat,vad_bos=10000,"
        "vad_eos=2000";
    std::size_t at = 0;
    while (at < changes.size()) {
        const std::size_t next = std::min(changes.find(',', at + 1), changes.size());
        const std::string item = changes.substr(at, next - at);  // ",key=value"
        const std::string key = item.substr(0, item.find('=') + 1);
        const std::size_t start = text.find(key);
        if (start == std::string::npos) {
            text += item;
        } else {
            const std::size_t end = std::min(text.find(',', start + 1), text.size());
            text.replace(start, end - start, item);
        }
        at = next;
    }
    return text;
}

struct IsrRun {
    int begin_error = 0;
    int write_error = 0;              // first non-zero result of QISRAudioWrite
    int result_error = 0;             // first non-zero error of QISRGetResult
    std::vector<std::string> pieces;  // non-empty pieces, in order
    std::size_t pieces_during_upload = 0;
    std::size_t chunks_written = 0;
    bool end_point = false;  // end-point status 3 came
    bool complete = false;   // result status 5 came
    std::string text() const {
        std::string all;
        for (const std::string& p : pieces) all += p;
        return all;
    }
};

// Writes audio in chunks of chunk_bytes (the last one with status 4), stopping
// at the end-point, then fetches the result until it is complete.
inline IsrRun run_isr(const std::string& params, const std::vector<std::uint8_t>& audio,
                      std::size_t chunk_bytes = 5120) {
    IsrRun run;
    const char* id = QISRSessionBegin("", params.c_str(), &run.begin_error);
    if (!id || run.begin_error != 0) return run;
    const std::string session = id;
    auto fetch = [&] {
        int status = 0;
        int error = 0;
        const char* piece = QISRGetResult(session.c_str(), &status, 5000, &error);
        if (error != 0 && run.result_error == 0) run.result_error = error;
        if (piece && *piece) run.pieces.emplace_back(piece);
        if (status == MSC_REC_COMPLETE) run.complete = true;
        return error == 0;
    };
    for (std::size_t at = 0;; at += chunk_bytes) {
        const std::size_t n = std::min(chunk_bytes, audio.size() - std::min(at, audio.size()));
        const bool last = at + chunk_bytes >= audio.size();
        int ep = 0;
        int rec = 0;
        const int result = QISRAudioWrite(
            session.c_str(), audio.data() + std::min(at, audio.size()),
            static_cast<unsigned int>(n), last ? MSC_AUDIO_LAST : MSC_AUDIO_CONTINUE, &ep, &rec);
        ++run.chunks_written;
        if (result != 0) {
            run.write_error = result;
            break;
        }
        if (rec == MSC_REC_RESULT_READY && fetch() && !last)
            run.pieces_during_upload = run.pieces.size();
        if (ep == MSC_EP_AFTER_SPEECH) {
            run.end_point = true;
            break;
        }
        if (last) break;
    }
    for (int calls = 0; !run.complete && calls < 1000 && fetch(); ++calls) {
    }
    QISRSessionEnd(session.c_str(), "normal end");
    return run;
}

}  // namespace vokalin::test
