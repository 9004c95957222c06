// Recognition quality and speed on screenshot-like images with known text, next to the plain
// tesseract command line on the same files and languages.
//
//   bench-ocr [DIR] [--worst N] [--no-cli]
//
// DIR holds NAME.png with its exact text NAME.txt. The character error rate is the edit distance
// after NFKC and collapsing white-space runs to one space, over the length of the known text;
// the second rate ignores white space altogether.
#include "capture/OpenMPThreads.h"
#include "capture/VisionOCR.h"
#include "model/LocalizedError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString normalized(const QString& text, bool dropSpaces) {
    QString t = text.normalized(QString::NormalizationForm_KC);
    static const QRegularExpression spaces("\\s+");
    t = t.replace(spaces, dropSpaces ? "" : " ").trimmed();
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

} // namespace

int main(int argc, char** argv) {
    OpenMPThreads::limitToOne(argv); // measure what the program runs
    QCoreApplication app(argc, argv);
    QString dir = KORVANE_OCR_DEV;
    int worst = 8;
    bool withCli = true;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == "--worst" && i + 1 < args.size())
            worst = args[++i].toInt();
        else if (args[i] == "--no-cli")
            withCli = false;
        else
            dir = args[i];
    }
    const QStringList images = QDir(dir).entryList({"*.png"}, QDir::Files, QDir::Name);
    if (images.isEmpty()) {
        std::fprintf(stderr, "no images in %s\n", qPrintable(dir));
        return 1;
    }
    const std::vector<std::string> languages{"ja-JP", "en-US"};

    // Load the models once, as the resident program has them loaded.
    try {
        VisionOCR::recognize((QDir(dir).filePath(images.first())).toStdString(), languages);
    } catch (...) {
    }

    struct Row {
        QString name;
        double ours, cli;
        long errors, length;
    };
    std::vector<Row> rows;
    Score ours, cli;
    qint64 oursNs = 0, cliNs = 0;
    for (const QString& image : images) {
        const QString path = QDir(dir).filePath(image);
        const QString truth = readText(path.chopped(4) + ".txt");
        QElapsedTimer timer;
        timer.start();
        QString got;
        try {
            got = QString::fromStdString(VisionOCR::recognize(path.toStdString(), languages));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(image), e.what());
        }
        oursNs += timer.nsecsElapsed();
        Score one;
        one.add(truth, got);
        ours.add(truth, got);

        double cliRate = 0;
        if (withCli) {
            QProcess tess;
            timer.restart();
            tess.start("tesseract", {path, "stdout", "-l", "jpn+eng"});
            tess.waitForFinished(120000);
            cliNs += timer.nsecsElapsed();
            const QString cliText = QString::fromUtf8(tess.readAllStandardOutput());
            Score c;
            c.add(truth, cliText);
            cli.add(truth, cliText);
            cliRate = c.rate();
        }
        rows.push_back({image, one.rate(), cliRate, one.errors, one.length});
    }

    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return a.errors > b.errors; });
    std::printf("worst images (ours):\n");
    for (int i = 0; i < worst && i < static_cast<int>(rows.size()); ++i)
        std::printf("  %-12s %3ld errors / %4ld chars  CER %6.2f%%  (cli %6.2f%%)\n",
                    qPrintable(rows[i].name), rows[i].errors, rows[i].length, rows[i].ours,
                    rows[i].cli);

    const double n = static_cast<double>(images.size());
    std::printf("\n%zu images, languages jpn+eng, OMP_THREAD_LIMIT=%s\n",
                static_cast<size_t>(images.size()),
                qEnvironmentVariableIsSet("OMP_THREAD_LIMIT")
                    ? qgetenv("OMP_THREAD_LIMIT").constData()
                    : "unset");
    std::printf("%-22s %10s %16s %14s\n", "", "CER", "CER (no spaces)", "ms per image");
    std::printf("%-22s %9.2f%% %15.2f%% %14.1f\n", "korvane (warm)", ours.rate(),
                ours.rateNoSpace(), oursNs / n / 1e6);
    if (withCli) {
        std::printf("%-22s %9.2f%% %15.2f%% %14.1f\n", "tesseract command", cli.rate(),
                    cli.rateNoSpace(), cliNs / n / 1e6);
        std::printf("%-22s %10.2f %16.2f %14.2f\n", "ratio (ours / cli)", ours.rate() / cli.rate(),
                    ours.rateNoSpace() / cli.rateNoSpace(),
                    static_cast<double>(oursNs) / static_cast<double>(cliNs));
    }
    return 0;
}
