#pragma once

// The thin operating-system layer. Everything that differs between operating
// systems is declared here; each OS provides its own source file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vokalin::platform {

// ---- code pages -----------------------------------------------------------
// Code page numbers as the program uses them: 936 = GBK, 65001 = UTF-8,
// 0 = the program's own text encoding (GBK).
inline constexpr int CODE_PAGE_ANSI = 0;
inline constexpr int CODE_PAGE_GBK = 936;
inline constexpr int CODE_PAGE_UTF8 = 65001;

// Decodes bytes of a code page into UTF-16. Invalid or truncated sequences
// become U+FFFD; an unknown code page gives an empty result.
std::u16string multibyte_to_wide(std::string_view bytes, int code_page);

// Encodes UTF-16 into a code page. Characters the code page cannot hold, and
// unpaired surrogates, become "?"; an unknown code page gives an empty result.
std::string wide_to_multibyte(std::u16string_view units, int code_page);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t code_point);

// The same by charset name ("UTF-8", "GBK", "GB18030", "UTF-16LE", ...).
// std::nullopt when the name is unknown.
std::optional<std::u16string> decode_charset(std::string_view bytes, const std::string& charset);
std::optional<std::string> encode_charset(std::u16string_view units, const std::string& charset);

// ---- messages -------------------------------------------------------------
// The language of this layer's messages: Chinese for the window, English for
// vokalin-cli, which chooses it once at its start.
enum class MessageLanguage { chinese, english };
void set_message_language(MessageLanguage language);
// The text of the language in use.
const char* localized(const char* chinese, const char* english);

// ---- folders --------------------------------------------------------------
// The folder of the running executable.
std::filesystem::path run_directory();

// The private per-user temporary folder: $XDG_RUNTIME_DIR when set, otherwise
// ${TMPDIR:-/tmp}/vokalin-<uid>, created with mode 0700. Empty when the folder
// cannot be made or is not safe (not owned by the user, or writable by others);
// error then says why.
std::filesystem::path private_temp_directory(std::string& error);

// True when path is owned by the current user and not writable by group or others.
// Errors of this layer are UTF-8 text for the user, in the language below.
bool is_private_to_user(const std::filesystem::path& path, std::string& error);

// A file-system path for GBK text, and back (paths on disk are UTF-8).
std::filesystem::path path_from_text(std::string_view gbk_text);
std::string text_from_path(const std::filesystem::path& path);

// Who may read a file the program writes: the user alone, or whoever the
// user's umask lets read it (files saved for the user).
enum class FileAccess { user_only, as_umask };

// A file written under a temporary name in the folder of its final path and
// renamed into place by commit(), so that a reader sees either the old file or
// the complete new one. The temporary name is hidden and as long whatever the
// final name is. Dropped without a successful commit(), the temporary file is
// removed.
class FileReplacement {
  public:
    FileReplacement(std::filesystem::path final_path, FileAccess access);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False once anything has failed; every later call then fails too.
    bool write(std::span<const std::uint8_t> bytes);
    bool commit();

    // errno of the first failure, 0 while none has happened.
    int error_number() const { return error_number_; }
    // "<path>: <system's reason>" of the first failure.
    const std::string& error() const { return error_; }
    const std::filesystem::path& final_path() const { return final_path_; }
    const std::filesystem::path& temporary_path() const { return temporary_path_; }

  private:
    void fail(const std::filesystem::path& path);

    std::filesystem::path final_path_;
    std::filesystem::path temporary_path_;
    int fd_ = -1;
    bool committed_ = false;
    int error_number_ = 0;
    std::string error_;
};

// The whole file at once through a FileReplacement. On failure error holds
// its error() and, when asked for, error_number its error_number().
bool write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           std::string& error, FileAccess access = FileAccess::as_umask,
                           int* error_number = nullptr);

// Whether a new file can be written at path before any work goes into it: a
// hidden file with a name as long as path's is made in path's folder, given
// room bytes and removed again. 0 when that worked, otherwise the errno it
// failed with (ENOENT, ENAMETOOLONG, EACCES, EROFS, ENOSPC, EFBIG ...). A
// file that is already at path is not touched.
int check_new_file(const std::filesystem::path& path, std::size_t room);

// Removes what processes that have ended left in folder under names of the
// form <prefix><pid>-<anything>: files, and folders with all they hold. Only
// the user's own entries are touched, and never those of a running process.
void remove_abandoned_files(const std::filesystem::path& folder, std::string_view prefix);

// An exclusive lock on a folder that no other process (and no other holder in
// this one) can take at the same time; it ends with unlock_folder or with the
// process. -1 when it is held elsewhere or the folder cannot be opened.
int lock_folder(const std::filesystem::path& folder);
void unlock_folder(int lock);

// ---- libraries ------------------------------------------------------------
// Loads a shared library by full path; nullptr on failure with error set.
void* load_library(const std::filesystem::path& path, std::string& error);
void* library_symbol(void* library, const char* name);
void unload_library(void* library);

// ---- processes ------------------------------------------------------------
// The running executable's full path, and its process id.
std::filesystem::path executable_path();
long process_id();
// True while a process of that id exists, whoever it belongs to.
bool process_exists(long pid);

// Starts argv[0] (a full path) with its arguments in a session of its own,
// its standard streams on /dev/null, without waiting: it outlives the program
// that started it. False with error set when it could not be started.
bool start_detached(const std::vector<std::string>& argv, std::string& error);

// ---- shell ----------------------------------------------------------------
// Hands a URL or a file to the desktop ("open" or "explore"). Tests replace the
// handler so that nothing is launched.
using OpenHandler = std::function<bool(const std::string& target_utf8, const std::string& verb)>;
bool shell_open(const std::string& target_utf8, const std::string& verb = "open");
OpenHandler set_open_handler(OpenHandler handler);

}  // namespace vokalin::platform
