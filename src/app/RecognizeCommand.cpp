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
        return readRegularFile(file, ScreenImage::kMaxFileBytes);
    } catch (const std::system_error& error) {
        int reason = error.code().value();
        struct stat st {};
        if (reason == EINVAL && ::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            reason = EISDIR;
        throw ImagePathError(file, reason);
    }
}

// What --languages takes on this machine.
std::string acceptedLanguages() {
    std::string keys, codes;
    for (const auto& option : LanguageChoice::options())
        keys += (keys.empty() ? "" : ", ") + std::string(option.key);
    for (const auto& code : VisionOCR::supportedLanguages())
        codes += (codes.empty() ? "" : ", ") + code;
    return "--languages には組み合わせ " + keys + " か、この環境で使える言語コード " + codes +
           " を指定できます。";
}

} // namespace

int runRecognizeCommand(const std::vector<std::string>& files,
                        const std::vector<std::string>& languages, std::ostream& out,
                        std::ostream& err) {
    int status = 0;
    const bool several = files.size() > 1;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        try {
            std::string text = VisionOCR::recognizePNG(readImage(file), languages);
            if (several)
                out << (i ? "\n" : "") << "==> " << file << " <==\n";
            out << text << '\n' << std::flush;
        } catch (const ImagePathError& e) {
            err << e.what() << '\n' << std::flush;
            status = 1;
        } catch (const std::exception& e) {
            if (several)
                err << file << ": ";
            err << localizedDescription(e) << '\n';
            if (const auto* ocr = dynamic_cast<const OCRError*>(&e);
                ocr && ocr->errorCase() == OCRError::Case::invalidLanguage) {
                // The same for every file: said once.
                err << acceptedLanguages() << '\n' << std::flush;
                return 1;
            }
            err << std::flush;
            status = 1;
        }
    }
    return status;
}
