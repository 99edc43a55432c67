/*
 * Appends a run's results record to a file, and when the write fails tells the learner why in a
 * warning that shows the record and offers to save it into another file. This repeats until a
 * write succeeds or the learner declines. saveResultsBlock and saveResultsLine do it in a blocking
 * loop (saveRecord) that waits out a locked file in a nested event loop that leaves out user
 * input. saveResultsRecordLater does it without blocking: a RecordSaver tries once, tries again on
 * a single-shot timer while the file is busy, and opens the message and the file chooser as
 * application-modal windows whose finished signals drive the next step. It reports the saved path,
 * or an empty one, to its callback and then deletes itself; writeFailureText turns the failure
 * into the message's reason.
 */
#include "results_saver.h"

#include "package/run_model.h"
#include "present/shown_text.h"
#include "run_texts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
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
    // Overwriting is not confirmed because the record is appended to the chosen file; Qt's own
    // dialog is used instead of the platform's.
    return QFileDialog::getSaveFileName(parent, uiText(texts::resultsSaving::kChooseTitle), suggested, filter, nullptr,
                                        QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
}

QString shownPath(const std::string &path)
{
    // The path's bytes, as the file system names them, are decoded into a QString only for
    // display.
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString blockForScreen(const std::string &block)
{
    // CR LF becomes LF and the surrounding blank space is trimmed, so the block reads as plain
    // lines in the message.
    QString text = shownText(block);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.trimmed();
}

} // namespace

QString writeFailureText(const Error &error)
{
    // The first matching check wins; errno values without a SystemError kind are compared
    // directly, and anything unmatched gets the general write error.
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
    // ENXIO is reported with the not-a-regular-file reason.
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
            // The default wait runs a nested loop for one interval that paints and handles timers
            // but holds back clicks and keys.
            QEventLoop loop;
            QTimer::singleShot(interval, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        };
    }
    std::string target = path;
    // Ends only on a successful append (returning that file) or when the learner declines
    // (returning an empty string).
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
        // Decline, Escape and the close box all leave clickedButton different from save, so the
        // record is given up.
        if (box.clickedButton() != save)
            return {};
        const QString suggested = QDir::home().filePath(suggestedName);
        const QString chosen = choose ? choose(parent, suggested) : chooseWithDialog(parent, suggested, filter);
        // An empty choice keeps the old target, so the same file is tried again and its message
        // comes back if it still fails.
        if (!chosen.isEmpty())
            target = QFile::encodeName(chosen).toStdString();
    }
}

// One record on its way to a file: tries, waits on a timer while the file is locked, asks the
// learner when it cannot be written. Deletes itself once done.
class RecordSaver : public QObject
{
public:
    // m_parent is a QPointer, so a parent destroyed while the saver waits turns into null, and
    // later windows then open without a parent.
    RecordSaver(QWidget *parent, const std::string &path, const std::string &bytes, const QString &shown,
                const QString &suggestedName, const QString &filter, const ChooseResultsFile &choose,
                AppendOptions options, std::function<void(const std::string &)> done)
        : m_parent(parent), m_target(path), m_bytes(bytes), m_shown(shown), m_suggestedName(suggestedName),
          m_filter(filter), m_choose(choose), m_options(std::move(options)), m_done(std::move(done))
    {
        m_retry.setSingleShot(true);
        connect(&m_retry, &QTimer::timeout, this, &RecordSaver::tryNow);
    }

    void start()
    {
        // The elapsed timer starts here, so the lock timeout counts from the first try.
        m_since.start();
        tryNow();
    }

private:
    void tryNow()
    {
        // One try without waiting; the timer brings the next.
        AppendOptions once = m_options;
        // A zero lock timeout makes each append a single try that does not wait in place; the
        // retry timer does the waiting instead.
        once.lockTimeout = std::chrono::milliseconds(0);
        const Status written = appendResultsBlock(m_target, m_bytes, once);
        if (written) {
            finish(m_target);
            return;
        }
        // The interval is at least 1 ms, so a zero pollInterval cannot start the timer at 0 over
        // and over.
        const auto interval = std::max(m_options.pollInterval, std::chrono::milliseconds(1));
        // A busy file is tried again only while the next try still falls within lockTimeout; with
        // a 3000 ms timeout and 250 ms polls, a failure at 2800 ms gives 3050 > 3000, so the
        // learner is asked instead.
        if (written.error().is(SystemError::Busy) && m_since.elapsed() + interval.count() <= m_options.lockTimeout.count()) {
            m_retry.start(interval);
            return;
        }
        ask(written.error());
    }

