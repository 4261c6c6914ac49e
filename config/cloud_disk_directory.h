#pragma once

// The cloud-disk directory service: a space (its name is the first label of
// the space's host) whose directories hold files; the fallback copy of the
// configuration document is one of them. Addresses come from the deployment
// values VOKALIN_DIRECTORY_DOMAIN and VOKALIN_DIRECTORY_LISTING_HOST.

#include <string>

namespace vokalin {

// The directory account the listings are read with.
struct DirectorySession {
    std::string space_name{};  // directory_space_name
    std::string dlmm{};        // the access token of the login, possibly empty
    std::string cookies{};     // directory_cookies, merged by every listing request
};

// Logs in to the space with password: the access token, or the empty text.
std::string cloud_disk_login(const std::string& space_name, const std::string& password);

// The download address of the first file entry containing file_name inside the
// first directory entry containing directory_name; the empty text when either
// is not found. figure receives the service's "zxrs" figure.
std::string cloud_disk_find_file(DirectorySession& session, const std::string& directory_name,
                                 const std::string& file_name, std::string& figure);

}  // namespace vokalin
