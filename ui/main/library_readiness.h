#pragma once

#include <string>

namespace vokalin {

// What the main window asks before it uses the speech or audio library.
// Start-up loads both beside the drawn window; whatever needs them waits here
// for the loading to end.
class LibraryReadiness {
  public:
    virtual ~LibraryReadiness() = default;

    // Returns once the libraries are loaded and the speech service has been
    // logged in to. GUI thread.
    virtual void wait_until_ready() = 0;
    // What keeps the speech or audio library from being used; empty when
    // nothing does. Waits for the loading.
    virtual std::string problems() = 0;
};

}  // namespace vokalin
