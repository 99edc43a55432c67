#pragma once
// Russian for what Qt draws by itself: the standard buttons of message boxes and button boxes,
// and Qt's own dialogs (the file dialog of the result form) through Qt's Russian translations.

#include <QDialogButtonBox>
#include <QString>

class QCoreApplication;

namespace quizrun {

// Loads Qt's Russian translations (qtbase_ru.qm from Qt's translations folder) into app.
// False when they are not installed: the program's own texts are Russian anyway.
bool loadQtRussianTranslations(QCoreApplication &app);

// From now on every message box and button box of app names its standard buttons in Russian
// ("ОК", "Отмена", "Да", ...), whether or not the translations are installed.
void nameStandardButtonsInRussian(QCoreApplication &app);

// The Russian text of a standard button; empty for NoButton.
QString russianButtonText(QDialogButtonBox::StandardButton button);

} // namespace quizrun
