#pragma once

class QCoreApplication;

// Qt's own texts (file dialogs, line edits' context menus, standard buttons) in Japanese, as the
// rest of the program speaks, whatever the session's locale. Missing translations (the package
// qt6-translations-l10n not installed) leave them in English; nothing fails.
void loadQtTranslations(QCoreApplication& app);
