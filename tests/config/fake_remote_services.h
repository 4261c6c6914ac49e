#pragma once

// The remote services of start-up played by two scripted local servers: the
// connectivity page, the primary copy, the cloud-disk directory (home page,
// login, listings, file) and the note share with its HTTPS API. Every address
// the program uses points here through its environment override.

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/bytes.h"
#include "tests/support/test_http_server.h"

namespace vokalin::testing {

class FakeRemoteServices {
  public:
    FakeRemoteServices();
    ~FakeRemoteServices();

    // A configuration document whose node address names the source.
    static std::string document(const std::string& latest_version, const std::string& source);

    void primary(std::string body);
    // The directory copy (GBK bytes) as the listings find it.
    void directory_copy(std::string body);
    void note_content(const std::string& utf8_content);
    // The answer set for a path (on either server), changed and served again.
    void change_answer(const std::string& path,
                       const std::function<void(ScriptedResponse&)>& change);

    TestHttpServer http;
    TestHttpServer https{TestHttpServer::Scheme::https};
    const std::string token = "T0k3n";

  private:
    void answer(TestHttpServer& server, const std::string& path, ScriptedResponse response);

    std::vector<std::tuple<TestHttpServer*, std::string, ScriptedResponse>> answers_;
};

}  // namespace vokalin::testing
