#include "app/RecognizeCommand.h"

#include "capture/VisionOCR.h"
#include "model/LocalizedError.h"

int runRecognizeCommand(const std::vector<std::string>& files,
                        const std::vector<std::string>& languages, std::ostream& out,
                        std::ostream& err) {
    int status = 0;
    const bool several = files.size() > 1;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        try {
            std::string text = VisionOCR::recognize(file, languages);
            if (several)
                out << (i ? "\n" : "") << "==> " << file << " <==\n";
            out << text << '\n' << std::flush;
        } catch (const std::exception& e) {
            if (several)
                err << file << ": ";
            err << localizedDescription(e) << '\n' << std::flush;
            status = 1;
        }
    }
    return status;
}
