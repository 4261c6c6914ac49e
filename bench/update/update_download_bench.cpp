// Throughput of the update download: the local services publish a file, the
// program's share-site resolver finds its direct link, and the file is
// fetched in turn the way the update window does it (HttpDownload, reads of
// 20480 bytes, each written to the ".tmp" file at once) and by the curl tool
// into a file.
//
//     update_download_bench [megabytes] [rounds]     (default 50 and 7)
//     update_download_bench --once URL FILE           one download, for timing from outside
//     update_download_bench --resolve SHARE           prints the direct link of a share page
//                                                     (VOKALIN_CLOUD_DISK_BASE set)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/http_download.h"
#include "services/remote_services.h"
#include "update/cloud_disk_links.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The way the update download writes: the read buffer goes to the file at once.
std::uintmax_t program_download(const std::string& url, const fs::path& file) {
    vokalin::HttpDownload download;
    // The open must succeed with status 200. Anything else gives 0, which every caller reads as
    // failure.
    if (!download.open(url,
                       {"User-Agent:Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; KV3TB; "
                        ".NET CLR 2.0.50727; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)"},
                       "Agent1") ||
        download.status() != 200) {
        return 0;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<std::uint8_t> buffer(20480);
    std::uintmax_t total = 0;
    // The loop ends when read returns 0. Each chunk is written before the next read, so the file
    // grows as the data arrives instead of being buffered whole.
    while (const std::size_t n = download.read(buffer.data(), buffer.size())) {
        out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(n));
        total += n;
    }
    out.close();
    // Returns the byte count only if the download reports completion and the stream survived every
    // write and the close. A short or failed transfer gives 0, which the timed loop catches by
    // comparing with the published size.
    return download.completed() && out ? total : 0;
}

bool curl_download(const std::string& url, const fs::path& file) {
    // -f makes an HTTP error a nonzero exit, and --noproxy "*" keeps curl from going through any
    // proxy set in the environment.
    std::vector<std::string> words{"curl", "-s", "-f", "--noproxy", "*", "-o", file.string(), url};
    std::vector<char*> argv;
    // The pointers point into words, which stays alive until the spawn and the wait are over.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // True only when curl exited normally with status 0. A signal or an error status counts as
    // failure.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Takes a copy so that sorting leaves the caller's order alone. For example, {3, 1, 2} gives 2,
// and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The timed span includes the lambda's own checks, such as the size comparison. Any failure ends
// the whole benchmark with exit code 1 rather than skewing a median.
template <typename Download>
double seconds(Download download) {
    const auto start = Clock::now();
    if (!download()) {
        std::fprintf(stderr, "a download failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--once") {
        return program_download(argv[2], argv[3]) > 0 ? 0 : 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--resolve") {
        const std::string link = vokalin::CloudDiskLinks().resolve_share_link(argv[2]);
        std::printf("%s\n", link.c_str());
        return link.empty() ? 1 : 0;
    }
    // atoi gives 0 for text that is not a number, so such arguments fail the check below.
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 50;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    if (megabytes < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: update_download_bench [megabytes] [rounds]\n");
        return 2;
    }

    const fs::path folder =
        fs::temp_directory_path() / ("vokalin-download-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path published = folder / "Vokalin-3.10.exe";
    {
        std::ofstream out(published, std::ios::binary);
        std::string block(1 << 20, '\0');
        // The file is megabytes blocks of 1 << 20 bytes. The default 50 gives 52428800 bytes.
        for (int m = 0; m < megabytes; ++m) {
            for (std::size_t i = 0; i < block.size(); ++i) {
                // Each byte depends on its offset and on the block number, so no two blocks are
                // alike.
                block[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(m)) % 251);
            }
            out << block;
        }
    }
    const std::uintmax_t size = fs::file_size(published);

    double program = 0, tool = 0;
    std::vector<double> program_times, tool_times, ratios;
    {
        vokalin::services::ServicesOptions options;
        options.update = vokalin::services::ShareSiteOptions{.update_file = published};
        options.signing_key = VOKALIN_SIGNING_KEY;
        // The services live until the end of this block, so every download below runs while they
        // are up.
        vokalin::services::RemoteServices services(options);
        std::string base;
        // Each setting the services report is put into this process's environment, where the
        // --resolve mode also expects VOKALIN_CLOUD_DISK_BASE. The base is kept to build the share
        // page's address.
        for (const auto& [name, value] : services.assignments()) {
            setenv(name.c_str(), value.c_str(), 1);
            if (name == "VOKALIN_CLOUD_DISK_BASE") base = value;
        }
        vokalin::CloudDiskLinks links;
        const std::string url = links.resolve_share_link(base + "s/vokalin");
        if (url.empty()) {
            std::fprintf(stderr, "the share did not resolve\n");
            return 1;
        }
        std::printf("%s (%ju bytes), %d rounds, each: the program's download, then curl\n",
                    url.c_str(), size, rounds);
        // One of each first, to warm the page cache and the connections' code paths.
        program_download(url, folder / "program.tmp");
        curl_download(url, folder / "curl.out");
        // Within each round the program and curl run one right after the other, so a busy moment
        // weighs on both alike.
        for (int round = 0; round < rounds; ++round) {
            program =
                seconds([&] { return program_download(url, folder / "program.tmp") == size; });
            tool = seconds([&] {
                return curl_download(url, folder / "curl.out") &&
                       fs::file_size(folder / "curl.out") == size;
            });
            program_times.push_back(program);
            tool_times.push_back(tool);
            // The ratio is taken per round. Its median can differ from the ratio of the two
            // medians printed above it.
            ratios.push_back(program / tool);
        }
    }
    fs::remove_all(folder);

    // Decimal megabytes. The default file is 52428800 / 1e6, about 52.4 MB.
    const double mb = static_cast<double>(size) / 1e6;
    std::printf("  curl -o                       median %7.3f s  %8.1f MB/s (baseline)\n",
                median(tool_times), mb / median(tool_times));
    std::printf("  HttpDownload, 20480-byte reads median %7.3f s  %8.1f MB/s\n",
                median(program_times), mb / median(program_times));
    std::printf("  time ratio program/curl: median %.3f (min %.3f, max %.3f)\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
