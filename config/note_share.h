#pragma once

// The fallback note: a public note whose share link the service answers with a
// redirect to "...noteshare?id=<id>"; the note API (VOKALIN_NOTE_API_HOST)
// then gives the note as JSON with the member "content".

#include <string>

namespace vokalin {

// The plain text of the note's "content" (GBK); the empty text on any failure.
std::string note_share_fetch(const std::string& share_link);

}  // namespace vokalin
