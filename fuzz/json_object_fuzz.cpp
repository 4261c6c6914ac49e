// JsonObject over any answer: parse, then path reads and writes. The heap
// stays in this process so that the fuzzer sees the engine's coverage.

#include <chrono>

#include "fuzz/fuzz_input.h"
#include "script/json_object.h"

using namespace vokalin;

namespace {

bool printable_ascii(std::string_view text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Pieces in(data, size);
    ScriptLimits limits;
    limits.separate_process = false;
    limits.memory_bytes = std::size_t{16} << 20;
    limits.time = std::chrono::milliseconds(200);
    JsonObject json(limits);
    if (!json.script_engine()) return 0;

    if (json.parse(in[0])) {
        // A JSON text written out reads back to the same text (the placeholder
        // character for stored backslashes aside).
        const std::string written = json.to_json();
        if (!written.empty() && written.find('\\') == std::string::npos) {
            JsonObject again(limits);
            if (again.parse(written)) FUZZ_CHECK(again.to_json() == written);
        }
        std::vector<std::string> names;
        const long count = json.member_names(names);
        FUZZ_CHECK(count == static_cast<long>(names.size()));
        for (const std::string& name : names) {
            json.value_type(name);
            json.get_text(name, true);
        }
        const long elements = json.element_count();
        FUZZ_CHECK(elements >= 0);
    }

    // Reads and writes by a path from the input.
    const std::string& path = in[1];
    const int type = json.value_type(path);
    FUZZ_CHECK(type >= -1 && type <= 6 && type != 3);
    json.get_text(path);
    json.get_number(path);
    if (printable_ascii(in[2]) && json.set_value("fuzz", in[2], false)) {
        FUZZ_CHECK(json.get_text("fuzz") == in[2]);
    }
    json.set_value(path, in[3], true);
    json.get_json(path);
    return 0;
}
