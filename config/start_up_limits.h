#pragma once

#include <cstddef>

namespace vokalin {

// Every request at start-up gives up after 10 s without connecting and 5 s
// without a byte arriving (the request engines' time-out of 5 s means both),
// and when it has not ended 10 s after it began, however the bytes trickle: a
// silent or dawdling server cannot hold the program back for minutes before
// any window. A refused connection or an unknown host fails at once.
inline constexpr int START_UP_TIMEOUT_SECONDS = 5;
inline constexpr long START_UP_CONNECT_SECONDS = 10;
inline constexpr long START_UP_TOTAL_MS = 10'000;

// The documents and pages read at start-up are a few KB: a bigger answer is
// refused like one that did not arrive, and the next source is tried.
inline constexpr std::size_t START_UP_ANSWER_BYTES = std::size_t{1} << 20;

}  // namespace vokalin
