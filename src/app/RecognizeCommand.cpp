/*
 * Recognizes image files one after another, writing text to one stream and problems to the other.
 * Each file passes through a checked read and then the OCR engine; a failure is reported and the
 * loop goes on, except for an unusable language, which ends the run. The result is 0 only when no
 * file failed.
 */
#include "app/RecognizeCommand.h"

#include "capture/ScreenImage.h"
#include "capture/VisionOCR.h"
#include "common/FileBytes.h"
#include "model/LanguageChoice.h"
#include "model/LocalizedError.h"
#include "model/OCRError.h"
#include "model/SystemErrorText.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace {

// What is wrong with an image path; the message names the file.
class ImagePathError : public LocalizedError {
public:
    ImagePathError(const std::string& file, int error)
        : message_("画像ファイル「" + file + "」を読み取れません（" + systemErrorText(error) +
                   "）。") {}
    std::string errorDescription() const override { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

std::string readImage(const std::string& file) {
    try {
        return readRegularFile(file, maxFileBytes);
    } catch (const std::system_error& error) {
        int reason = error.code().value();
        struct stat st {};
        // EINVAL says little to the user, so when the path turns out to be a directory the reason
        // becomes EISDIR; other causes keep their code.
        if (reason == EINVAL && ::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            reason = EISDIR;
        throw ImagePathError(file, reason);
    }
}

// What --languages takes on this machine; for stored languages, where they came from first.
std::string acceptedLanguages(bool languagesGiven) {
    std::string keys, codes;
    for (const auto& option : LanguageChoice::options())
        keys += (keys.empty() ? "" : ", ") + std::string(option.key);
    for (const auto& code : VisionOCR::supportedLanguages())
        codes += (codes.empty() ? "" : ", ") + code;
    return std::string(languagesGiven ? ""
                                      : "設定の認識言語にこの環境で使えない言語があります。"
                                        "設定画面で選び直すか、--languages で指定してください。") +
           "--languages には組み合わせ " + keys + " か、この環境で使える言語コード " + codes +
           " を指定できます。";
}

} // namespace

int runRecognizeCommand(const std::vector<std::string>& files,
                        const std::vector<std::string>& languages, std::ostream& out,
                        std::ostream& err, double timeLimit, bool languagesGiven) {
    int status = 0;
    const bool several = files.size() > 1;
    bool printed = false;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        try {
            // Recognition finishes before anything is written, so a failed file leaves no header
            // in the output.
            std::string text =
                VisionOCR::recognizePNG(readImage(file), languages, {nullptr, timeLimit});
            // The blank line separates a text from an earlier one, not from an earlier failure: if
            // the first of two files fails, the second's header starts the output.
            if (several)
                out << (printed ? "\n" : "") << "==> " << file << " <==\n";
            printed = true;
            out << text << '\n' << std::flush;
        } catch (const ImagePathError& e) {
            // The message already names the file, so it gets no prefix, unlike the general case
            // below.
            err << e.what() << '\n' << std::flush;
            status = 1;
        } catch (const std::exception& e) {
            // Timeout and invalid language need their own handling; other exceptions, from the
            // engine or not, get the plain report.
            const auto* ocr = dynamic_cast<const OCRError*>(&e);
            if (ocr && ocr->errorCase() == OCRError::Case::timeout) {
                err << "画像ファイル「" << file << "」の認識が制限時間（" << timeLimit
                    << "秒）を超えたため中止しました。--time-limit で延ばせます。\n"
                    << std::flush;
                status = 1;
                continue;
            }
            if (several)
                err << file << ": ";
            err << localizedDescription(e) << '\n';
            if (ocr && ocr->errorCase() == OCRError::Case::invalidLanguage) {
                // The same for every file: said once.
                err << acceptedLanguages(languagesGiven) << '\n' << std::flush;
                return 1;
            }
            err << std::flush;
            status = 1;
        }
    }
    return status;
}
