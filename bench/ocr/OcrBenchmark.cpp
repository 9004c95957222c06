// Recognition quality and speed on screenshot-like images with known text, next to the plain
// tesseract command line on the same files and languages.
//
//   bench-ocr [DIR...] [--worst N] [--show N] [--no-cli]
//
// Each DIR is one set: NAME.png with its exact text NAME.txt. Without DIR the four sets are read:
// the manual pages, the interface screenshots, our own tables, terminals and highlighted rows, and
// the screens of other renderers (web pages, GTK dialogs, terminals). A set is also scored per
// family, the names without their number (web, gtk, term; ui-en, ui-ja) or else their first part.
// The character error rate is the edit distance after NFKC, folding the typographic hyphens to
// "-" and collapsing white-space runs to one space, over the length of the known text; the second
// rate ignores white space altogether. --show prints what was read for the worst images. Besides
// the wall time, the processor time is printed: on a busy machine it is the steadier comparison.
// The command runs twice per image: as a user runs it (its OpenMP runtime starts a thread per
// core and more), and limited to one thread as this program limits itself.
#include "capture/OpenMPThreads.h"
#include "capture/VisionOCR.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <sys/resource.h>
#include <vector>

namespace {

QString normalized(const QString& text, bool dropSpaces) {
    QString t = text.normalized(QString::NormalizationForm_KC);
    static const QRegularExpression hyphens("[\u2010\u2011\u2212]");
    static const QRegularExpression spaces("\\s+");
    t = t.replace(hyphens, "-").replace(spaces, dropSpaces ? "" : " ").trimmed();
    return t;
}

long editDistance(const QList<uint>& a, const QList<uint>& b) {
    std::vector<long> prev(b.size() + 1), cur(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        prev[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j)
            cur[j] = std::min(
                {prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

double threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The processor time of the finished child processes, user and system.
double childrenCpuNs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ns = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_usec) * 1e3;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

struct Score {
    long errors = 0, length = 0, errorsNoSpace = 0, lengthNoSpace = 0;
    void add(const QString& truth, const QString& got) {
        auto t = normalized(truth, false).toUcs4(), g = normalized(got, false).toUcs4();
        auto tn = normalized(truth, true).toUcs4(), gn = normalized(got, true).toUcs4();
        errors += editDistance(t, g);
        length += t.size();
        errorsNoSpace += editDistance(tn, gn);
        lengthNoSpace += tn.size();
    }
    double rate() const { return length ? 100.0 * errors / length : 0; }
    double rateNoSpace() const { return lengthNoSpace ? 100.0 * errorsNoSpace / lengthNoSpace : 0; }
};

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct Options {
    int worst = 8;
    int show = 0;
    bool withCli = true;
};

// "web-012" → "web", "ui-ja-003" → "ui-ja", "term-df-9x15" → "term".
QString familyOf(const QString& image) {
    const QString name = image.chopped(4);
    static const QRegularExpression numbered("^(.+)-[0-9]+$");
    if (const auto match = numbered.match(name); match.hasMatch())
        return match.captured(1);
    return name.section('-', 0, 0);
}

struct Summary {
    QString dir;
    size_t images = 0;
    Score ours, cli;
    std::map<QString, Score> families, cliFamilies;
    double oursMs = 0, cliMs = 0, cliOneMs = 0;
    double oursCpuMs = 0, cliCpuMs = 0, cliOneCpuMs = 0;
};

const std::vector<std::string> kLanguages{"ja-JP", "en-US"};

Summary measure(const QString& dir, const Options& options) {
    Summary summary;
    summary.dir = dir;
    const QStringList images = QDir(dir).entryList({"*.png"}, QDir::Files, QDir::Name);
    if (images.isEmpty())
        return summary;
    summary.images = static_cast<size_t>(images.size());

    // Load the models once, as the resident program has them loaded.
    try {
        VisionOCR::recognize((QDir(dir).filePath(images.first())).toStdString(), kLanguages);
    } catch (...) {
    }

    struct Row {
        QString name, truth, got;
        double ours, cli;
        long errors, length;
    };
    std::vector<Row> rows;
    qint64 oursNs = 0, cliNs = 0, cliOneNs = 0;
    double oursCpuNs = 0, cliCpuNs = 0, cliOneCpuNs = 0;
    QProcessEnvironment asUsersRunIt = QProcessEnvironment::systemEnvironment();
    asUsersRunIt.remove("OMP_THREAD_LIMIT");
    QProcessEnvironment oneThread = asUsersRunIt;
    oneThread.insert("OMP_THREAD_LIMIT", "1");
    for (const QString& image : images) {
        const QString path = QDir(dir).filePath(image);
        const QString truth = readText(path.chopped(4) + ".txt");
        QElapsedTimer timer;
        const double cpuStart = threadCpuNs();
        timer.start();
        QString got;
        try {
            got = QString::fromStdString(VisionOCR::recognize(path.toStdString(), kLanguages));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(image), e.what());
        }
        oursNs += timer.nsecsElapsed();
        oursCpuNs += threadCpuNs() - cpuStart;
        Score one;
        one.add(truth, got);
        summary.ours.add(truth, got);
        summary.families[familyOf(image)].add(truth, got);

        double cliRate = 0;
        if (options.withCli) {
            const auto run = [&](const QProcessEnvironment& environment, qint64& ns,
                                 double& cpuNs) {
                QProcess tess;
                tess.setProcessEnvironment(environment);
                const double childStart = childrenCpuNs();
                timer.restart();
                tess.start("tesseract", {path, "stdout", "-l", "jpn+eng"});
                tess.waitForFinished(120000);
                ns += timer.nsecsElapsed();
                cpuNs += childrenCpuNs() - childStart;
                return QString::fromUtf8(tess.readAllStandardOutput());
            };
            const QString cliText = run(asUsersRunIt, cliNs, cliCpuNs);
            run(oneThread, cliOneNs, cliOneCpuNs);
            Score c;
            c.add(truth, cliText);
            summary.cli.add(truth, cliText);
            summary.cliFamilies[familyOf(image)].add(truth, cliText);
            cliRate = c.rate();
        }
        rows.push_back({image, truth, got, one.rate(), cliRate, one.errors, one.length});
    }
    summary.oursMs = static_cast<double>(oursNs) / static_cast<double>(images.size()) / 1e6;
    summary.cliMs = static_cast<double>(cliNs) / static_cast<double>(images.size()) / 1e6;
    summary.oursCpuMs = oursCpuNs / static_cast<double>(images.size()) / 1e6;
    summary.cliCpuMs = cliCpuNs / static_cast<double>(images.size()) / 1e6;
    summary.cliOneMs = static_cast<double>(cliOneNs) / static_cast<double>(images.size()) / 1e6;
    summary.cliOneCpuMs = cliOneCpuNs / static_cast<double>(images.size()) / 1e6;

    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.errors > b.errors; });
    std::printf("%s, worst images (ours):\n", qPrintable(dir));
    for (int i = 0; i < options.worst && i < static_cast<int>(rows.size()); ++i)
        std::printf("  %-16s %3ld errors / %4ld chars  CER %6.2f%%  (cli %6.2f%%)\n",
                    qPrintable(rows[i].name), rows[i].errors, rows[i].length, rows[i].ours,
                    rows[i].cli);
    for (int i = 0; i < options.show && i < static_cast<int>(rows.size()); ++i)
        std::printf("--- %s\n%s\n+++\n%s\n", qPrintable(rows[i].name),
                    qPrintable(rows[i].truth.trimmed()), qPrintable(rows[i].got));
    std::printf("\n");
    return summary;
}

} // namespace

