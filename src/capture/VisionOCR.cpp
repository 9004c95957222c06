#include "capture/VisionOCR.h"

#include "capture/ImageComplexity.h"
#include "capture/RuleLine.h"
#include "capture/ScreenImage.h"
#include "capture/TesseractEngines.h"
#include "capture/TextDirection.h"
#include "common/Unicode.h"
#include "job/Cancellation.h"
#include "job/OCRResult.h"
#include "model/OCRError.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <leptonica/allheaders.h>
#include <memory>
#include <string_view>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

namespace VisionOCR {
namespace {

struct LanguageName {
    std::string_view code;
    std::string_view engine;
};

// The codes the settings use, with the recogniser's model names.
constexpr std::array<LanguageName, 18> kLanguages{{
    {"en-US", "eng"},
    {"fr-FR", "fra"},
    {"it-IT", "ita"},
    {"de-DE", "deu"},
    {"es-ES", "spa"},
    {"pt-BR", "por"},
    {"zh-Hans", "chi_sim"},
    {"zh-Hant", "chi_tra"},
    {"yue-Hans", "chi_sim"},
    {"yue-Hant", "chi_tra"},
    {"ko-KR", "kor"},
    {"ja-JP", "jpn"},
    {"ru-RU", "rus"},
    {"uk-UA", "ukr"},
    {"th-TH", "tha"},
    {"vi-VT", "vie"},
    {"ar-SA", "ara"},
    {"ars-SA", "ara"},
}};

std::string engineLanguages(const std::vector<std::string>& languages) {
    std::string joined;
    for (const auto& code : languages) {
        auto name = engineLanguage(code);
        if (joined.find(*name) != std::string::npos) // zh-Hans and yue-Hans share one model
            continue;
        if (!joined.empty())
            joined += '+';
        joined += *name;
    }
    return joined.empty() ? "eng" : joined;
}

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};

// The limits of one recognition, asked between its steps and, through the engine's monitor,
// between the words the engine recognises.
class Stopper {
public:
    explicit Stopper(const Limits& limits) : cancellation_(limits.cancellation) {
        if (limits.timeLimit) {
            // As the CLIs' deadlines: NaN and negative limits have passed, huge ones are capped.
            const double seconds =
                std::isnan(*limits.timeLimit) ? 0.0 : std::clamp(*limits.timeLimit, 0.0, 1e9);
            deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds));
        }
        monitor_.cancel = &Stopper::stopRequested;
        monitor_.cancel_this = this;
    }
    Stopper(const Stopper&) = delete;
    Stopper& operator=(const Stopper&) = delete;

    // OCRError::cancelled or OCRError::timeout once either applies.
    void check() const {
        if (cancellation_)
            cancellation_->check();
        if (deadline_ && Clock::now() >= *deadline_)
            throw OCRError::timeout();
    }

    // Recognises the engine's image or rectangle. An engine stopped halfway is dropped rather
    // than pooled: its state after an interrupted page is nothing to rely on.
    void recognize(TesseractEngines::Lease& engine) {
        check();
        if (engine->Recognize(&monitor_) == 0)
            return;
        engine.discard();
        check();
        throw OCRError::invalidImage();
    }

private:
    using Clock = std::chrono::steady_clock;

    static bool stopRequested(void* self, int) {
        const auto& stopper = *static_cast<const Stopper*>(self);
        return (stopper.cancellation_ && stopper.cancellation_->isCancelled()) ||
               (stopper.deadline_ && Clock::now() >= *stopper.deadline_);
    }

    std::shared_ptr<Cancellation> cancellation_;
    std::optional<Clock::time_point> deadline_;
    tesseract::ETEXT_DESC monitor_;
};

} // namespace

std::optional<std::string> engineLanguage(const std::string& code) {
    for (const auto& l : kLanguages)
        if (l.code == code)
            return std::string(l.engine);
    return std::nullopt;
}

std::vector<std::string> supportedLanguages() {
    std::vector<std::string> supported;
    auto dir = TesseractEngines::dataDirectory();
    if (!dir)
        return supported;
    for (const auto& l : kLanguages) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(*dir / (std::string(l.engine) + ".traineddata"), ec))
            supported.emplace_back(l.code);
    }
    return supported;
}

void validateLanguages(const std::vector<std::string>& languages) {
    if (languages.empty())
        return;
    const auto supported = supportedLanguages();
    for (const auto& code : languages) {
        if (std::find(supported.begin(), supported.end(), code) == supported.end())
            throw OCRError::invalidLanguage(code);
    }
}

