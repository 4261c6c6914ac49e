// The configuration document: the block between "<ADMIN>" and "</ADMIN>" and
// its key="value" fields.

#include "config/config_document.h"
#include "fuzz/fuzz_input.h"
#include "text/text_search.h"

using namespace vokalin;
using vokalin::fuzz::contains;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string document(reinterpret_cast<const char*>(data), size);
    const std::string block = config_block(document);
    if (!block.empty()) FUZZ_CHECK(contains(document, "<ADMIN>" + block + "</ADMIN>"));

    // Parsed from the whole document as well, so that fields need no markers.
    for (const std::string* text : {&block, &document}) {
        const RemoteConfig config = parse_remote_config(*text);
        for (const std::string* field :
             {&config.software_name, &config.official_site, &config.tutorial_url,
              &config.latest_version, &config.update_method, &config.update_notes,
              &config.about_text, &config.update_address, &config.node_address,
              &config.announcement, &config.status_text, &config.fetch_code, &config.cookies,
              &config.picture_url_1, &config.picture_url_2}) {
            // A value ends at the first quote that starts a character.
            for (std::size_t i = 0; i < field->size(); i += char_length(*field, i)) {
                FUZZ_CHECK((*field)[i] != '"');
            }
            FUZZ_CHECK(field->size() <= text->size());
        }
    }
    return 0;
}
