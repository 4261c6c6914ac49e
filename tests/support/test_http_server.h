#pragma once

// The tests' names for the local HTTP/HTTPS server of services/, and a port
// that refuses connections.

#include <string>
#include <utility>
#include <vector>

#include "services/http_server.h"

namespace vokalin::testing {

using services::ReceivedRequest;
using services::ScriptedResponse;
using TestHttpServer = services::HttpServer;

// A 200 answer with this body and these header lines.
inline ScriptedResponse page(std::string body,
                             std::vector<std::pair<std::string, std::string>> headers = {}) {
    ScriptedResponse response;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

// A port on 127.0.0.1 that is bound but not listening: connecting to it is
// refused for as long as the object lives.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }
    std::string host_and_port() const;

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace vokalin::testing