std::string withoutFrameSides(const std::string& line) {
    // The engine ends a line with its break, which would hide a bar at the end.
    const std::string trimmed = Unicode::trimmed(line);
    auto decoded = Unicode::decode(trimmed);
    if (!decoded || decoded->find(U'|') == std::u32string::npos)
        return trimmed;
    const std::u32string& s = *decoded;
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        if (s[i] != U'|' && s[i] != U' ') {
            out.push_back(s[i++]);
            continue;
        }
        size_t end = i;
        int bars = 0;
        while (end < s.size() && (s[end] == U'|' || s[end] == U' '))
            bars += s[end++] == U'|';
        // Bars against a slash or a dash at the start are drawn text ("||/", "|--").
        if (i == 0 && end < s.size() && s[end - 1] == U'|' &&
            std::u32string_view(U"/\\-+`").find(s[end]) != std::u32string_view::npos) {
            out.append(s, i, end - i);
            i = end;
            continue;
        }
        const bool atEnd = i == 0 || end == s.size();
        const bool againstCJK =
            (i > 0 && Unicode::isCJK(s[i - 1])) || (end < s.size() && Unicode::isCJK(s[end]));
        if (bars == 0 || (!atEnd && bars == 1 && !againstCJK))
            out.append(s, i, end - i);
        else if (!atEnd)
            out.push_back(U'\t');
        i = end;
    }
    return Unicode::encode(out);
}

namespace {

struct Word {
    std::string text;
    float confidence = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    std::string reread;    // the Latin model's reading, when it is surer
    bool drawn = false;    // an indicator or a frame's side, no text
    bool absorbed = false; // read again as part of the word before it
};

// The recogniser's own line text keeps its spacing decisions; the words locate the rereads.
struct Line {
    std::string text;
    std::vector<Word> words;
    int left = 0, top = 0, right = 0, bottom = 0;
};

bool isLatinWord(const std::string& text) {
    bool letter = false;
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
        letter = letter || std::isalpha(c);
    }
    return letter;
}

bool hasCJK(const Line& line) {
    for (const auto& word : line.words) {
        auto d = Unicode::decode(word.text);
        if (d && std::any_of(d->begin(), d->end(), Unicode::isCJK))
            return true;
    }
    return false;
}

std::vector<Line> readLines(tesseract::TessBaseAPI& engine) {
    std::vector<Line> lines;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (!it || it->Empty(tesseract::RIL_WORD))
        return lines;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || lines.empty()) {
            lines.emplace_back();
            std::unique_ptr<char[], TextDeleter> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (text)
                lines.back().text = text.get();
            auto& l = lines.back();
            it->BoundingBox(tesseract::RIL_TEXTLINE, &l.left, &l.top, &l.right, &l.bottom);
        }
        std::unique_ptr<char[], TextDeleter> raw(it->GetUTF8Text(tesseract::RIL_WORD));
        if (!raw || raw[0] == 0)
            continue;
        Word word;
        word.text = raw.get();
        word.confidence = it->Confidence(tesseract::RIL_WORD);
        it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom);
        lines.back().words.push_back(std::move(word));
    } while (it->Next(tesseract::RIL_WORD));
    return lines;
}

} // namespace