int main(int argc, char** argv) {
    OpenMPThreads::limitToOne(argv, "/proc/self/exe"); // measure what the program runs
    QCoreApplication app(argc, argv);
    Options options;
    QStringList dirs;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == "--worst" && i + 1 < args.size())
            options.worst = args[++i].toInt();
        else if (args[i] == "--show" && i + 1 < args.size())
            options.show = args[++i].toInt();
        else if (args[i] == "--no-cli")
            options.withCli = false;
        else
            dirs << args[i];
    }
    if (dirs.isEmpty())
        dirs = {KORVANE_OCR_DEV, KORVANE_OCR_DEV_UI, KORVANE_OCR_UI_TABLES, KORVANE_OCR_DEV_REAL};

    std::vector<Summary> summaries;
    for (const QString& dir : dirs) {
        summaries.push_back(measure(dir, options));
        if (summaries.back().images == 0) {
            std::fprintf(stderr, "no images in %s\n", qPrintable(dir));
            return 1;
        }
    }

    std::printf("languages jpn+eng, OMP_THREAD_LIMIT=%s\n",
                qEnvironmentVariableIsSet("OMP_THREAD_LIMIT")
                    ? qgetenv("OMP_THREAD_LIMIT").constData()
                    : "unset");
    for (const Summary& s : summaries) {
        std::printf("\n%s (%zu images)\n", qPrintable(QDir(s.dir).dirName()), s.images);
        std::printf("  %-22s %10s %16s %14s %14s\n", "", "CER", "CER (no spaces)", "ms per image",
                    "cpu ms");
        std::printf("  %-22s %9.2f%% %15.2f%% %14.1f %14.1f\n", "korvane (warm)", s.ours.rate(),
                    s.ours.rateNoSpace(), s.oursMs, s.oursCpuMs);
        if (s.families.size() > 1)
            for (const auto& [family, score] : s.families) {
                const QString label = "  " + family;
                std::printf("  %-22s %9.2f%% %15.2f%%", qPrintable(label), score.rate(),
                            score.rateNoSpace());
                if (options.withCli)
                    std::printf("   (command %.2f%%)", s.cliFamilies.at(family).rate());
                std::printf("\n");
            }
        if (options.withCli) {
            std::printf("  %-22s %9.2f%% %15.2f%% %14.1f %14.1f\n", "tesseract command",
                        s.cli.rate(), s.cli.rateNoSpace(), s.cliMs, s.cliCpuMs);
            std::printf("  %-22s %10s %16s %14.1f %14.1f\n", "  one thread", "", "", s.cliOneMs,
                        s.cliOneCpuMs);
            std::printf("  %-22s %10.2f %16.2f %14.2f %14.2f\n", "ratio (ours / cli)",
                        s.ours.rate() / s.cli.rate(), s.ours.rateNoSpace() / s.cli.rateNoSpace(),
                        s.oursMs / s.cliMs, s.oursCpuMs / s.cliCpuMs);
            std::printf("  %-22s %10s %16s %14.2f %14.2f\n", "  to one thread", "", "",
                        s.oursMs / s.cliOneMs, s.oursCpuMs / s.cliOneCpuMs);
        }
    }
    return 0;
}
