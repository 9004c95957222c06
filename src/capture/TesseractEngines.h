#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

// Initialised recognition engines kept for reuse: loading the language models costs far more
// than recognising a screenshot. An engine serves one thread at a time; concurrent recognitions
// with the same languages get engines of their own.
class TesseractEngines {
public:
    class Lease {
    public:
        Lease(TesseractEngines* owner, std::string languages,
              std::unique_ptr<tesseract::TessBaseAPI> api);
        Lease(Lease&&) noexcept;
        ~Lease();
        // Destroys the engine instead of giving it back to the pool.
        void discard();
        tesseract::TessBaseAPI& operator*() const { return *api_; }
        tesseract::TessBaseAPI* operator->() const { return api_.get(); }

    private:
        TesseractEngines* owner_;
        std::string languages_;
        std::unique_ptr<tesseract::TessBaseAPI> api_;
    };

    static TesseractEngines& shared();

    // The directory holding the installed *.traineddata files, if any.
    static std::optional<std::filesystem::path> dataDirectory();

    // `languages` in the recogniser's own form, e.g. "jpn+eng". Throws std::runtime_error when the
    // engine cannot be initialised.
    // Waits for an engine that prepare() is initialising rather than initialising a second one.
    Lease acquire(const std::string& languages);

    // Initialises one engine for `languages` into the pool unless one is idle or on its way, so
    // that the next acquire() finds it ready. Returns false when the engine cannot be initialised.
    bool prepare(const std::string& languages);

    // Drops every idle engine (their memory goes back to the system).
    void clear();

    ~TesseractEngines();

private:
    void giveBack(const std::string& languages, std::unique_ptr<tesseract::TessBaseAPI> api);
    static std::unique_ptr<tesseract::TessBaseAPI> initialise(const std::string& languages);

    static constexpr size_t kMaxIdlePerLanguages = 2;
    std::mutex lock_;
    std::condition_variable prepared_;
    std::set<std::string> preparing_;
    std::map<std::string, std::vector<std::unique_ptr<tesseract::TessBaseAPI>>> idle_;
};
