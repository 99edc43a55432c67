#pragma once
// Appends a run's block to Results.txt and its line to Results.jsonl. When the file cannot be written the learner is told
// where the block could not go and why, sees the block, and may save it into another file; the
// block is lost only when the learner declines that.

#include "package/result.h"
#include "package/run_model.h"

#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace quizrun {

// Chooses the file for a block that could not be written; an empty name declines.
using ChooseResultsFile = std::function<QString(QWidget *parent, const QString &suggested)>;

// The reason of a failed write in Russian words.
QString writeFailureText(const Error &error);

// Appends block (Windows-1251) to path (its bytes, as the file system names it). On failure, shows
// the message and offers other files (chosen by choose, a file dialog by default) until one is
// written or the learner declines. While another program keeps the file locked (up to
// options.lockTimeout) the windows keep repainting (options.wait, when empty). Returns the file that holds the block, empty when it
// was not saved.
std::string saveResultsBlock(QWidget *parent, const std::string &path, const std::string &block,
                             const ChooseResultsFile &choose = {}, AppendOptions options = {});

// The same for the run's line of Results.jsonl (UTF-8, ended by LF): the message shows the line,
// and another file is offered as "Results.jsonl".
std::string saveResultsLine(QWidget *parent, const std::string &path, const std::string &line,
                            const ChooseResultsFile &choose = {}, AppendOptions options = {});

// The same without waiting in a loop of its own, for the run under the application's event loop: a
// lock another program keeps is tried again on a timer (every options.pollInterval, up to
// options.lockTimeout), and the message and the file chooser are opened modally and report by
// signals. done gets the file that holds the record, empty when it was not saved; it runs at once
// when the first try succeeds.
enum class RecordKind : unsigned char { Block, Line };
void saveResultsRecordLater(QWidget *parent, RecordKind kind, const std::string &path, const std::string &bytes,
                            const ChooseResultsFile &choose, AppendOptions options,
                            std::function<void(const std::string &savedTo)> done);

} // namespace quizrun
