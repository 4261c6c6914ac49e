#pragma once

namespace vokalin {

// Every request at start-up gives up after 10 s without connecting and 5 s
// without a byte arriving (the request engines' time-out of 5 s means both),
// so a silent server cannot hold the program back for minutes before any
// window. A refused connection or an unknown host fails at once.
inline constexpr int START_UP_TIMEOUT_SECONDS = 5;
inline constexpr long START_UP_CONNECT_SECONDS = 10;

}  // namespace vokalin
