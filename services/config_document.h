#pragma once

#include <string>
#include <string_view>

namespace vokalin::services {

struct DocumentSettings {
    std::string latest_version = "3.00";
    std::string official_site;
    std::string update_address;
    std::string update_signature;  // of the published update file, 128 hex digits
};

// The built-in configuration document (UTF-8). node names the source that
// serves this copy ("primary", "directory", "note") in its node field.
std::string built_in_document(const DocumentSettings& settings, std::string_view node);

// What the shared note carries: the fields between "<ADMIN>" and "</ADMIN>"
// without the markers, or the whole document when it has no such block.
std::string note_content(std::string_view document);

}  // namespace vokalin::services
