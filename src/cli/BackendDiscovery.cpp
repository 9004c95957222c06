/*
 * Picks one model from a discovered list; a stored identifier that matches no entry throws instead
 * of falling back, so another model never silently takes its place.
 */
#include "cli/BackendDiscovery.h"

#include "model/OCRError.h"

#include <algorithm>

OCRModel BackendDiscovery::selected(const std::string& id) const {
    auto found = id.empty()
                     ? std::ranges::find_if(models, [](const OCRModel& m) { return m.isDefault; })
                     : std::ranges::find_if(models, [&](const OCRModel& m) { return m.id == id; });
    if (found != models.end())
        return *found;
    if (id.empty() && !models.empty())
        return models.front();
    throw OCRError::unavailableModel();
}
