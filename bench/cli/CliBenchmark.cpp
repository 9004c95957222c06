// The process runner's costs: reading a 16 MiB standard output line by line through nextLine(),
// the peak memory while doing so, and the price of a one-shot run() of a version probe next to
// /bin/true.
//
//   bench-cli [ITERATIONS]
#include "FakeScenario.h"
#include "job/OCRWorkspace.h"
#include "process/CLIProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Finds the first line of /proc/self/status that starts with `field` and returns its number.
// Callers include the colon, as in "VmRSS:", so what is left is blanks, digits and the unit; stol
// skips the blanks and stops before "kB". Gives -1 if no line matches.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

double seconds(Clock::time_point begin) {
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

// Reads everything; with `childFirst` the child has written all of it before the first read, the
// worst case for what the runner holds.
void readStream(const char* label, const std::string& fake, const std::filesystem::path& dir,
                bool childFirst) {
    long before = statusKiB("VmRSS:");
    auto begin = Clock::now();
    auto process = CLIProcess::start(fake, {}, dir, 120);
    if (childFirst)
        process->finish();
    size_t lines = 0;
    size_t bytes = 0;
    while (auto line = process->nextLine()) {
        ++lines;
        // The extra byte stands for the line's newline, so the rate is that of the stream and not
        // of the text alone.
        bytes += line->size() + 1;
    }
    // Taken before stop(), so ending the child is not counted. Starting it is, and with
    // `childFirst` so is the wait in finish().
    double elapsed = seconds(begin);
    process->stop();
    // VmHWM is the high-water mark of this whole process, not of this call; the figure in brackets
    // is its distance from the resident size at the start of the call.
    std::printf("%-34s %9zu lines %7.1f MiB/s %6.2f Mlines/s   peak RSS %6.1f MiB (+%.1f)\n", label,
                lines, bytes / elapsed / (1 << 20), lines / elapsed / 1e6,
                statusKiB("VmHWM:") / 1024.0, (statusKiB("VmHWM:") - before) / 1024.0);
}

void timeRuns(const char* label, const std::string& path, const std::filesystem::path& dir,
              int iterations) {
    std::vector<double> ms;
    for (int i = 0; i < iterations; ++i) {
        auto begin = Clock::now();
        CLIProcess::run(path, {"--version"}, dir);
        ms.push_back(seconds(begin) * 1000);
    }
    // Sorting lets the median and p90 be read by index: of 100 runs they are ms[50] and ms[90], of
    // a single run both are ms[0].
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms)
        sum += m;
    std::printf("%-34s median %6.2f ms  mean %6.2f ms  p90 %6.2f ms  (%d runs)\n", label,
                ms[ms.size() / 2], sum / ms.size(), ms[ms.size() * 9 / 10], iterations);
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, and max turns that into 1, so timeRuns() has at
    // least one value to index and divide by.
    int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    OCRWorkspace workspace;
    auto dir = workspace.directory();
    constexpr long total = CLIProcess::defaultOutputLimit;
    auto lines80 = writeFakeCLI(dir / "lines80", "flood " + std::to_string(total) + " 80");
    auto lines2 = writeFakeCLI(dir / "lines2", "flood " + std::to_string(total) + " 2");
    auto version = writeFakeCLI(dir / "version", "raw fake-cli 1.0.0");

    std::printf("16 MiB of standard output through nextLine(), baseline RSS %.1f MiB\n",
                statusKiB("VmRSS:") / 1024.0);
    // The runs that read as they come go before the queued ones: the high-water mark does not fall
    // again, so a large peak would hide the smaller ones after it.
    readStream("80-byte lines, read as they come", lines80, dir, false);
    readStream("2-byte lines, read as they come", lines2, dir, false);
    readStream("80-byte lines, all queued first", lines80, dir, true);
    readStream("2-byte lines, all queued first", lines2, dir, true);

    std::printf("\none-shot run(path, {\"--version\"})\n");
    timeRuns("/bin/true", "/bin/true", dir, iterations);
    timeRuns("fake CLI (scenario, raw version)", version, dir, iterations);
    return 0;
}
