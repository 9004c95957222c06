/*
 * Keeps initialised Tesseract engines in a pool keyed by language string. acquire() takes an idle
 * engine or builds one, and the Lease it returns hands the engine back through giveBack() when
 * destroyed, unless discard() came first. prepare() fills the pool ahead of need, with preparing_
 * telling acquire() to wait. lock_ guards both containers but is not held while models load.
 */
#include "capture/TesseractEngines.h"

#include <cstdlib>
#include <stdexcept>
#include <tesseract/baseapi.h>

TesseractEngines::Lease::Lease(TesseractEngines* owner, std::string languages,
                               std::unique_ptr<tesseract::TessBaseAPI> api)
    : owner_(owner), languages_(std::move(languages)), api_(std::move(api)) {}

// The moved-from lease is left with a null engine, so its destructor gives nothing back and the
// engine returns once.
TesseractEngines::Lease::Lease(Lease&& other) noexcept
    : owner_(other.owner_), languages_(std::move(other.languages_)), api_(std::move(other.api_)) {}

TesseractEngines::Lease::~Lease() {
    if (api_)
        owner_->giveBack(languages_, std::move(api_));
}

void TesseractEngines::Lease::discard() {
    api_.reset();
}

TesseractEngines& TesseractEngines::shared() {
    static TesseractEngines engines;
    return engines;
}

// Defined here, where TessBaseAPI is a complete type, because destroying idle_ deletes its
// engines.
TesseractEngines::~TesseractEngines() = default;

std::optional<std::filesystem::path> TesseractEngines::dataDirectory() {
    std::vector<std::filesystem::path> candidates;
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && prefix[0] == '/')
        candidates.emplace_back(prefix);
    candidates.emplace_back("/usr/share/tesseract-ocr/5/tessdata");
    candidates.emplace_back("/usr/share/tesseract-ocr/4.00/tessdata");
    candidates.emplace_back("/usr/share/tessdata");
    candidates.emplace_back("/usr/local/share/tessdata");
    // The first candidate that is a directory wins; a relative or empty TESSDATA_PREFIX is not
    // among them.
    for (const auto& dir : candidates) {
        std::error_code ec;
        if (std::filesystem::exists(dir / "eng.traineddata", ec) ||
            std::filesystem::is_directory(dir, ec)) {
            if (std::filesystem::is_directory(dir, ec))
                return dir;
        }
    }
    return std::nullopt;
}

std::unique_ptr<tesseract::TessBaseAPI> TesseractEngines::initialise(const std::string& languages) {
    auto dir = dataDirectory();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Only the neural models: the legacy engine is slower and worse on screen text.
    if (api->Init(dir ? dir->c_str() : nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        throw std::runtime_error("cannot initialise the recogniser for " + languages);
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetVariable("debug_file", "/dev/null");
    // Pages arrive dark-on-light already; trying every line inverted as well doubles the work.
    api->SetVariable("tessedit_do_invert", "0");
    return api;
}

TesseractEngines::Lease TesseractEngines::acquire(const std::string& languages) {
    {
        std::unique_lock guard(lock_);
        // Keys match as whole strings: while "jpn+eng" is being prepared, a request for "eng" does
        // not wait. After a failed preparation the caller finds no new engine and may initialise
        // its own.
        prepared_.wait(guard, [&] { return !preparing_.contains(languages); });
        auto& pool = idle_[languages];
        if (!pool.empty()) {
            auto api = std::move(pool.back());
            pool.pop_back();
            return Lease(this, languages, std::move(api));
        }
    }
    return Lease(this, languages, initialise(languages));
}

bool TesseractEngines::prepare(const std::string& languages) {
    {
        std::lock_guard guard(lock_);
        if (preparing_.contains(languages) || !idle_[languages].empty())
            return true;
        preparing_.insert(languages);
    }
    std::unique_ptr<tesseract::TessBaseAPI> api;
    // If this failure escaped, the key would stay in preparing_ and acquire() would wait for it
    // forever.
    try {
        api = initialise(languages);
    } catch (const std::runtime_error&) {
    }
    {
        // Both changes happen under one lock, so no acquire() can slip between them and initialise
        // a second engine.
        std::lock_guard guard(lock_);
        preparing_.erase(languages);
        if (api)
            idle_[languages].push_back(std::move(api));
    }
    prepared_.notify_all();
    return api != nullptr;
}

void TesseractEngines::giveBack(const std::string& languages,
                                std::unique_ptr<tesseract::TessBaseAPI> api) {
    api->Clear(); // drop the last image and its results, keep the models
    // A borrower may have switched to single lines; the next one expects a whole page.
    api->SetPageSegMode(tesseract::PSM_AUTO);
    std::lock_guard guard(lock_);
    auto& pool = idle_[languages];
    // With two already idle, a third is not stored and is destroyed with the parameter.
    if (pool.size() < kMaxIdlePerLanguages)
        pool.push_back(std::move(api));
}

void TesseractEngines::clear() {
    std::lock_guard guard(lock_);
    // Leased engines are untouched and may rejoin the pool later.
    idle_.clear();
}
