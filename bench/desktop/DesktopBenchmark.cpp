// bench-desktop: figures of the resident program on a private X display.
//   capture   from the end of the drag (xdotool's button release) to the program taking the
//             clipboard, 800 x 200 px of text, first (cold) and then with the recogniser warm;
//             the clipboard is held by an xclip before each capture, which exits the moment
//             another client takes it, polled every millisecond; the drag starts 0.7 s after
//             the selection tool, as a user's would
//   opening   from starting `--capture` to the selection tool holding the pointer
//   tray      from the start of the process to its icon embedded by the tray host and shown:
//             the window tree is polled every millisecond for a window with the program's
//             _NET_WM_PID below another client's top-level, mapped and viewable
//   memory    resident memory while idle before the first capture (--login-item start)
//   wake-ups  context switches of all its threads over 10 s of idleness
//
//   bench-desktop [--runs N]
#include "e2e/Desktop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <thread>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// How long a user takes from the selection's start to the end of a short drag.
constexpr auto kUserDrag = 700ms;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void printSeries(const char* what, std::vector<double> values) {
    if (values.empty()) {
        std::printf("%-34s no measurement\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / values.size();
    std::printf("%-34s median %7.1f ms  min %7.1f  max %7.1f  mean %7.1f  (n=%zu)\n", what,
                values[values.size() / 2], values.front(), values.back(), mean, values.size());
}

// "Name:   123 kB" lines of /proc/PID/status (or of one task's status).
std::map<std::string, long> statusFields(const std::string& path) {
    std::map<std::string, long> fields;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream value(line.substr(colon + 1));
        long number = 0;
        if (value >> number)
            fields[line.substr(0, colon)] = number;
    }
    return fields;
}

struct Switches {
    long voluntary = 0;
    long involuntary = 0;
    std::map<std::string, long> byThread; // voluntary, by thread name and id
};

Switches switchesOf(pid_t pid) {
    Switches total;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        auto fields = statusFields(task.path().string() + "/status");
        std::ifstream commFile(task.path().string() + "/comm");
        std::string comm;
        std::getline(commFile, comm);
        total.voluntary += fields["voluntary_ctxt_switches"];
        total.involuntary += fields["nonvoluntary_ctxt_switches"];
        total.byThread[comm + "/" + task.path().filename().string()] =
            fields["voluntary_ctxt_switches"];
    }
    return total;
}

// User and system CPU time of the whole process, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

void benchTrayAndIdle(int runs) {
    std::vector<double> trayTimes;
    for (int run = 0; run < runs; ++run) {
        Desktop desktop;
        const auto start = Clock::now();
        auto program = desktop.startProgram({"--login-item"});
        auto icon = desktop.waitForTrayIcon(program->pid(), 20s, 1ms);
        const auto embedded = Clock::now();
        if (!icon) {
            std::printf("tray: run %d: no icon within 20 s\n", run + 1);
            continue;
        }
        trayTimes.push_back(ms(embedded - start));
        if (run != 0)
            continue;

        // Idle: let the start settle (checks run once at start), then look for 10 s.
        std::this_thread::sleep_for(3s);
        const std::string status = "/proc/" + std::to_string(program->pid()) + "/status";
        auto memory = statusFields(status);
        std::printf("memory (idle, --login-item)         VmRSS %ld kB  (RssAnon %ld, RssFile %ld, "
                    "RssShmem %ld)  VmHWM %ld kB  threads %ld\n",
                    memory["VmRSS"], memory["RssAnon"], memory["RssFile"], memory["RssShmem"],
                    memory["VmHWM"], memory["Threads"]);
        const Switches before = switchesOf(program->pid());
        const long ticksBefore = cpuTicks(program->pid());
        std::this_thread::sleep_for(10s);
        const Switches after = switchesOf(program->pid());
        const long ticksAfter = cpuTicks(program->pid());
        std::printf("wake-ups over 10 s idle             voluntary %ld  involuntary %ld  CPU %ld "
                    "ticks (of %ld/s)\n",
                    after.voluntary - before.voluntary, after.involuntary - before.involuntary,
                    ticksAfter - ticksBefore, ::sysconf(_SC_CLK_TCK));
        for (const auto& [thread, count] : after.byThread) {
            auto was = before.byThread.find(thread);
            const long delta = count - (was == before.byThread.end() ? 0 : was->second);
            if (delta != 0)
                std::printf("    thread %-28s %ld voluntary\n", thread.c_str(), delta);
        }
    }
    printSeries("start to tray icon embedded", trayTimes);
}

void benchCapture(int runs) {
    constexpr int left = 200, top = 150, width = 800, height = 200;
    const std::vector<std::string> lines = {"Pack my box with five dozen jugs",
                                            "Sphinx of black quartz, judge my vow",
                                            "How vexingly quick daft zebras jump"};
    std::string expected;
    for (const auto& line : lines)
        expected += (expected.empty() ? "" : "\n") + line;

    Desktop desktop;
    desktop.showText(left, top, width, height, 36, lines);
    desktop.moveTo(left + 1, top + 1);
    auto program = desktop.startProgram({"--login-item"});
    if (!desktop.waitForTrayIcon(program->pid(), 20s)) {
        std::printf("capture: the program did not come up\n");
        return;
    }

    std::vector<double> warm, toolPart, opening;
    int mismatches = 0;
    for (int run = 0; run <= runs; ++run) {
        desktop.setClipboard("marker " + std::to_string(run));
        desktop.moveTo(left + 1, top + 1);
        const auto asked = Clock::now();
        auto second = desktop.startProgram({"--capture"});
        auto tool = desktop.waitForSelectionTool(program->pid(), 10s);
        if (!tool || !desktop.waitUntilSelecting(10s)) {
            std::printf("capture: no selection started\n");
            return;
        }
        opening.push_back(ms(Clock::now() - asked));
        // A user needs a moment to drag; the recogniser gets ready meanwhile.
        std::this_thread::sleep_for(kUserDrag);
        // The drag covers the whole window: its last step ends on the far corner.
        desktop.drag(left, top, left + width, top + height);
        const auto dragged = Clock::now();
        // Also when the screenshot tool ends, to tell its share from the program's.
        std::optional<Clock::time_point> toolEnded;
        if (!desktop.waitUntilClipboardTaken(60s, 1ms, [&] {
                if (!toolEnded && !alive(*tool))
                    toolEnded = Clock::now();
            })) {
            std::printf("capture: nothing was copied within 60 s\n");
            return;
        }
        const double took = ms(Clock::now() - dragged);
        if (run != 0 && toolEnded)
            toolPart.push_back(ms(*toolEnded - dragged));
        if (desktop.clipboard() != expected)
            ++mismatches;
        if (run == 0)
            std::printf("%-34s %7.1f ms (first capture, recogniser cold)\n",
                        "drag end to clipboard", took);
        else
            warm.push_back(took);
        second->waitExit(3s);
    }
    printSeries("--capture to selecting", opening);
    printSeries("drag end to clipboard, warm", warm);
    printSeries("  of which until the tool ended", toolPart);
    std::printf("%-34s %d of %d captures differ from the shown text\n", "recognised text",
                mismatches, runs + 1);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    std::printf("bench-desktop: %d runs each, private Xvfb display, trayer as tray host\n", runs);
    benchCapture(runs);
    benchTrayAndIdle(runs);
    return 0;
}