    void ask(const Error &error)
    {
        // The box lives on the heap, is deleted when closed and reports through finished, so the
        // caller's event loop keeps running.
        auto *box = new QMessageBox(QMessageBox::Warning, uiText(texts::messages::kErrorCaption),
                                    uiText(texts::resultsSaving::kFailed)
                                        .arg(QDir::toNativeSeparators(shownPath(m_target)), writeFailureText(error),
                                             m_shown),
                                    QMessageBox::NoButton, m_parent);
        QPushButton *save = box->addButton(uiText(texts::resultsSaving::kSaveElsewhere), QMessageBox::AcceptRole);
        QPushButton *decline = box->addButton(uiText(texts::resultsSaving::kDecline), QMessageBox::RejectRole);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->setDefaultButton(save);
        box->setEscapeButton(decline);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        // Any ending but the save button, Escape or the close box included, finishes with an empty
        // path.
        connect(box, &QDialog::finished, this, [this, box, save] {
            if (box->clickedButton() != save) {
                finish({});
                return;
            }
            choose();
        });
        box->show();
    }

    void choose()
    {
        const QString suggested = QDir::home().filePath(m_suggestedName);
        if (m_choose) {
            // A given chooser is called directly and its answer is handled at once.
            chosen(m_choose(m_parent, suggested));
            return;
        }
        auto *dialog = new QFileDialog(m_parent, uiText(texts::resultsSaving::kChooseTitle), suggested, m_filter);
        dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::ApplicationModal);
        connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
            // A cancelled dialog gives an empty name, which keeps the current target.
            chosen(result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString());
        });
        dialog->show();
    }

    void chosen(const QString &file)
    {
        // A new file name is stored in its file-system encoding, as the target path is.
        if (!file.isEmpty())
            m_target = QFile::encodeName(file).toStdString();
        // Declined in the chooser: the message comes again, as in the saver that waits.
        m_since.start();
        tryNow();
    }

    void finish(const std::string &savedTo)
    {
        // deleteLater takes effect only after control returns to the event loop, so done runs
        // while this object still exists; moving m_done out leaves it empty, so a second finish
        // would not call it again.
        auto done = std::move(m_done);
        deleteLater();
        if (done)
            done(savedTo);
    }

    QPointer<QWidget> m_parent;
    std::string m_target;
    const std::string m_bytes;
    const QString m_shown, m_suggestedName, m_filter;
    const ChooseResultsFile m_choose;
    const AppendOptions m_options;
    std::function<void(const std::string &)> m_done;
    QTimer m_retry;
    QElapsedTimer m_since;
};

QString lineForScreen(const std::string &line)
{
    // A line of many questions is long: the message shows its beginning.
    QString shown = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).trimmed();
    // Example: a 1000-character line shows its first 400 characters followed by an ellipsis.
    if (shown.size() > 400)
        shown = shown.left(400) + QStringLiteral("…");
    return shown;
}

} // namespace

void saveResultsRecordLater(QWidget *parent, RecordKind kind, const std::string &path, const std::string &bytes,
                            const ChooseResultsFile &choose, AppendOptions options,
                            std::function<void(const std::string &savedTo)> done)
{
    // The kind picks the text shown in the message, the suggested file name and the chooser's
    // filter.
    const bool block = kind == RecordKind::Block;
    auto *saver = new RecordSaver(
        parent, path, bytes, block ? blockForScreen(bytes) : lineForScreen(bytes),
        block ? QStringLiteral("Results.txt") : QStringLiteral("Results.jsonl"),
        uiText(block ? texts::resultsSaving::kTextFilter : texts::resultsSaving::kRecordsFilter), choose,
        std::move(options), std::move(done));
    // The saver owns itself from here; if the first try succeeds, done has already run when start
    // returns.
    saver->start();
}

std::string saveResultsBlock(QWidget *parent, const std::string &path, const std::string &block,
                             const ChooseResultsFile &choose, AppendOptions options)
{
    // The block is shown as screen text with LF line ends; the suggested name for another file is
    // Results.txt.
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
    // Same as the block, with the UTF-8 line cut to 400 characters and Results.jsonl offered as
    // the other file's name.
    return saveRecord(parent, path, line, shown, QStringLiteral("Results.jsonl"),
                      uiText(texts::resultsSaving::kRecordsFilter), choose, std::move(options));
}

} // namespace quizrun
