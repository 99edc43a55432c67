#include "present/russian_ui.h"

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
        const auto which = static_cast<QDialogButtonBox::StandardButton>(box->standardButton(button));
        const QString text = russianButtonText(which);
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
        if (event->type() == QEvent::Polish || event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                renameButtons(box);
            else if (auto *buttons = qobject_cast<QDialogButtonBox *>(watched))
                renameButtons(buttons);
        }
        return false;
    }
};

} // namespace

bool loadQtRussianTranslations(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

void nameStandardButtonsInRussian(QCoreApplication &app)
{
    static QCoreApplication *named = nullptr;
    if (named == &app)
        return;
    named = &app;
    app.installEventFilter(new ButtonNamer(&app));
}

QString russianButtonText(QDialogButtonBox::StandardButton button)
{
    switch (button) {
    case QDialogButtonBox::Ok: return QStringLiteral("ОК");
    case QDialogButtonBox::Cancel: return QStringLiteral("Отмена");
    case QDialogButtonBox::Yes: return QStringLiteral("Да");
    case QDialogButtonBox::No: return QStringLiteral("Нет");
    case QDialogButtonBox::YesToAll: return QStringLiteral("Да для всех");
    case QDialogButtonBox::NoToAll: return QStringLiteral("Нет для всех");
    case QDialogButtonBox::Save: return QStringLiteral("Сохранить");
    case QDialogButtonBox::SaveAll: return QStringLiteral("Сохранить все");
    case QDialogButtonBox::Open: return QStringLiteral("Открыть");
    case QDialogButtonBox::Close: return QStringLiteral("Закрыть");
    case QDialogButtonBox::Discard: return QStringLiteral("Не сохранять");
    case QDialogButtonBox::Apply: return QStringLiteral("Применить");
    case QDialogButtonBox::Reset: return QStringLiteral("Сбросить");
    case QDialogButtonBox::RestoreDefaults: return QStringLiteral("По умолчанию");
    case QDialogButtonBox::Help: return QStringLiteral("Справка");
    case QDialogButtonBox::Abort: return QStringLiteral("Прервать");
    case QDialogButtonBox::Retry: return QStringLiteral("Повторить");
    case QDialogButtonBox::Ignore: return QStringLiteral("Пропустить");
    default: return {};
    }
}

} // namespace quizrun
