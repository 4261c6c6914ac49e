#pragma once

// The names of a downloaded update and the script that puts it in place of
// the running program.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vokalin {

// The extension of the file a link downloads: the text after the last "." of
// the last path segment before a single "?"; "exe" for a link without exactly
// one "?" and for a segment without a plain extension.
std::string download_extension(std::string_view link);

// A name from the configuration document made into a plain file name of whole
// GBK characters: no folders, no "..", no control characters, no byte that is
// not part of a character; "Vokalin" when nothing is left.
std::string plain_file_name(std::string_view name);

// The template with each placeholder replaced, pair after pair, at every
// occurrence (ASCII letters compared without regard to case).
std::string replace_placeholders(std::string_view text,
                                 const std::vector<std::pair<std::string, std::string>>& pairs);

// A path as one word of a POSIX shell command line.
std::string shell_quoted(std::string_view path);

// The update script: ends the running program by its process id, moves the new
// file over the old program, starts it from the run directory and deletes
// itself.
// Paths and the script are GBK text; each path is quoted for the shell.
std::string update_script(const std::string& old_program, const std::string& run_directory,
                          const std::string& new_program, long process_id);

}  // namespace vokalin
