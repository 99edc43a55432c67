/*
 * Gives Qt's own dialogs Russian texts in two ways: by loading Qt's "qtbase" translation catalogue
 * for the Russian locale, and by an application-wide event filter that renames the standard
 * buttons of message boxes and button boxes as they are polished or shown. Button names come from
 * russianButtonText, which maps each standard button to an entry of the program's own text table
 * through uiText. Both installers hang their object on the application, which then owns it.
 */
#include "present/russian_ui.h"

#include "present/shown_text.h"
#include "present/present_texts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace quizrun {

namespace {

template <typename Box>
void renameButtons(Box *box)
{
    for (QAbstractButton *button : box->buttons()) {
        // The box's own enum (QMessageBox::StandardButton for a message box) is cast to the
        // button-box one; the two Qt enums share their values, so one table serves both kinds of
        // box.
        const auto which = static_cast<QDialogButtonBox::StandardButton>(box->standardButton(button));
        const QString text = russianButtonText(which);
        // A button with no Russian text, such as NoButton, keeps the label Qt gave it.
        if (!text.isEmpty())
            button->setText(text);
    }
}

class ButtonNamer : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Polish arrives before the first showing; Show names the buttons again on each showing,
        // so buttons added after polishing get Russian names too.
        if (event->type() == QEvent::Polish || event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                renameButtons(box);
            else if (auto *buttons = qobject_cast<QDialogButtonBox *>(watched))
                renameButtons(buttons);
        }
        // The event always goes on to the watched object; the filter only renames buttons.
        return false;
    }
};

} // namespace

bool loadQtRussianTranslations(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    // QTranslator tries names such as qtbase_ru_RU and then qtbase_ru in Qt's translations folder;
    // when none is found, the function returns false.
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A translator that loaded nothing is removed at once instead of staying a child of the
        // application.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

void nameStandardButtonsInRussian(QCoreApplication &app)
{
    // Remembers the application already given a filter, so repeated calls for the same object
    // install one filter only.
    static QCoreApplication *named = nullptr;
    if (named == &app)
        return;
    named = &app;
    app.installEventFilter(new ButtonNamer(&app));
}

QString russianButtonText(QDialogButtonBox::StandardButton button)
{
    switch (button) {
    case QDialogButtonBox::Ok: return uiText(texts::standardButtons::kOk);
    case QDialogButtonBox::Cancel: return uiText(texts::standardButtons::kCancel);
    case QDialogButtonBox::Yes: return uiText(texts::standardButtons::kYes);
    case QDialogButtonBox::No: return uiText(texts::standardButtons::kNo);
    case QDialogButtonBox::YesToAll: return uiText(texts::standardButtons::kYesToAll);
    case QDialogButtonBox::NoToAll: return uiText(texts::standardButtons::kNoToAll);
    case QDialogButtonBox::Save: return uiText(texts::standardButtons::kSave);
    case QDialogButtonBox::SaveAll: return uiText(texts::standardButtons::kSaveAll);
    case QDialogButtonBox::Open: return uiText(texts::standardButtons::kOpen);
    case QDialogButtonBox::Close: return uiText(texts::standardButtons::kClose);
    case QDialogButtonBox::Discard: return uiText(texts::standardButtons::kDiscard);
    case QDialogButtonBox::Apply: return uiText(texts::standardButtons::kApply);
    case QDialogButtonBox::Reset: return uiText(texts::standardButtons::kReset);
    case QDialogButtonBox::RestoreDefaults: return uiText(texts::standardButtons::kRestoreDefaults);
    case QDialogButtonBox::Help: return uiText(texts::standardButtons::kHelp);
    case QDialogButtonBox::Abort: return uiText(texts::standardButtons::kAbort);
    case QDialogButtonBox::Retry: return uiText(texts::standardButtons::kRetry);
    case QDialogButtonBox::Ignore: return uiText(texts::standardButtons::kIgnore);
    // Buttons missing from the table give an empty string, which renameButtons skips.
    default: return {};
    }
}

} // namespace quizrun
