#pragma once

// Deployment values: fixed when the program is built (CMake cache variables
// VOKALIN_<NAME>), each overridable at run time by the environment variable of
// the same name so that tests and offline runs can point the program elsewhere.

#include <string>

namespace vokalin::platform {

enum class Deployment {
    APP_ID,                  // speech service application identifier
    CONNECTIVITY_URL,        // page that must answer 2xx for the program to run
    CONFIG_URL,              // primary address of the configuration document
    SPACE_NAME,              // cloud-disk directory space name
    DIRECTORY_DOMAIN,        // what follows the space name in the directory's host
    DIRECTORY_LISTING_HOST,  // host[:port] of the directory listings
    NOTE_SHARE_URL,          // share link of the fallback note
    NOTE_API_HOST,           // host[:port] of the note API
    CLOUD_DISK_BASE,         // share site, ends in "/"
    CLOUD_DISK_AJAX,         // share site's ajax address
    SUPPORT_NUMBER,          // messenger number of the support contact
    UPDATE_KEY,              // publisher's public key for update files, 64 hex digits
};

std::string deployment_value(Deployment setting);

}  // namespace vokalin::platform
