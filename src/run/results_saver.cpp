#include "results_saver.h"

#include "package/run_model.h"
#include "present/shown_text.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <cerrno>

namespace quizrun {

namespace {

QString chooseWithDialog(QWidget *parent, const QString &suggested)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить результат тестирования"), suggested,
                                        QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)"), nullptr,
                                        QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
}

QString blockForScreen(const std::string &block)
{
    QString text = shownText(block);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.trimmed();
}

} // namespace

QString writeFailureText(const Error &error)
{
    if (error.is(SystemError::Denied))
        return QStringLiteral("нет прав на запись");
    if (error.is(SystemError::NoSpace))
        return QStringLiteral("на диске нет места");
    if (error.is(SystemError::NotFound))
        return QStringLiteral("папка не найдена");
    if (error.is(SystemError::NotRegular) || error.errnoValue == EISDIR)
        return QStringLiteral("это не обычный файл");
    return QStringLiteral("ошибка записи");
}

QString saveResultsBlock(QWidget *parent, const QString &path, const std::string &block,
                         const ChooseResultsFile &choose)
{
    QString target = path;
    for (;;) {
        const Status written = appendResultsBlock(QFile::encodeName(target).toStdString(), block);
        if (written)
            return target;

        QMessageBox box(QMessageBox::Warning, QStringLiteral("Ошибка!"),
                        QStringLiteral("Не удается записать результат тестирования в файл\n\"%1\"\n(%2).\n\n"
                                       "Результат не потерян:\n\n%3\n\nСохраните его в другой файл.")
                            .arg(QDir::toNativeSeparators(target), writeFailureText(written.error()),
                                 blockForScreen(block)),
                        QMessageBox::NoButton, parent);
        QPushButton *save = box.addButton(QStringLiteral("Сохранить в другой файл..."), QMessageBox::AcceptRole);
        QPushButton *decline = box.addButton(QStringLiteral("Не сохранять"), QMessageBox::RejectRole);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.setDefaultButton(save);
        box.setEscapeButton(decline);
        box.exec();
        if (box.clickedButton() != save)
            return {};
        const QString suggested = QDir::home().filePath(QStringLiteral("Results.txt"));
        const QString chosen = choose ? choose(parent, suggested) : chooseWithDialog(parent, suggested);
        if (!chosen.isEmpty())
            target = chosen;
    }
}

} // namespace quizrun
