/*
 * Resolves deployment settings. Each Deployment value maps to an environment variable name and to
 * a default compiled in through a VOKALIN_DEFAULT_ macro. The environment value wins whenever that
 * variable exists.
 */
#include "platform/deployment.h"

#include <cstdlib>

namespace vokalin::platform {
namespace {

// Pairs one setting's environment variable name with its built-in text.
struct Entry {
    const char* environment;
    const char* built_in;
};

Entry entry(Deployment setting) {
    switch (setting) {
        case Deployment::APP_ID:
            return {"VOKALIN_APP_ID", VOKALIN_DEFAULT_APP_ID};
        case Deployment::CONNECTIVITY_URL:
            return {"VOKALIN_CONNECTIVITY_URL", VOKALIN_DEFAULT_CONNECTIVITY_URL};
        case Deployment::CONFIG_URL:
            return {"VOKALIN_CONFIG_URL", VOKALIN_DEFAULT_CONFIG_URL};
        case Deployment::SPACE_NAME:
            return {"VOKALIN_SPACE_NAME", VOKALIN_DEFAULT_SPACE_NAME};
        case Deployment::DIRECTORY_DOMAIN:
            return {"VOKALIN_DIRECTORY_DOMAIN", VOKALIN_DEFAULT_DIRECTORY_DOMAIN};
        case Deployment::DIRECTORY_LISTING_HOST:
            return {"VOKALIN_DIRECTORY_LISTING_HOST", VOKALIN_DEFAULT_DIRECTORY_LISTING_HOST};
        case Deployment::NOTE_SHARE_URL:
            return {"VOKALIN_NOTE_SHARE_URL", VOKALIN_DEFAULT_NOTE_SHARE_URL};
        case Deployment::NOTE_API_HOST:
            return {"VOKALIN_NOTE_API_HOST", VOKALIN_DEFAULT_NOTE_API_HOST};
        case Deployment::CLOUD_DISK_BASE:
            return {"VOKALIN_CLOUD_DISK_BASE", VOKALIN_DEFAULT_CLOUD_DISK_BASE};
        case Deployment::CLOUD_DISK_AJAX:
            return {"VOKALIN_CLOUD_DISK_AJAX", VOKALIN_DEFAULT_CLOUD_DISK_AJAX};
        case Deployment::SUPPORT_NUMBER:
            return {"VOKALIN_SUPPORT_NUMBER", VOKALIN_DEFAULT_SUPPORT_NUMBER};
        case Deployment::UPDATE_KEY:
            return {"VOKALIN_UPDATE_KEY", VOKALIN_DEFAULT_UPDATE_KEY};
    }
    // Reached only for a value outside the listed enumerators.
    return {"", ""};
}

}  // namespace

std::string deployment_value(Deployment setting) {
    const Entry e = entry(setting);
    // A variable that is set but empty still wins and gives an empty value; only an unset one
    // falls back to the built-in text.
    if (const char* value = std::getenv(e.environment)) return value;
    return e.built_in;
}

}  // namespace vokalin::platform
