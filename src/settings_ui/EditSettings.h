#pragma once

#include "appmodel/AppModel.h"

// Every control of the form writes this way: a copy of the live settings, changed, assigned back.
// The form's reaction to the change saves it.
template <class Change> void editSettings(AppModel& model, Change change) {
    OCRSettings settings = model.settings();
    change(settings);
    model.setSettings(settings);
}