bool isLetterCorrection(const std::string& word, const std::string& reread) {
    std::vector<size_t> prev(reread.size() + 1), cur(reread.size() + 1);
    for (size_t j = 0; j <= reread.size(); ++j)
        prev[j] = j;
    for (size_t i = 1; i <= word.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= reread.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1,
                               prev[j - 1] + (word[i - 1] == reread[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[reread.size()] <= std::max<size_t>(1, word.size() / 2);
}

namespace {

// Where the engine is this sure of a Latin word inside a Japanese line, the Latin model reads it
// the same; below it, the word is read again with the Latin model and, on a Japanese page, with
// the CJK models.
constexpr float kSureOfLatin = 90;

// A model trained on CJK text misreads the Latin words inside its lines (p as D, l as I).
// Those words are read again on their own with the Latin model, which wins when surer.
void rereadLatinWords(std::vector<Line>& lines, Pix* page, Stopper& stopper) {
    std::optional<TesseractEngines::Lease> latin;
    for (auto& line : lines) {
        if (!hasCJK(line))
            continue;
        for (auto& word : line.words) {
            if (!isLatinWord(word.text) || word.confidence >= kSureOfLatin)
                continue;
            if (!latin) {
                latin.emplace(TesseractEngines::shared().acquire("eng"));
                (*latin)->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
                (*latin)->SetImage(page);
            }
            const int margin = std::max(2, (word.bottom - word.top) / 4);
            (*latin)->SetRectangle(word.left - margin, word.top - margin,
                                   word.right - word.left + 2 * margin,
                                   word.bottom - word.top + 2 * margin);
            stopper.recognize(*latin);
            std::unique_ptr<char[], TextDeleter> raw((*latin)->GetUTF8Text());
            if (!raw)
                continue;
            const std::string text = Unicode::trimmed(raw.get());
            const float confidence = static_cast<float>((*latin)->MeanTextConf());
            if (!text.empty() && text.find(' ') == std::string::npos &&
                confidence > word.confidence && isLetterCorrection(word.text, text))
                word.reread = text;
        }
    }
}

// The model names of `models` other than the Latin one ("jpn+eng" → "jpn").
std::string withoutLatin(const std::string& models) {
    std::string rest;
    size_t start = 0;
    while (start <= models.size()) {
        const size_t end = std::min(models.find('+', start), models.size());
        const std::string name = models.substr(start, end - start);
        if (name != "eng")
            rest += (rest.empty() ? "" : "+") + name;
        start = end + 1;
    }
    return rest;
}

// The middle of the widest run of columns without ink between `from` and `to` in the rows of
// `top` to `bottom`: the space between two words, whose boxes the engine only estimates. `to`
// when there is none.
int widestGap(Pix* page, int top, int bottom, int from, int to) {
    const int width = pixGetWidth(page), height = pixGetHeight(page), wpl = pixGetWpl(page);
    const l_uint32* data = pixGetData(page);
    top = std::max(top, 0);
    bottom = std::min(bottom, height);
    from = std::max(from, 0);
    to = std::min(to, width);
    int best = to, bestWidth = 0, run = 0;
    for (int x = from; x < to; ++x) {
        bool ink = false;
        for (int y = top; y < bottom && !ink; ++y)
            ink = GET_DATA_BYTE(data + y * wpl, x) < 128;
        run = ink ? 0 : run + 1;
        if (run > bestWidth) {
            bestWidth = run;
            best = x - run / 2;
        }
    }
    return best;
}

// With a Latin model beside it, the engine sometimes takes CJK text for Latin letters: a whole
// line it is unsure of (a button's label, a word beside an indicator), and on a page of mostly
// Japanese lines also a phrase it is fairly sure of (a table's cell between codes and numbers, a
// word after a Latin one). Such a span is read again with the CJK models alone, which win when
// they find CJK text and are surer.
void rereadUnsureLatinLines(std::vector<Line>& lines, const std::string& cjkModels, Pix* page,
                            Stopper& stopper) {
    std::optional<TesseractEngines::Lease> cjk;
    struct Span {
        size_t first, last; // of the line's written words
        bool wholeLine;
        bool unsure = false; // found by the engine's doubt alone: as good as its words on average
    };
    // The CJK reading of a span's box, kept inside the gaps to the words beside it: the reading
    // would repeat their letters.
    const auto readCJK = [&](int left, int top, int right, int bottom, int leftmost,
                             int rightmost) -> std::optional<std::pair<std::string, float>> {
        if (!cjk) {
            cjk.emplace(TesseractEngines::shared().acquire(cjkModels));
            (*cjk)->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
            (*cjk)->SetImage(page);
        }
        const int margin = std::max(2, (bottom - top) / 4);
        left = std::max(left - margin, leftmost);
        right = std::min(right + margin, rightmost);
        if (right - left < bottom - top)
            return std::nullopt; // narrower than a letter: the gaps found were inside the span
        (*cjk)->SetRectangle(left, top - margin, right - left, bottom - top + 2 * margin);
        stopper.recognize(*cjk);
        std::unique_ptr<char[], TextDeleter> raw((*cjk)->GetUTF8Text());
        if (!raw)
            return std::nullopt;
        return std::pair{Unicode::trimmed(raw.get()), static_cast<float>((*cjk)->MeanTextConf())};
    };

    size_t written = 0, japanese = 0;
    for (const auto& line : lines) {
        written += !line.words.empty();
        japanese += hasCJK(line);
    }
    const bool mostlyJapanese = 2 * japanese > written;

    for (auto& line : lines) {
        const bool japaneseLine = hasCJK(line);
        if (line.words.empty() || (japaneseLine && !mostlyJapanese))
            continue;
        // The written words only: an indicator before them would be read as a mark.
        std::vector<Word*> words;
        for (auto& word : line.words)
            if (!word.drawn)
                words.push_back(&word);
        if (words.empty())
            continue;
        // Below this, a Latin word is as likely to be misread CJK text as a word.
        constexpr float kUnsure = 60;
        // Japanese has no spaces between its words: a phrase taken for Latin letters comes out
        // as one to three words. A longer run is Latin text with an unsure word in it.
        constexpr size_t kMostWords = 3;
        const float least =
            (*std::min_element(words.begin(), words.end(), [](const Word* a, const Word* b) {
                return a->confidence < b->confidence;
            }))->confidence;
        std::vector<Span> spans;
        if (!japaneseLine && least < kUnsure && words.size() <= kMostWords) {
            spans.push_back({0, words.size(), true});
        } else {
            for (size_t i = 0; i < words.size();) {
                size_t end = i;
                // Inside a Japanese line, only its Latin words: the rest is CJK already.
                while (end < words.size() && words[end]->confidence < kSureOfLatin &&
                       (!japaneseLine || isLatinWord(words[end]->text)))
                    ++end;
                if (end > i && end - i <= kMostWords && mostlyJapanese) {
                    spans.push_back({i, end, false});
                } else if (end > i) {
                    // A longer run, or one on a page of Latin lines, only where the engine is
                    // unsure of it: the text after a Latin prefix ("-q", "16K") or a field's
                    // grey placeholder before a Japanese label, read as letters.
                    size_t from = i, to = end;
                    while (from < to && words[from]->confidence >= kUnsure)
                        ++from;
                    while (to > from && words[to - 1]->confidence >= kUnsure)
                        --to;
                    // At least two characters wide: a lone unsure glyph is a drawn indicator
                    // or an icon as often as a character.
                    if (from < to &&
                        words[to - 1]->right - words[from]->left >= 2 * (line.bottom - line.top))
                        spans.push_back({from, to, false, true});
                }
                i = std::max(end, i + 1);
            }
        }
        for (const Span& span : spans) {
            float sum = 0, weakest = 100;
            int left = words[span.first]->left, top = words[span.first]->top, right = 0, bottom = 0;
            for (size_t i = span.first; i < span.last; ++i) {
                sum += words[i]->confidence;
                weakest = std::min(weakest, words[i]->confidence);
                top = std::min(top, words[i]->top);
                right = std::max(right, words[i]->right);
                bottom = std::max(bottom, words[i]->bottom);
            }
            const int reach = bottom - top;
            const Word* before = span.first > 0 ? words[span.first - 1] : nullptr;
            const Word* after = span.last < words.size() ? words[span.last] : nullptr;
            const int leftmost =
                before
                    ? widestGap(page, top, bottom, (before->left + before->right) / 2, left + reach)
                    : 0;
            const int rightmost = after ? widestGap(page, top, bottom, right - reach,
                                                    (after->left + after->right) / 2)
                                        : pixGetWidth(page);
            const auto reading = readCJK(left, top, right, bottom, leftmost, rightmost);
            if (!reading)
                continue;
            const auto& [text, confidence] = *reading;
            // An unsure line is as good as its words on average; a span the engine was fairly sure
            // of is only as good as its weakest word.
            const float toBeat = span.wholeLine || span.unsure
                                     ? sum / static_cast<float>(span.last - span.first)
                                     : weakest;
            const auto decoded = Unicode::decode(text);
            if (!decoded || confidence <= toBeat)
                continue;
            // A span must come out mostly CJK: a Latin word that the engine read right comes out
            // Latin again, maybe with a piece of the word beside it.
            const auto cjkCount = std::count_if(decoded->begin(), decoded->end(), Unicode::isCJK);
            const auto letters = std::count_if(decoded->begin(), decoded->end(),
                                               [](char32_t c) { return c != U' '; });
            if (cjkCount == 0 || (!span.wholeLine && 2 * cjkCount < letters))
                continue;
            if (span.wholeLine) {
                line.text = text;
                line.words.clear(); // the words located rereads in the old text
                break;
            }
            words[span.first]->reread = text;
            for (size_t i = span.first + 1; i < span.last; ++i)
                words[i]->absorbed = true;
        }
    }
}

// The grey level most of the image has.
std::optional<int> paperLevel(Pix* image) {
    Numa* levels = pixGetGrayHistogram(image, 1);
    if (!levels)
        return std::nullopt;
    l_float32 most = 0;
    l_int32 paper = 255;
    numaGetMax(levels, &most, &paper);
    numaDestroy(&levels);
    return paper;
}

// A check box's frame is drawn light grey: ink below kFrameInk, where a letter's is below
// kLetterInk.
constexpr int kFrameInk = 220;
// Closer to the paper than this is antialiasing or a shadow.
constexpr int kFaintest = 20;
constexpr int kLetterInk = 128;

// Whether the box holds a square frame: ink all along the middle of each of its four sides, as a
// check box's indicator is drawn, empty or filled. A glyph's strokes leave a side open.
bool isFramedSquare(Pix* page, int left, int top, int right, int bottom, int frameInk) {
    const int w = right - left, h = bottom - top;
    if (w < 8 || h < 8 || 5 * w < 4 * h || 4 * w > 5 * h || left < 0 || top < 0 ||
        right > pixGetWidth(page) || bottom > pixGetHeight(page))
        return false;
    const l_uint32* data = pixGetData(page);
    const int wpl = pixGetWpl(page);
    const auto ink = [&](int x, int y) { return GET_DATA_BYTE(data + y * wpl, x) < frameInk; };
    // The rounded corners are left out; the side's stroke lies within its outer fifth.
    const int band = std::max(2, std::min(w, h) / 5);
    const auto side = [&](bool horizontal, bool far) {
        const int length = horizontal ? w : h, from = length / 6, to = length - length / 6;
        int covered = 0;
        for (int i = from; i < to; ++i) {
            bool found = false;
            for (int d = 0; d < band && !found; ++d) {
                const int across = far ? (horizontal ? bottom - 1 - d : right - 1 - d)
                                       : (horizontal ? top + d : left + d);
                found = horizontal ? ink(left + i, across) : ink(across, top + i);
            }
            covered += found;
        }
        return 10 * covered >= 9 * (to - from);
    };
    if (!(side(true, false) && side(true, true) && side(false, false) && side(false, true)))
        return false;
    // A box is drawn lighter than letters, even ticked (filled with a colour, the tick cut out of
    // it): a glyph such as 口 or a bold heading's first character is as hollow or as solid, but
    // dark.
    int inside = 0, area = 0, frame = 0, dark = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const bool edge =
                y < top + band || y >= bottom - band || x < left + band || x >= right - band;
            const int level = GET_DATA_BYTE(data + y * wpl, x);
            if (edge) {
                frame += level < frameInk;
                dark += level < kLetterInk;
            } else {
                ++area;
                inside += level < frameInk;
            }
        }
    if (area == 0)
        return false;
    return 20 * dark <= frame && (10 * inside <= area || 2 * inside >= area);
}

// The right edge of a check box's indicator that starts the line: its first piece of ink, a square
// frame about as tall as the line. 0 when there is none.
int framedIndicatorEnd(Pix* page, const Line& line) {
    const int height = line.bottom - line.top;
    if (line.words.size() < 2 || height <= 0)
        return 0;
    const int margin = height / 4;
    Box* band = boxCreate(std::max(0, line.left - margin), line.top, 2 * height, height);
    int bx = 0, by = 0;
    boxGetGeometry(band, &bx, &by, nullptr, nullptr);
    PixPtr part(pixClipRectangle(page, band, nullptr));
    boxDestroy(&band);
    // A list's row or a dark theme tints the paper: the frame is ink against the band's own.
    const auto paper = part ? paperLevel(part.get()) : std::nullopt;
    if (!paper)
        return 0;
    const int frameInk = std::min(kFrameInk, *paper - kFaintest);
    PixPtr ink(frameInk > kLetterInk ? pixThresholdToBinary(part.get(), frameInk) : nullptr);
    Boxa* boxes = ink ? pixConnCompBB(ink.get(), 8) : nullptr;
    if (!boxes)
        return 0;
    int first = -1, firstX = 0;
    for (int i = 0; i < boxaGetCount(boxes); ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
        if (w * h > 4 && (first < 0 || x < firstX)) {
            first = i;
            firstX = x;
        }
    }
    int x = 0, y = 0, w = 0, h = 0;
    if (first >= 0)
        boxaGetBoxGeometry(boxes, first, &x, &y, &w, &h);
    boxaDestroy(&boxes);
    if (first < 0 || 5 * h < 3 * height ||
        !isFramedSquare(page, bx + x, by + y, bx + x + w, by + y + h, frameInk))
        return 0;
    return bx + x + w;
}

// The indicator of a check box or a radio button before its label is drawn, not written, but the
// engine reads it as V, O, ©, 口 …: a glyph-sized square word that starts its line, stands well
// apart from the label and is one of the shapes indicators are taken for, or is a square frame.
void markDrawnWords(std::vector<Line>& lines, Pix* page) {
    static const std::u32string kIndicatorShapes = U"VvYyOoQ0@©®()[]{}_口ロ回目☐☑☒✓✔●○◉⦿•e";
    for (auto& line : lines) {
        auto& words = line.words;
        if (const int edge = framedIndicatorEnd(page, line); edge > 0) {
            // Whatever the frame was read as, maybe the start of the label's first word.
            for (auto& word : words) {
                if (word.left >= edge)
                    break;
                const auto glyphs = Unicode::decode(word.text);
                if (word.right <= edge + (line.bottom - line.top) / 8 || !glyphs ||
                    glyphs->size() < 2) {
                    word.drawn = true;
                    continue;
                }
                word.reread = Unicode::encode(glyphs->substr(1));
                break;
            }
            continue;
        }
        // The indicator may come out as one word or two ("(" and "©)").
        for (size_t count = 1; count <= 2 && count < words.size(); ++count) {
            int left = words[0].left, top = words[0].top, right = 0, bottom = 0;
            std::u32string shape;
            for (size_t i = 0; i < count; ++i) {
                top = std::min(top, words[i].top);
                right = std::max(right, words[i].right);
                bottom = std::max(bottom, words[i].bottom);
                shape += Unicode::decode(words[i].text).value_or(U"?????");
            }
            const int w = right - left, h = bottom - top;
            if (shape.empty() || shape.size() > 3 || 5 * w < 3 * h || 5 * w > 8 * h ||
                2 * (words[count].left - right) < std::min(w, h))
                continue;
            // Shapes indicators are taken for, or any mark but a Latin letter with a
            // bracket after it; a lone mark may be a bullet or a table's cell.
            const auto indicatorLike = [](char32_t c) {
                return kIndicatorShapes.find(c) != std::u32string::npos;
            };
            const bool letter = shape[0] < 0x80 && std::isalnum(static_cast<int>(shape[0]));
            const bool odd = !letter && shape.size() == 2;
            if (std::all_of(shape.begin() + (odd ? 1 : 0), shape.end(), indicatorLike)) {
                for (size_t i = 0; i < count; ++i)
                    words[i].drawn = true;
                break;
            }
        }
    }
}

// The width of a character cell if the text is monospaced, from the Latin words read: 0 when
// there are none. Only a guess for proportional text, which RuleLine checks against its own.
double cellWidth(const std::vector<Line>& lines) {
    std::vector<double> widths;
    for (const auto& line : lines)
        for (const auto& word : line.words) {
            // The first letter's left and the last one's right bearing are not inside the box.
            constexpr double kBearings = 0.25;
            if (word.text.size() >= 4 && std::all_of(word.text.begin(), word.text.end(),
                                                     [](unsigned char c) { return c < 0x80; }))
                widths.push_back((word.right - word.left) /
                                 (static_cast<double>(word.text.size()) - kBearings));
        }
    if (widths.empty())
        return 0;
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    return widths[widths.size() / 2];
}

// A terminal's rule lies close to the lines around it, within the margin a frame would keep: the
// rows of ink lower than a letter, overlapping no line, are looked for before the lines are
// cleared. A rule's strokes are a pixel wide on the screen: scaled up, their anti-aliased edges may
// be all that is left of them, so each is found lighter than letters and read half way between its
// own ink and the paper.
void readRules(std::vector<Line>& lines, Pix* page, int lineHeight) {
    const auto paperOrNone = paperLevel(page);
    if (!paperOrNone)
        return;
    const int paper = *paperOrNone;
    // Closer to the paper than this is a tint or a shadow.
    constexpr int kFaint = 40;
    PixPtr faint(pixThresholdToBinary(page, std::max(128, paper - kFaint)));
    PixPtr joined(faint ? pixCloseBrick(nullptr, faint.get(), lineHeight, 1) : nullptr);
    Boxa* boxes = joined ? pixConnCompBB(joined.get(), 8) : nullptr;
    if (!boxes)
        return;
    const double cell = cellWidth(lines);
    std::vector<Line> found;
    for (int i = 0; i < boxaGetCount(boxes); ++i) {
        Box* box = boxaGetBox(boxes, i, L_CLONE);
        Line line;
        int w = 0, h = 0;
        boxGetGeometry(box, &line.left, &line.top, &w, &h);
        line.right = line.left + w;
        line.bottom = line.top + h;
        // The boxes of the lines around may reach into it by a descender; the engine's own line
        // over the rule, if any, has no text.
        const int middle = (line.top + line.bottom) / 2;
        const bool inLine = std::any_of(lines.begin(), lines.end(), [&](const Line& l) {
            return !Unicode::trimmed(l.text).empty() && line.left < l.right &&
                   l.left < line.right && l.top < middle && middle < l.bottom;
        });
        PixPtr part(h < lineHeight && w >= 2 * lineHeight && !inLine
                        ? pixClipRectangle(page, box, nullptr)
                        : nullptr);
        boxDestroy(&box);
        l_int32 darkest = 0;
        if (!part || pixGetExtremeValue(part.get(), 1, L_SELECT_MIN, nullptr, nullptr, nullptr,
                                        &darkest) != 0)
            continue;
        PixPtr ink(pixThresholdToBinary(part.get(), (paper + darkest + 1) / 2));
        if (!ink)
            continue;
        if (auto rule = RuleLine::read(ink.get(), 0, 0, w, h, cell)) {
            line.text = std::move(*rule);
            found.push_back(std::move(line));
        }
    }
    boxaDestroy(&boxes);
    lines.insert(lines.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
}

// The page layout analysis drops text it takes for something else: the cells of a column beside
// wide gaps, the labels of a row of buttons. Ink of a text line's height that no line read is
// read again as a line of its own, and kept when the engine is sure of letters in it. Ink lower
// than a letter is read as a terminal's rule, if it is one.
void readUncoveredInk(TesseractEngines::Lease& engine, std::vector<Line>& lines, Pix* page,
                      int lineHeight, Stopper& stopper) {
    if (lineHeight <= 0)
        return;
    PixPtr ink(pixThresholdToBinary(page, 128));
    if (!ink)
        return;
    readRules(lines, page, lineHeight);
    const int margin = std::max(2, lineHeight / 4);
    // A line the engine found no text in covers nothing: an underlined link, a box's frame.
    const auto written = [](const Line& line) { return !Unicode::trimmed(line.text).empty(); };
    for (const auto& line : lines) {
        if (!written(line))
            continue;
        Box* box =
            boxCreate(line.left - margin, line.top - margin, line.right - line.left + 2 * margin,
                      line.bottom - line.top + 2 * margin);
        pixClearInRect(ink.get(), box);
        boxDestroy(&box);
    }
    // Letters and the spaces between words closed into one piece per cell or label.
    PixPtr joined(pixCloseBrick(nullptr, ink.get(), lineHeight, 1));
    Boxa* boxes = joined ? pixConnCompBB(joined.get(), 8) : nullptr;
    if (!boxes)
        return;
    std::vector<Line> found;
    for (int i = 0; i < boxaGetCount(boxes); ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
        if (2 * h < lineHeight || h > 3 * lineHeight || 4 * w < lineHeight)
            continue; // specks, rules and frames are no text line
        const bool nearLine = std::any_of(lines.begin(), lines.end(), [&](const Line& line) {
            return written(line) && x < line.right + margin && line.left - margin < x + w &&
                   y < line.bottom + margin && line.top - margin < y + h;
        });
        if (nearLine)
            continue; // what is left of a frame around a line that was read
        engine->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        engine->SetRectangle(x - margin, y - margin, w + 2 * margin, h + 2 * margin);
        stopper.recognize(engine);
        std::unique_ptr<char[], TextDeleter> raw(engine->GetUTF8Text());
        const std::string text = raw ? Unicode::trimmed(raw.get()) : std::string();
        const auto decoded = Unicode::decode(text);
        // Below this the engine is reading an icon or a frame's corner.
        constexpr int kSure = 60;
        if (text.empty() || !decoded || engine->MeanTextConf() < kSure ||
            std::none_of(decoded->begin(), decoded->end(), [](char32_t c) {
                return Unicode::isCJK(c) || (c < 0x80 && std::isalnum(static_cast<int>(c)));
            }))
            continue;
        Line line;
        line.text = text;
        line.left = x;
        line.top = y;
        line.right = x + w;
        line.bottom = y + h;
        found.push_back(std::move(line));
    }
    boxaDestroy(&boxes);
    lines.insert(lines.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
}

// Where a button drawn light on a colour is turned dark on white, its rounded corners are left as
// specks, which the engine reads as glyphs ("r", "+", "に") in lines of their own. A line of lone
// glyphs, each lower than half a line of text, is no text.
void dropSpecks(std::vector<Line>& lines, int lineHeight) {
    std::erase_if(lines, [&](const Line& line) {
        return !line.words.empty() &&
               std::all_of(line.words.begin(), line.words.end(), [&](const Word& word) {
                   const auto glyphs = Unicode::decode(word.text);
                   return glyphs && glyphs->size() == 1 &&
                          2 * (word.bottom - word.top) < lineHeight;
               });
    });
}

// A large heading's glyphs reach above its line, and the engine may take their tops (dakuten, the
// bars of katakana) for a line of marks of its own. A line lower than half of another one and
// inside the box of that one's words is part of its glyphs.
void dropGlyphParts(std::vector<Line>& lines) {
    struct Extent {
        int left, top, right, bottom;
    };
    std::vector<Extent> extents;
    for (const auto& line : lines) {
        if (line.words.empty() || Unicode::trimmed(line.text).empty())
            continue;
        Extent e{line.left, line.top, line.right, line.bottom};
        for (const auto& word : line.words) {
            e.top = std::min(e.top, word.top);
            e.bottom = std::max(e.bottom, word.bottom);
        }
        extents.push_back(e);
    }
    std::erase_if(lines, [&](const Line& line) {
        if (line.words.empty())
            return false;
        float sum = 0;
        for (const auto& word : line.words)
            sum += word.confidence;
        // A line of text that only looks inside another (a box drawn around two rows) is read
        // with more confidence than marks.
        constexpr float kMarks = 60;
        const int height = line.bottom - line.top;
        return sum < kMarks * static_cast<float>(line.words.size()) &&
               std::any_of(extents.begin(), extents.end(), [&](const Extent& e) {
                   return 2 * height < e.bottom - e.top && e.left <= line.left &&
                          line.right <= e.right && e.top <= line.top && line.bottom <= e.bottom;
               });
    });
}

// The engine reads each column of a table, each button of a row and each field beside its label
// as a block of its own, one block after the other. On a screen a row is what belongs together:
// lines that share most of their height are one row, their parts left to right, apart by a tab.
struct Row {
    int top, bottom;
    std::vector<const Line*> parts; // left to right
};

std::vector<Row> groupRows(std::vector<Line>& lines) {
    std::erase_if(lines, [](const Line& line) { return line.text.empty(); });
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return a.top + a.bottom < b.top + b.bottom;
    });
    std::vector<Row> rows;
    for (const auto& line : lines) {
        const int height = line.bottom - line.top;
        Row* joined = nullptr;
        for (auto& row : rows) {
            const int overlap = std::min(row.bottom, line.bottom) - std::max(row.top, line.top);
            if (2 * overlap > std::min(height, row.bottom - row.top)) {
                joined = &row;
                break;
            }
        }
        if (!joined) {
            rows.push_back({line.top, line.bottom, {}});
            joined = &rows.back();
        }
        joined->parts.push_back(&line);
    }
    for (auto& row : rows)
        std::stable_sort(row.parts.begin(), row.parts.end(),
                         [](const Line* a, const Line* b) { return a->left < b->left; });
    return rows;
}

std::string rowsOf(std::vector<Line>& lines) {
    std::string text;
    for (const auto& row : groupRows(lines)) {
        if (!text.empty())
            text += '\n';
        for (size_t i = 0; i < row.parts.size(); ++i)
            text += (i ? "\t" : "") + row.parts[i]->text;
    }
    return text;
}

// Japanese set in columns has a model of its own; the rereadings and the rows of a screen do not
// apply to it.
constexpr std::string_view kVerticalModel = "jpn_vert";

bool hasModel(std::string_view model) {
    const auto dir = TesseractEngines::dataDirectory();
    std::error_code ec;
    return dir &&
           std::filesystem::is_regular_file(*dir / (std::string(model) + ".traineddata"), ec);
}

// The columns right to left, one a line. The model puts a space between the characters of a
// column, which Japanese does not have.
std::string readVertical(Pix* page, Stopper& stopper) {
    auto engine = TesseractEngines::shared().acquire(std::string(kVerticalModel));
    engine->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK_VERT_TEXT);
    engine->SetImage(page);
    stopper.recognize(engine);
    std::unique_ptr<char[], TextDeleter> raw(engine->GetUTF8Text());
    const auto decoded = Unicode::decode(raw ? raw.get() : "");
    if (!decoded)
        return {};
    std::u32string text;
    for (size_t i = 0; i < decoded->size(); ++i) {
        const char32_t c = (*decoded)[i];
        const bool between = c == U' ' && !text.empty() && Unicode::isCJK(text.back()) &&
                             i + 1 < decoded->size() && Unicode::isCJK((*decoded)[i + 1]);
        if (!between)
            text.push_back(c);
    }
    return Unicode::encode(text);
}

std::string recognizeGray(PixPtr gray, const std::vector<std::string>& languages,
                          Stopper& stopper) {
    validateLanguages(languages);
    stopper.check();
    // Preparing only scales up, which adds to the outlines: an image already too intricate is
    // refused before it costs the preparation as well.
    ImageComplexity::check(gray.get());
    ScreenImage::Preparation preparation;
    PixPtr page = ScreenImage::prepare(gray.get(), &preparation);
    gray.reset();
    pixSetResolution(page.get(), 300, 300);
    // The engine's layout step below can be neither timed out nor cancelled: what it would cost
    // is measured first.
    ImageComplexity::check(page.get());
    stopper.check();

    const std::string models = engineLanguages(languages);
    const int lineHeight = static_cast<int>(preparation.lineHeight * preparation.scale);
    if (models.find("jpn") != std::string::npos && hasModel(kVerticalModel) &&
        TextDirection::isVertical(page.get(), lineHeight))
        return OCRResult::validated(readVertical(page.get(), stopper));
    std::vector<Line> lines;
    {
        auto engine = TesseractEngines::shared().acquire(models);
        // A screen is one column of rows: a dialog's fields, a row of buttons, a table, a
        // terminal. The page layout would cut the cells of a row into columns read one after the
        // other, and lose what it cannot place in one.
        engine->SetPageSegMode(tesseract::PSM_SINGLE_COLUMN);
        engine->SetImage(page.get());
        stopper.recognize(engine);
        lines = readLines(*engine);
        readUncoveredInk(engine, lines, page.get(), lineHeight, stopper);
    }
    dropSpecks(lines, lineHeight);
    dropGlyphParts(lines);
    markDrawnWords(lines, page.get());
    if (models != "eng" && models.find("eng") != std::string::npos) {
        rereadLatinWords(lines, page.get(), stopper);
        rereadUnsureLatinLines(lines, withoutLatin(models), page.get(), stopper);
    }

    for (auto& line : lines) {
        size_t cursor = 0;
        for (const auto& word : line.words) {
            const size_t at = line.text.find(word.text, cursor);
            if (at == std::string::npos)
                continue;
            const bool replace = !word.reread.empty() || word.drawn || word.absorbed;
            const std::string& by = word.drawn || word.absorbed ? std::string() : word.reread;
            if (replace)
                line.text.replace(at, word.text.size(), by);
            cursor = at + (replace ? by.size() : word.text.size());
        }
        line.text = Unicode::trimmed(withoutFrameSides(line.text));
    }
    return OCRResult::validated(rowsOf(lines));
}

} // namespace

void prepare(const std::vector<std::string>& languages) {
    std::vector<std::string> supported;
    for (const auto& code : languages)
        if (engineLanguage(code))
            supported.push_back(code);
    const std::string models = engineLanguages(supported);
    TesseractEngines::shared().prepare(models);
    // The rereadings of CJK lines borrow an English engine and one without the Latin model.
    if (models != "eng" && models.find("eng") != std::string::npos) {
        TesseractEngines::shared().prepare("eng");
        TesseractEngines::shared().prepare(withoutLatin(models));
    }
}

std::string recognize(const std::filesystem::path& image, const std::vector<std::string>& languages,
                      const Limits& limits) {
    Stopper stopper(limits);
    stopper.check();
    // The image is read first, so that a bad one is reported before a bad language.
    PixPtr gray = ScreenImage::loadGray(image, [&] { stopper.check(); });
    return recognizeGray(std::move(gray), languages, stopper);
}

std::string recognizePNG(std::string_view png, const std::vector<std::string>& languages,
                         const Limits& limits) {
    Stopper stopper(limits);
    stopper.check();
    return recognizeGray(ScreenImage::decodeGray(png), languages, stopper);
}

} // namespace VisionOCR
