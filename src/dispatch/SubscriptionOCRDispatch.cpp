#include "dispatch/SubscriptionOCRDispatch.h"

#include "capture/LanguagePackage.h"
#include "capture/VisionOCR.h"
#include "cli/CLILocator.h"
#include "cli/CodexSession.h"
#include "cli/SubscriptionOCR.h"
#include "common/ScopeExit.h"
#include "job/Cancellation.h"
#include "job/OCRWorkspace.h"
#include "model/OCRSettings.h"

#include <stdexcept>

namespace {

// The recogniser names a missing language; the user also learns which package brings it.
template <class F> decltype(auto) namingPackages(F&& step) {
    try {
        return step();
    } catch (const OCRError& error) {
        if (error.errorCase() == OCRError::Case::invalidLanguage)
            throw missingLanguage(error.payload());
        throw;
    }
}

} // namespace

namespace SubscriptionOCR {

std::string recognize(const OCRSettings& stored, const OCRWorkspace& workspace,
                      std::shared_ptr<Cancellation> cancellation) {
    if (cancellation)
        cancellation->check();
    // The CLI the check found, where the settings name none that exists.
    OCRSettings settings = stored;
    CLILocator::resolve(settings);
    switch (settings.backend) {
    case OCRBackend::vision:
        // Bounded by the recogniser's own measure of the work and by a cancel; the CLIs' time
        // limit, which the form hides for the local recogniser, does not apply.
        return namingPackages([&] {
            return VisionOCR::recognize(workspace.image(), settings.languages,
                                        {cancellation, std::nullopt});
        });
    case OCRBackend::codex: {
        // Nothing leaves the machine before the CLI has proved it keeps the session contained.
        verifyCodexClient(settings, workspace.directory(), cancellation);
        auto session = CodexSession::start(settings, workspace.directory(), cancellation);
        ScopeExit close([&] { session->close(); });
        session->verifyAccount();
        return session->recognize(workspace.image());
    }
    case OCRBackend::claude:
        return claude(settings, workspace, cancellation);
    }
    throw std::logic_error("unknown backend");
}

BackendDiscovery discover(const OCRSettings& settings, const std::filesystem::path& workspace,
                          std::shared_ptr<Cancellation> cancellation,
                          const ModelDiscovery::Progress& progress) {
    if (settings.backend != OCRBackend::vision)
        return ModelDiscovery::discover(settings, workspace, std::move(cancellation), progress);
    if (cancellation)
        cancellation->check();
    if (progress)
        progress("認識言語を確認しています…");
    namingPackages([&] { VisionOCR::validateLanguages(settings.languages); });
    return BackendDiscovery{"利用できます。選択した認識言語に対応しています。", {}, false, ""};
}

} // namespace SubscriptionOCR
