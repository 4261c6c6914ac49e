/*
 * Finds the folder that holds the reading data, and finds the folder of the running executable
 * that the search starts from.
 */
#include "reading/data_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "reading/front_end.h"

namespace vokalin::reading {

std::string reading_data_folder(const std::string& program_folder) {
    // A non-empty VOKALIN_READING_DATA is returned as it is, without checking that it holds a
    // lexicon.
    if (const char* chosen = std::getenv("VOKALIN_READING_DATA"); chosen && *chosen) return chosen;
    std::vector<std::string> candidates;
    if (!program_folder.empty()) {
        candidates.push_back(program_folder + "/reading");
        candidates.push_back(program_folder + "/../share/vokalin/reading");
    }
    candidates.push_back(VOKALIN_READING_BUILD_DATA);
    candidates.push_back(VOKALIN_READING_INSTALLED_DATA);
    std::error_code error;
    for (const std::string& folder : candidates) {
        // The error_code overload reports unreadable paths as false instead of throwing.
        if (std::filesystem::is_regular_file(folder + "/" + LEXICON_FILE, error)) return folder;
    }
    return candidates.front();
}

std::string running_program_folder() {
    std::error_code error;
    // Linux-specific. When the link cannot be read the result is empty, and reading_data_folder
    // then skips the two program-relative candidates.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

}  // namespace vokalin::reading
