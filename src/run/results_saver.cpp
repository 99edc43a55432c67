#include "results_saver.h"

#include "package/run_model.h"
#include "present/shown_text.h"
#include "run_texts.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <cerrno>

namespace quizrun {

namespace {

QString chooseWithDialog(QWidget *parent, const QString &suggested, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, uiText(texts::resultsSaving::kChooseTitle), suggested, filter, nullptr,
                                        QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
}

QString shownPath(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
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
        return uiText(texts::resultsSaving::kDenied);
    if (error.errnoValue == EFBIG)
        return uiText(texts::resultsSaving::kFileSizeLimit);
    if (error.is(SystemError::NoSpace))
        return uiText(texts::resultsSaving::kNoSpace);
    if (error.is(SystemError::NotFound))
        return uiText(texts::resultsSaving::kNoFolder);
    if (error.is(SystemError::Busy))
        return uiText(texts::resultsSaving::kBusy);
    if (error.errnoValue == ELOOP)
        return uiText(texts::resultsSaving::kSymlink);
    if (error.errnoValue == EISDIR)
        return uiText(texts::resultsSaving::kFolder);
    if (error.is(SystemError::NotRegular) || error.errnoValue == ENXIO)
        return uiText(texts::resultsSaving::kNotRegular);
    return uiText(texts::resultsSaving::kWriteError);
}

namespace {

// Appends bytes to path, or to another file the learner chooses after being told why it failed.
std::string saveRecord(QWidget *parent, const std::string &path, const std::string &bytes, const QString &shown,
                       const QString &suggestedName, const QString &filter, const ChooseResultsFile &choose,
                       AppendOptions options)
{
    if (!options.wait) {
        // The windows keep repainting while another program keeps the lock; clicks and keys wait
        // until the block is written, so nothing starts over this unfinished save.
        options.wait = [](std::chrono::milliseconds interval) {
            QEventLoop loop;
            QTimer::singleShot(interval, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        };
    }
    std::string target = path;
    for (;;) {
        const Status written = appendResultsBlock(target, bytes, options);
        if (written)
            return target;

        QMessageBox box(QMessageBox::Warning, uiText(texts::messages::kErrorCaption),
                        uiText(texts::resultsSaving::kFailed)
                            .arg(QDir::toNativeSeparators(shownPath(target)), writeFailureText(written.error()), shown),
                        QMessageBox::NoButton, parent);
        QPushButton *save = box.addButton(uiText(texts::resultsSaving::kSaveElsewhere), QMessageBox::AcceptRole);
        QPushButton *decline = box.addButton(uiText(texts::resultsSaving::kDecline), QMessageBox::RejectRole);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        box.setDefaultButton(save);
        box.setEscapeButton(decline);
        box.exec();
        if (box.clickedButton() != save)
            return {};
        const QString suggested = QDir::home().filePath(suggestedName);
        const QString chosen = choose ? choose(parent, suggested) : chooseWithDialog(parent, suggested, filter);
        if (!chosen.isEmpty())
            target = QFile::encodeName(chosen).toStdString();
    }
}

} // namespace

std::string saveResultsBlock(QWidget *parent, const std::string &path, const std::string &block,
                             const ChooseResultsFile &choose, AppendOptions options)
{
    return saveRecord(parent, path, block, blockForScreen(block), QStringLiteral("Results.txt"),
                      uiText(texts::resultsSaving::kTextFilter), choose, std::move(options));
}

std::string saveResultsLine(QWidget *parent, const std::string &path, const std::string &line,
                            const ChooseResultsFile &choose, AppendOptions options)
{
    // A line of many questions is long: the message shows its beginning.
    QString shown = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).trimmed();
    if (shown.size() > 400)
        shown = shown.left(400) + QStringLiteral("…");
    return saveRecord(parent, path, line, shown, QStringLiteral("Results.jsonl"),
                      uiText(texts::resultsSaving::kRecordsFilter), choose, std::move(options));
}

} // namespace quizrun
