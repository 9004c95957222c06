// Peak memory and time of `korvane-tobbin --recognize` on images whose layout costs far more than
// their size suggests: a checkerboard of 2-pixel squares (25 KB as PNG, 8192 × 8192) and a page of
// noise. Each runs as a child of its own, so that its peak is its own; the figures are printed,
// nothing is judged.
//
//   bench-recognize-limits [SIZE]   (default 8192; the noise page is half as wide)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <leptonica/allheaders.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path checkerboard(const fs::path& folder, int size) {
    Pix* pix = pixCreate(size, size, 1);
    for (int y = 0; y < size; ++y) {
        l_uint32* line = pixGetData(pix) + static_cast<ptrdiff_t>(y) * pixGetWpl(pix);
        for (int x = 0; x < size; ++x)
            if (((x / 2) + (y / 2)) % 2)
                SET_DATA_BIT(line, x);
    }
    const auto path = folder / "checkerboard.png";
    pixWrite(path.c_str(), pix, IFF_PNG);
    pixDestroy(&pix);
    return path;
}

fs::path noise(const fs::path& folder, int size) {
    Pix* pix = pixCreate(size, size, 8);
    std::mt19937 random(1);
    for (int y = 0; y < size; ++y) {
        l_uint32* line = pixGetData(pix) + static_cast<ptrdiff_t>(y) * pixGetWpl(pix);
        for (int x = 0; x < size; ++x)
            SET_DATA_BYTE(line, x, random() & 0xFF);
    }
    const auto path = folder / "noise.png";
    pixWrite(path.c_str(), pix, IFF_PNG);
    pixDestroy(&pix);
    return path;
}

void measure(const fs::path& image, const fs::path& config) {
    std::fflush(stdout); // not once more from the child
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("OMP_THREAD_LIMIT", "1", 0);
        std::freopen("/dev/null", "w", stdout);
        ::execl(KORVANE_BINARY, KORVANE_BINARY, "--recognize", image.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-18s %9.0f KB file  %7.1f s  peak %7.1f MB  exit %d\n", image.filename().c_str(),
                static_cast<double>(fs::file_size(image)) / 1e3, seconds,
                static_cast<double>(usage.ru_maxrss) / 1024.0,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

} // namespace

int main(int argc, char** argv) {
    const int size = argc > 1 ? std::atoi(argv[1]) : 8192;
    if (size < 16)
        return 2;
    setMsgSeverity(L_SEVERITY_NONE);
    char name[] = "/tmp/korvane-bench-XXXXXX";
    if (!::mkdtemp(name))
        return 1;
    const fs::path folder = name;
    fs::create_directories(folder / "config");
    std::printf(
        "--recognize, one thread, default languages (the refusal message goes to stderr)\n");
    measure(checkerboard(folder, size), folder / "config");
    measure(noise(folder, size / 2), folder / "config");
    fs::remove_all(folder);
    return 0;
}
