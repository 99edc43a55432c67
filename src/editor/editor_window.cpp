/*
 * Runs the editor's main window: a question list beside tabs for the question, the settings and a
 * preview, with docks for problems and import notes. Each edit goes through TestDocument::change
 * with a label, an edit of the EditorTest and the question to show; the document's changed signal
 * calls refresh(), which rebuilds every view from the test. m_updating is true while widgets are
 * filled, so their signals do not become edits, and m_current names the shown question. Opening,
 * saving, building on a detached thread and a pid-named autosave use the EditorTest functions.
 */
#include "editor_window.h"

#include "build_dialog.h"
#include "editor_texts.h"
#include "preview_page.h"
#include "problems.h"
#include "settings_page.h"

#include "package/cp1251.h"
#include "package/test_archive.h"
#include "present/picture_loader.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace quizedit {

namespace {

// Turns a UTF-8 constant from the texts into a QString.
QString T(const char *text)
{
    return QString::fromUtf8(text);
}

// QString::fromStdString reads the bytes as UTF-8, the encoding the editor keeps its texts in.
QString T(const std::string &text)
{
    return QString::fromStdString(text);
}

QString fillQ(const char *pattern, std::initializer_list<std::string> args)
{
    return T(fill(pattern, args));
}

// QString::toStdString writes UTF-8, so texts go back into the test in the form it holds.
std::string S(const QString &text)
{
    return text.toStdString();
}

// The "no attachment" marker as a string; new questions and variants get it rather than an empty
// name, since the code compares against kNoAttachment to tell whether an attachment exists.
std::string noAttachment()
{
    return std::string(quizrun::kNoAttachment);
}

// Kinds 1 to 5 get their names; any other kind gives an empty string, which leaves the kind part
// of the attachment label blank.
QString kindName(std::uint8_t kind)
{
    switch (kind) {
    case 1:
        return T(texts::kKind1);
    case 2:
        return T(texts::kKind2);
    case 3:
        return T(texts::kKind3);
    case 4:
        return T(texts::kKind4);
    case 5:
        return T(texts::kKind5);
    default:
        return {};
    }
}

// Modes 0 to 3 get a short name; a larger mode shows its number, so mode 7 appears as "7".
QString modeShort(std::uint8_t mode)
{
    static const char *const names[] = {texts::kModeShort0, texts::kModeShort1, texts::kModeShort2,
                                        texts::kModeShort3};
    return mode < 4 ? T(names[mode]) : QString::number(mode);
}

// Keeps the text up to its first line break plus " …", then cuts anything over 70 characters to 69
// plus "…". A first line of exactly 69 characters followed by a break grows to 71, so it is cut
// back to 69 plus "…".
QString firstLine(const std::string &stored)
{
    QString shown = T(toShownBreaks(stored));
    const qsizetype br = shown.indexOf(QLatin1Char('\n'));
    if (br >= 0)
        shown = shown.left(br) + QStringLiteral(" …");
    if (shown.size() > 70)
        shown = shown.left(69) + QStringLiteral("…");
    return shown;
}

// The variant marked right as the teacher thinks of it.
bool isMarkedRight(const quizrun::Question &q, std::size_t index)
{
    const auto &vars = q.Answers;
    if (q.AnswerMode == quizrun::MultipleChoice)
        return vars[index].Value > 0;
    if (q.AnswerMode == quizrun::SingleChoice) {
        int best = 0;
        for (const auto &v : vars)
            best = std::max<int>(best, v.Value);
        if (best <= 0 || vars[index].Value != best)
            return false;
        for (std::size_t i = 0; i < index; ++i)
            if (vars[i].Value == best)
                return false;
        return true;
    }
    return false;
}

// Places run 1, 2, 3 … in row order; the value is an int8, so every variant from the 127th on gets
// 127.
void renumberOrdering(quizrun::Question &q)
{
    if (q.AnswerMode != quizrun::Ordering)
        return;
    for (std::size_t i = 0; i < q.Answers.size(); ++i)
        q.Answers[i].Value = static_cast<std::int8_t>(std::min<std::size_t>(i + 1, 127));
}

quizrun::Variant newVariant()
{
    quizrun::Variant v;
    v.AttachFile = noAttachment();
    return v;
}

// The lists under the question: a few lines high unless the teacher drags them taller.
class ShortList : public QListWidget
{
public:
    QSize sizeHint() const override { return {QListWidget::sizeHint().width(), 90}; }
};

// The questions and the question take the window's height; the lists below keep a few lines.
class TallSplitter : public QSplitter
{
public:
    QSize sizeHint() const override { return {1000, 2000}; }
};

// A nonzero field id that mergeKeyOf combines with the question and variant, so consecutive edits
// of the same field can merge into one undo step; starting at 1 keeps every id apart from 0, which
// means no merging.
enum MergeField { FieldText = 1, FieldPriority, FieldOwnTime, FieldVariantText, FieldVariantValue, FieldAttachSize };

} // namespace

// m_doc.reset runs last, after every widget and the changed connection exist, so a refresh it
// causes finds them all.
EditorWindow::EditorWindow(QWidget *parent) : QMainWindow(parent), m_problemList(std::make_unique<std::vector<Problem>>())
{
    setObjectName(QStringLiteral("quizedit"));
    m_work = freshWork();

    m_list = new QListWidget;
    m_list->setAccessibleName(T(texts::kQuestions));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    // Rows set during a refresh and the -1 of a cleared list are ignored; a user's pick makes that
    // question current.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (m_updating || row < 0)
            return;
        m_current = row;
        refreshQuestion();
        m_preview->setQuestion(m_doc.test(), m_current);
    });
    // Handled later through the event queue, so the list is read only after the drag's move has
    // finished and control has returned from the drop.
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int start, int end, const QModelIndex &, int row) {
                if (!m_updating)
                    QMetaObject::invokeMethod(this, [this, start, end, row] { listRowsMoved(start, end, row); },
                                              Qt::QueuedConnection);
            });

    auto *listBox = new QWidget;
    auto *listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(0, 0, 0, 0);
    auto *listLabel = new QLabel(T(texts::kQuestions));
    listLabel->setBuddy(m_list);
    listLayout->addWidget(listLabel);
    listLayout->addWidget(m_list);

    m_tabs = new QTabWidget;
    m_tabs->setAccessibleName(T(texts::kShowQuestion));
    m_settings = new SettingsPage(m_doc);
    m_preview = new PreviewPage;
    auto *settingsScroll = new QScrollArea;
    settingsScroll->setWidget(m_settings);
    settingsScroll->setWidgetResizable(true);
    m_tabs->addTab(buildQuestionPage(), T(texts::kShowQuestion));
    m_tabs->addTab(settingsScroll, T(texts::kShowSettings));
    m_tabs->addTab(m_preview, T(texts::kShowPreview));
    // Tab 2 is the preview; it is refreshed only while visible, here when it becomes current and
    // in refresh() while it stays current.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 2)
            m_preview->setQuestion(m_doc.test(), m_current);
    });

    auto *split = new TallSplitter;
    split->addWidget(listBox);
    split->addWidget(m_tabs);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    split->setSizes({280, 1000});
    setCentralWidget(split);

    m_problems = new ShortList;
    m_problems->setMaximumHeight(160);
    m_problems->setAccessibleName(T(texts::kProblems));
    connect(m_problems, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { jumpToProblem(m_problems->row(item)); });
    // Activating a row jumps to that problem's place; the dock can be moved and floated but not
    // closed.
    m_problemsDock = new QDockWidget(T(texts::kProblems));
    m_problemsDock->setObjectName(QStringLiteral("problems"));
    m_problemsDock->setWidget(m_problems);
    m_problemsDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::BottomDockWidgetArea, m_problemsDock);

    m_notes = new ShortList;
    m_notes->setMaximumHeight(160);
    m_notes->setAccessibleName(T(texts::kNotes));
    m_notesDock = new QDockWidget(T(texts::kNotes));
    m_notesDock->setObjectName(QStringLiteral("notes"));
    m_notesDock->setWidget(m_notes);
    m_notesDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                             QDockWidget::DockWidgetClosable);
    addDockWidget(Qt::BottomDockWidgetArea, m_notesDock);
    // Problems and notes share one tabbed dock area; problems come to the front and notes stay
    // hidden until an opening brings notes.
    tabifyDockWidget(m_problemsDock, m_notesDock);
    m_problemsDock->raise();
    m_notesDock->hide();

    buildActions();
    connect(&m_doc, &TestDocument::changed, this, &EditorWindow::refresh);
    connect(m_doc.undoStack(), &QUndoStack::cleanChanged, this, &EditorWindow::refreshTitle);

    // Every 30 seconds; QUIZEDIT_AUTOSAVE_DIR, when set, replaces the folder under the user's data
    // location.
    m_autosave.setInterval(30000);
    connect(&m_autosave, &QTimer::timeout, this, &EditorWindow::autosaveNow);
    m_autosaveFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       QStringLiteral("/quizedit/autosave");
    if (const QByteArray dir = qgetenv("QUIZEDIT_AUTOSAVE_DIR"); !dir.isEmpty())
        m_autosaveFolder = QString::fromLocal8Bit(dir);
    m_autosave.start();

    statusBar()->showMessage(T(texts::kStatusReady));
    m_doc.reset(quizedit::newTest());
}

// A window that goes away normally leaves no autosave copy behind to be offered as a recovery.
EditorWindow::~EditorWindow()
{
    removeAutosave();
}

// A unique folder under the system temp folder, deleted with everything in it when the
// QTemporaryDir is destroyed; replacing m_work removes the previous folder and the attachments
// unpacked there.
std::unique_ptr<QTemporaryDir> EditorWindow::freshWork()
{
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quizedit-XXXXXX"));
    dir->setAutoRemove(true);
    return dir;
}

void EditorWindow::buildActions()
{
    // Window-wide shortcuts work whichever widget of the window has focus.
    auto add = [this](QMenu *menu, const char *text, const QKeySequence &key, auto slot) {
        QAction *a = menu->addAction(T(text));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu *file = menuBar()->addMenu(T(texts::kMenuFile));
    add(file, texts::kNew, QKeySequence::New, [this] {
        if (maybeSave())
            newTest();
    });
    add(file, texts::kOpen, QKeySequence::Open, [this] { openDialog(); });
    add(file, texts::kOpenFolder, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), [this] { openFolderDialog(); });
    add(file, texts::kSave, QKeySequence::Save, [this] { save(); });
    add(file, texts::kSaveAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { saveAsDialog(); });
    QAction *build = add(file, texts::kBuild, QKeySequence(Qt::CTRL | Qt::Key_B), [this] { buildDialog(); });
    build->setObjectName(QStringLiteral("build"));
    file->addSeparator();
    add(file, texts::kQuit, QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });

    QMenu *edit = menuBar()->addMenu(T(texts::kMenuEdit));
    m_undoAction = add(edit, texts::kUndo, QKeySequence::Undo, [this] { m_doc.undoStack()->undo(); });
    m_redoAction = add(edit, texts::kRedo, QKeySequence(Qt::CTRL | Qt::Key_Y), [this] { m_doc.undoStack()->redo(); });
    // Redo answers both Ctrl+Y and Ctrl+Shift+Z.
    m_redoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    // Names the step in the menu, for example undo followed by the step that changed the priority;
    // with nothing to undo or redo the plain text returns and the action is disabled.
    auto updateUndo = [this] {
        QUndoStack *s = m_doc.undoStack();
        m_undoAction->setEnabled(s->canUndo());
        m_redoAction->setEnabled(s->canRedo());
        m_undoAction->setText(s->canUndo() ? fillQ(texts::kUndoWhat, {S(s->undoText())}) : T(texts::kUndo));
        m_redoAction->setText(s->canRedo() ? fillQ(texts::kRedoWhat, {S(s->redoText())}) : T(texts::kRedo));
    };
    connect(m_doc.undoStack(), &QUndoStack::indexChanged, this, updateUndo);
    connect(m_doc.undoStack(), &QUndoStack::cleanChanged, this, updateUndo);

    QMenu *question = menuBar()->addMenu(T(texts::kMenuQuestion));
    add(question, texts::kAddQuestion, QKeySequence(Qt::CTRL | Qt::Key_Insert), [this] { addQuestion(); });
    add(question, texts::kDuplicateQuestion, QKeySequence(Qt::CTRL | Qt::Key_D), [this] { duplicateQuestions(); });
    add(question, texts::kDeleteQuestion, QKeySequence(Qt::CTRL | Qt::Key_Delete), [this] { deleteQuestions(); });
    add(question, texts::kMoveUp, QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { moveQuestions(-1); });
    add(question, texts::kMoveDown, QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { moveQuestions(1); });
    question->addSeparator();
    add(question, texts::kAddVariant, QKeySequence(Qt::ALT | Qt::Key_Insert), [this] { addVariant(); });
    add(question, texts::kDeleteVariant, QKeySequence(Qt::ALT | Qt::Key_Delete), [this] { deleteVariant(); });
    add(question, texts::kVariantUp, QKeySequence(Qt::ALT | Qt::Key_Up), [this] { moveVariant(-1); });
    add(question, texts::kVariantDown, QKeySequence(Qt::ALT | Qt::Key_Down), [this] { moveVariant(1); });
    add(question, texts::kSpread, QKeySequence(Qt::ALT | Qt::Key_5), [this] { spreadPercent(); });

    QMenu *view = menuBar()->addMenu(T(texts::kMenuView));
    add(view, texts::kShowQuestions, QKeySequence(Qt::CTRL | Qt::Key_L), [this] { m_list->setFocus(); });
    add(view, texts::kShowQuestion, QKeySequence(Qt::CTRL | Qt::Key_1), [this] {
        m_tabs->setCurrentIndex(0);
        m_text->setFocus();
    });
    add(view, texts::kVariants, QKeySequence(Qt::CTRL | Qt::Key_4), [this] {
        m_tabs->setCurrentIndex(0);
        m_variants->setFocus();
        if (m_variants->currentRow() < 0 && m_variants->rowCount() > 0)
            m_variants->setCurrentCell(0, 0);
    });
    add(view, texts::kShowSettings, QKeySequence(Qt::CTRL | Qt::Key_2), [this] {
        m_tabs->setCurrentIndex(1);
        m_settings->focusFirst();
    });
    add(view, texts::kShowPreview, QKeySequence(Qt::CTRL | Qt::Key_3), [this] {
        m_tabs->setCurrentIndex(2);
        m_preview->focusAnswer();
    });
    add(view, texts::kShowProblems, QKeySequence(Qt::Key_F8), [this] {
        m_problemsDock->show();
        m_problemsDock->raise();
        m_problems->setFocus();
        if (m_problems->currentRow() < 0 && m_problems->count() > 0)
            m_problems->setCurrentRow(0);
    });
    add(view, texts::kShowNotes, QKeySequence(Qt::Key_F9), [this] {
        m_notesDock->show();
        m_notesDock->raise();
        m_notes->setFocus();
    });
}

// Two columns in a 3:2 ratio: text, mode, numbers and variants on the left, the question's and the
// current variant's attachment boxes on the right.
QWidget *EditorWindow::buildQuestionPage()
{
    auto *page = new QWidget;
    auto *columns = new QHBoxLayout(page);
    auto *layout = new QVBoxLayout;
    auto *side = new QVBoxLayout;
    columns->addLayout(layout, 3);
    columns->addLayout(side, 2);

    auto *textLabel = new QLabel(T(texts::kQuestionText));
    m_text = new QPlainTextEdit;
    m_text->setAccessibleName(T(texts::kQuestionText));
    m_text->setTabChangesFocus(true);
    textLabel->setBuddy(m_text);
    // Every keystroke is an edit of the text with the FieldText merge key, so a run of typing in
    // one question can become one undo step.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        if (m_updating)
            return;
        const std::string text = toStoredBreaks(S(m_text->toPlainText()));
        editQuestion(T(texts::kStepText), [&](quizrun::Question &q) { q.Text = text; }, FieldText);
    });
    layout->addWidget(textLabel);
    m_text->setMinimumHeight(90);
    layout->addWidget(m_text, 1);

    auto *form = new QFormLayout;
    m_mode = new QComboBox;
    m_mode->setAccessibleName(T(texts::kMode));
    for (const char *name : {texts::kMode0, texts::kMode1, texts::kMode2, texts::kMode3})
        m_mode->addItem(T(name));
    // activated fires only on a user's choice, not on setCurrentIndex during a refresh; index 4,
    // the row for an unknown mode, is refused. Switching to ordering renumbers the places.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        if (m_updating || index < 0 || index > 3)
            return;
        editQuestion(T(texts::kStepMode), [&](quizrun::Question &q) {
            if (q.AnswerMode == index)
                return;
            q.AnswerMode = static_cast<std::uint8_t>(index);
            renumberOrdering(q);
        });
    });
    form->addRow(T(texts::kMode), m_mode);

    m_priority = new QSpinBox;
    // The range is that of the stored int8 priority.
    m_priority->setRange(-128, 127);
    m_priority->setAccessibleName(T(texts::kPriority));
    m_priority->setToolTip(T(texts::kPriorityHelp));
    m_priority->setAccessibleDescription(T(texts::kPriorityHelp));
    connect(m_priority, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_updating)
            editQuestion(T(texts::kStepPriority), [&](quizrun::Question &q) { q.Priority = static_cast<std::int8_t>(value); },
                         FieldPriority);
    });
    m_ownTime = new QSpinBox;
    // 0 to 65535 fits the stored uint16; 0 shows the no-limit text.
    m_ownTime->setRange(0, 65535);
    m_ownTime->setSpecialValueText(T(texts::kNoTime));
    m_ownTime->setAccessibleName(T(texts::kOwnTime));
    m_ownTime->setToolTip(T(texts::kOwnTimeHelp));
    m_ownTime->setAccessibleDescription(T(texts::kOwnTimeHelp));
    connect(m_ownTime, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_updating)
            editQuestion(T(texts::kStepOwnTime),
                         [&](quizrun::Question &q) { q.OwnTimeLimit = static_cast<std::uint16_t>(value); }, FieldOwnTime);
    });
    auto *numbers = new QHBoxLayout;
    numbers->addWidget(m_priority);
    numbers->addWidget(new QLabel(T(texts::kOwnTime)));
    numbers->addWidget(m_ownTime);
    numbers->addStretch();
    form->addRow(T(texts::kPriority), numbers);
    layout->addLayout(form);

    // Attachment controls, for the question (variant -1) and for the current variant.
    auto buildAttachment = [this](AttachmentControls &c, int which, const char *title) {
        auto *box = new QGroupBox(T(title));
        box->setAccessibleName(T(title));
        auto *grid = new QVBoxLayout(box);
        auto *row = new QHBoxLayout;
        c.name = new QLabel;
        c.name->setWordWrap(true);
        c.name->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        c.name->setAccessibleName(T(title));
        c.choose = new QPushButton(T(texts::kChooseFile));
        c.choose->setAccessibleName(T(title) + QStringLiteral(": ") + T(texts::kChooseFile));
        c.remove = new QPushButton(T(texts::kRemoveAttachment));
        c.remove->setAccessibleName(T(title) + QStringLiteral(": ") + T(texts::kRemoveAttachment));
        connect(c.choose, &QPushButton::clicked, this, [this, which] {
            chooseAttachment(which < 0 ? -1 : m_variants->currentRow());
        });
        connect(c.remove, &QPushButton::clicked, this, [this, which] {
            removeAttachment(which < 0 ? -1 : m_variants->currentRow());
        });
        row->addWidget(c.name, 1);
        row->addWidget(c.choose);
        row->addWidget(c.remove);
        grid->addLayout(row);
        auto *sizes = new QHBoxLayout;
        // Only the question box gets a placement combo; the code that reads the boxes tests
        // c.fitMode before using it.
        if (which < 0) {
            c.fitMode = new QComboBox;
            c.fitMode->setAccessibleName(T(texts::kFitMode));
            for (const char *name : {texts::kFit0, texts::kFit1, texts::kFit2})
                c.fitMode->addItem(T(name));
            connect(c.fitMode, &QComboBox::activated, this, [this, which] { attachmentFlagChanged(which); });
            // The placement has a row of its own so that the column stays narrow on scaled screens.
            auto *placement = new QHBoxLayout;
            placement->addWidget(new QLabel(T(texts::kFitMode)));
            placement->addWidget(c.fitMode);
            placement->addStretch();
            grid->addLayout(placement);
        }
        c.width = new QSpinBox;
        c.height = new QSpinBox;
        for (auto [spin, name] : {std::pair{c.width, texts::kWidth}, std::pair{c.height, texts::kHeight}}) {
            spin->setRange(0, 65535);
            spin->setAccessibleName(T(title) + QStringLiteral(": ") + T(name));
            spin->setToolTip(T(texts::kSizeHelp));
            connect(spin, &QSpinBox::valueChanged, this, [this, which] { attachmentFlagChanged(which); });
            sizes->addWidget(new QLabel(T(name)));
            sizes->addWidget(spin);
        }
        sizes->addStretch();
        grid->addLayout(sizes);
        auto *flags = new QHBoxLayout;
        // Index order 0 to 5 is Reserved7, Reserved6, AutoPlay, Reserved4, ReplaceText, InPopup,
        // the same order in which refreshAttachment fills the boxes and attachmentFlagChanged
        // reads them back.
        const QString names[6] = {fillQ(texts::kReserved, {"7"}), fillQ(texts::kReserved, {"6"}), T(texts::kAutoPlay),
                                  fillQ(texts::kReserved, {"4"}), T(texts::kReplaceText),     T(texts::kInPopup)};
        auto *flagBox = new QVBoxLayout;
        flagBox->setSpacing(2);
        for (int i = 0; i < 6; ++i) {
            c.flags[i] = new QCheckBox(names[i]);
            c.flags[i]->setAccessibleName(T(title) + QStringLiteral(": ") + names[i]);
            static const char *const help[6] = {texts::kReservedHelp, texts::kReservedHelp, texts::kAutoPlayHelp,
                                                texts::kReservedHelp, texts::kReplaceTextHelp, texts::kInPopupHelp};
            c.flags[i]->setToolTip(T(help[i]));
            c.flags[i]->setAccessibleDescription(T(help[i]));
            connect(c.flags[i], &QCheckBox::clicked, this, [this, which] { attachmentFlagChanged(which); });
        }
        // The flags that act come first; the reserved ones are kept as read.
        for (int i : {2, 4, 5, 0, 1, 3})
            flagBox->addWidget(c.flags[i]);
        c.preview = new QLabel;
        c.preview->setFixedSize(160, 120);
        c.preview->setAlignment(Qt::AlignCenter);
        c.preview->setWordWrap(true);
        c.preview->setFrameShape(QFrame::StyledPanel);
        flags->addWidget(c.preview, 0, Qt::AlignTop);
        flags->addStretch();
        grid->addLayout(flags);
        grid->addLayout(flagBox);
        return box;
    };
    side->addWidget(buildAttachment(m_qAttach, -1, texts::kAttachment));

    // Variants.
    auto *variantsLabel = new QLabel(T(texts::kVariants));
    // Columns: text, right mark, value and attachment entry.
    m_variants = new QTableWidget(0, 4);
    m_variants->setAccessibleName(T(texts::kVariants));
    variantsLabel->setBuddy(m_variants);
    m_variants->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_variants->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing any key starts editing a cell, besides double-click and the edit key.
    m_variants->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    m_variants->setHorizontalHeaderLabels({T(texts::kColText), T(texts::kColRight), T(texts::kColValue),
                                           T(texts::kColAttachment)});
    m_variants->horizontalHeader()->setStretchLastSection(false);
    m_variants->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column)
        m_variants->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    m_variants->verticalHeader()->setVisible(true);
    // Tab leaves the table instead of walking its cells.
    m_variants->setTabKeyNavigation(false);
    connect(m_variants, &QTableWidget::cellChanged, this, &EditorWindow::variantCellChanged);
    // Only a change of row refreshes, so the variant attachment box follows the current variant.
    connect(m_variants, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        if (!m_updating && row != previous)
            refreshVariants();
    });
    layout->addWidget(variantsLabel);
    layout->addWidget(m_variants, 2);
    auto *variantButtons = new QHBoxLayout;
    auto button = [&](const char *shortText, const char *name) {
        auto *b = new QPushButton(T(shortText));
        b->setAccessibleName(T(name));
        b->setToolTip(T(name));
        variantButtons->addWidget(b);
        return b;
    };
    connect(button(texts::kAddVariantShort, texts::kAddVariant), &QPushButton::clicked, this, &EditorWindow::addVariant);
    connect(button(texts::kDeleteVariantShort, texts::kDeleteVariant), &QPushButton::clicked, this,
            &EditorWindow::deleteVariant);
    connect(button(texts::kVariantUpShort, texts::kVariantUp), &QPushButton::clicked, this, [this] { moveVariant(-1); });
    connect(button(texts::kVariantDownShort, texts::kVariantDown), &QPushButton::clicked, this, [this] { moveVariant(1); });
    m_spread = button(texts::kSpreadShort, texts::kSpread);
    connect(m_spread, &QPushButton::clicked, this, &EditorWindow::spreadPercent);
    variantButtons->addStretch();
    layout->addLayout(variantButtons);

    m_modeHelp = new QLabel;
    m_modeHelp->setWordWrap(true);
    layout->addWidget(m_modeHelp);
    side->addWidget(buildAttachment(m_vAttach, 0, texts::kVariantAttachment));
    side->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    return scroll;
}

// ---- refreshing the widgets from the test ----

void EditorWindow::refresh(int selection)
{
    // The current index is clamped into 0 … count − 1, and to 0 for an empty test. Problems are
    // found before the list is rebuilt because the list marks faulty questions from them.
    const int count = static_cast<int>(m_doc.test().source.questions.size());
    if (selection >= 0)
        m_current = selection;
    m_current = std::clamp(m_current, 0, std::max(0, count - 1));
    refreshProblems();
    refreshList();
    refreshQuestion();
    m_settings->refresh();
    if (m_tabs->currentIndex() == 2)
        m_preview->setQuestion(m_doc.test(), m_current);
    refreshTitle();
}

void EditorWindow::refreshTitle()
{
    QString name = T(m_doc.test().source.name);
    // Fallbacks in turn: the test's name, the save folder's name, the opened file's name, then the
    // untitled text.
    if (name.isEmpty())
        name = m_saveDir.isEmpty() ? (m_sourcePath.isEmpty() ? T(texts::kUntitled) : QFileInfo(m_sourcePath).fileName())
                                   : QFileInfo(m_saveDir).fileName();
    setWindowTitle(fillQ(texts::kTitle, {S(name)}) + QStringLiteral("[*]"));
    setWindowModified(m_doc.isModified());
}

// Items are reused and their text set only when it changed; each keeps its position in UserRole,
// which a later drag uses to tell where every question came from.
void EditorWindow::refreshList()
{
    const auto &questions = m_doc.test().source.questions;
    std::vector<bool> faulty(questions.size());
    for (const auto &p : *m_problemList)
        if (p.question >= 0 && static_cast<std::size_t>(p.question) < faulty.size())
            faulty[static_cast<std::size_t>(p.question)] = true;
    // The selection is read before items change, so a multi-selection can be put back after the
    // texts are replaced.
    std::vector<int> selected = selectedQuestions();
    m_updating = true;
    while (m_list->count() > static_cast<int>(questions.size()))
        delete m_list->takeItem(m_list->count() - 1);
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const auto &q = questions[i].question;
        QString text = fillQ(texts::kListRow, {std::to_string(i + 1), S(modeShort(q.AnswerMode)), S(firstLine(q.Text))});
        if (q.hasAttachment())
            text += T(texts::kAttachmentMark);
        if (faulty[i])
            text += T(texts::kProblemMark);
        QListWidgetItem *item = m_list->item(static_cast<int>(i));
        if (!item) {
            item = new QListWidgetItem;
            m_list->addItem(item);
        }
        if (item->text() != text)
            item->setText(text);
        item->setData(Qt::UserRole, static_cast<int>(i));
    }
    // Changes the current row only when it differs, so the list's row signal, ignored anyway while
    // m_updating is true, is not raised for nothing.
    if (m_list->currentRow() != m_current && m_current < m_list->count())
        m_list->setCurrentRow(m_current, QItemSelectionModel::ClearAndSelect);
    // Several selected questions stay selected across a step (moving them keeps them together).
    if (selected.size() > 1 && std::all_of(selected.begin(), selected.end(), [&](int r) { return r < m_list->count(); }))
        for (int r : selected)
            m_list->item(r)->setSelected(true);
    m_updating = false;
}

void EditorWindow::refreshQuestion()
{
    const auto &questions = m_doc.test().source.questions;
    const bool any = !questions.empty();
    // An empty test disables the question page and blanks its fields.
    m_tabs->widget(0)->setEnabled(any);
    if (!any) {
        m_updating = true;
        m_text->clear();
        m_variants->setRowCount(0);
        m_updating = false;
        return;
    }
    const quizrun::Question &q = questions[static_cast<std::size_t>(m_current)].question;
    m_updating = true;
    const QString shown = T(toShownBreaks(q.Text));
    // The text is set only when it differs, so typing, which returns here through the edit and
    // refresh, keeps the cursor and the field's own state; a replaced text keeps the cursor
    // offset, clamped to the new length.
    if (m_text->toPlainText() != shown) {
        // Undo or another question: the text is replaced whole; the cursor goes where it is kept.
        const int cursor = m_text->textCursor().position();
        m_text->setPlainText(shown);
        QTextCursor c = m_text->textCursor();
        c.setPosition(std::min<int>(cursor, static_cast<int>(shown.size())));
        m_text->setTextCursor(c);
    }
    // A fifth combo row exists only while an unknown mode is shown and is removed again for modes
    // 0 to 3.
    if (q.AnswerMode < 4) {
        while (m_mode->count() > 4)
            m_mode->removeItem(4);
        m_mode->setCurrentIndex(q.AnswerMode);
    } else {
        if (m_mode->count() == 4)
            m_mode->addItem(QString());
        m_mode->setItemText(4, fillQ(texts::kModeOther, {std::to_string(q.AnswerMode)}));
        m_mode->setCurrentIndex(4);
    }
    m_priority->setValue(q.Priority);
    m_ownTime->setValue(q.OwnTimeLimit);
    static const char *const help[] = {texts::kHelp0, texts::kHelp1, texts::kHelp2, texts::kHelp3};
    m_modeHelp->setText(q.AnswerMode < 4 ? T(help[q.AnswerMode]) : T(texts::kHelpOther));
    // Spreading 100 % only means something for multiple choice.
    m_spread->setVisible(q.AnswerMode == quizrun::MultipleChoice);
    refreshAttachment(m_qAttach, q.AttachFile, q.attachInfo, false);
    m_updating = false;
    // Called after m_updating is cleared because refreshVariants sets and clears it itself.
    refreshVariants();
}

void EditorWindow::refreshVariants()
{
    const auto &questions = m_doc.test().source.questions;
    if (questions.empty())
        return;
    const quizrun::Question &q = questions[static_cast<std::size_t>(m_current)].question;
    m_updating = true;
    const bool keywords = q.AnswerMode == quizrun::KeywordInput;
    const bool ordering = q.AnswerMode == quizrun::Ordering;
    m_variants->setHorizontalHeaderLabels({keywords ? T(texts::kColKeywords) : T(texts::kColText), T(texts::kColRight),
                                           keywords ? T(texts::kColWeight) : ordering ? T(texts::kColPlace)
                                                                                      : T(texts::kColValue),
                                           T(texts::kColAttachment)});
    // The right column is hidden for keyword input, ordering and unknown modes, whose variants
    // have no right mark.
    m_variants->setColumnHidden(1, keywords || ordering || q.AnswerMode > 3);
    // The current row is taken before the row count changes, to tell whether it fell past the end.
    const int row = m_variants->currentRow();
    m_variants->setRowCount(static_cast<int>(q.Answers.size()));
    for (std::size_t i = 0; i < q.Answers.size(); ++i) {
        const auto &v = q.Answers[i];
        const int r = static_cast<int>(i);
        auto set = [&](int column, const QString &text, Qt::ItemFlags flags) {
            QTableWidgetItem *item = m_variants->item(r, column);
            if (!item) {
                item = new QTableWidgetItem;
                m_variants->setItem(r, column, item);
            }
            item->setFlags(flags);
            if (item->text() != text)
                item->setText(text);
            return item;
        };
        // A text with line breaks is shown on one line with a mark for each break.
        QString text = T(toShownBreaks(v.Text));
        // The cell shows a line break as " ⏎ "; variantCellChanged turns the marks back into
        // breaks.
        text.replace(QLatin1Char('\n'), QStringLiteral(" ⏎ "));
        set(0, text, Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        QTableWidgetItem *right = set(1, QString(), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        right->setCheckState(isMarkedRight(q, i) ? Qt::Checked : Qt::Unchecked);
        right->setData(Qt::AccessibleTextRole, T(texts::kColRight));
        set(2, QString::number(v.Value), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        set(3, v.AttachFile == quizrun::kNoAttachment ? QString() : T(quizrun::cp1251ToUtf8(v.AttachFile)),
            Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    // With no current row the first variant is chosen; a row left past the end, as after deleting
    // the last variant, moves to the new last one.
    if (row < 0 && !q.Answers.empty())
        m_variants->setCurrentCell(0, 0);
    else if (row >= m_variants->rowCount())
        m_variants->setCurrentCell(m_variants->rowCount() - 1, 0);
    const int current = m_variants->currentRow();
    const bool hasVariant = current >= 0 && current < static_cast<int>(q.Answers.size());
    // The Choose button's parent is the variant group box, so the whole box is disabled when no
    // variant is current.
    m_vAttach.choose->parentWidget()->setEnabled(hasVariant);
    if (hasVariant) {
        const auto &v = q.Answers[static_cast<std::size_t>(current)];
        refreshAttachment(m_vAttach, v.AttachFile, v.attachInfo, true);
    } else {
        refreshAttachment(m_vAttach, noAttachment(), {}, true);
    }
    m_updating = false;
}

void EditorWindow::refreshAttachment(AttachmentControls &c, const std::string &entry, const quizrun::AttachInfo &info,
                                     bool variant)
{
    // Keeps the caller's m_updating and restores it at the end, because this runs both inside
    // other refreshes and on its own.
    const bool updating = std::exchange(m_updating, true);
    const bool has = entry != quizrun::kNoAttachment;
    const std::string path = has ? attachmentPath(m_doc.test(), entry) : std::string();
    if (!has)
        c.name->setText(T(texts::kNoAttachmentShown));
    else
        c.name->setText(fillQ(texts::kAttachmentShown,
                              {quizrun::cp1251ToUtf8(entry), S(kindName(quizrun::attachKindOf(entry))),
                               path.empty() ? std::string("?") : S(QFileInfo(T(path)).fileName())}));
    c.name->setToolTip(T(path));
    c.remove->setEnabled(has);
    if (c.fitMode) {
        // An unknown stored fit mode gets an extra fourth row with its number, removed again for
        // modes 0 to 2.
        while (c.fitMode->count() > 3)
            c.fitMode->removeItem(3);
        if (info.FitMode < 3) {
            c.fitMode->setCurrentIndex(info.FitMode);
        } else {
            c.fitMode->addItem(fillQ(texts::kFitOther, {std::to_string(info.FitMode)}));
            c.fitMode->setCurrentIndex(3);
        }
    }
    c.width->setValue(info.Width);
    c.height->setValue(info.Height);
    const bool flags[6] = {info.Reserved7, info.Reserved6, info.AutoPlay, info.Reserved4, info.ReplaceText, info.InPopup};
    for (int i = 0; i < 6; ++i)
        c.flags[i]->setChecked(flags[i]);
    // The popup flag applies only to variants and is hidden in the question's box.
    c.flags[5]->setVisible(variant);
    // A small preview of a picture; other kinds are named.
    QPixmap pixmap;
    QString caption = T(texts::kPreviewNone);
    if (has) {
        caption = kindName(quizrun::attachKindOf(entry));
        if (path.empty() || !QFileInfo::exists(T(path))) {
            caption = fillQ(texts::kPreviewMissing, {quizrun::cp1251ToUtf8(entry)});
        } else if (quizrun::attachKindOf(entry) == quizrun::AttachPicture) {
            // The picture is fitted 4 pixels inside the 160 × 120 preview: a 640 × 480 picture
            // becomes 154 × 116 in the 156 × 116 box.
            const QSize box = c.preview->size() - QSize(4, 4);
            auto picture = quizrun::loadPicture(path, [box](QSize natural) { return natural.scaled(box, Qt::KeepAspectRatio); });
            if (picture && !picture->isNull()) {
                // A white image of the fitted size receives the picture, either its raster image
                // or, when that is empty, its own drawing.
                QImage image(picture->natural.scaled(box, Qt::KeepAspectRatio), QImage::Format_ARGB32);
                image.fill(Qt::white);
                QPainter painter(&image);
                if (!picture->image.isNull())
                    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(image.size())), picture->image);
                else
                    picture->draw(painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
                painter.end();
                pixmap = QPixmap::fromImage(image);
            }
        }
    }
    // Without a picture the box shows the kind's name, the missing-file text or the no-attachment
    // text.
    if (!pixmap.isNull())
        c.preview->setPixmap(pixmap);
    else
        c.preview->setText(caption);
    m_updating = updating;
}

void EditorWindow::refreshProblems()
{
    *m_problemList = findProblems(m_doc.test());
    m_problems->clear();
    for (const auto &p : *m_problemList)
        m_problems->addItem(T(p.text));
    if (m_problemList->empty())
        m_problems->addItem(T(texts::kNoProblems));
    // The dock title carries the count, such as " (3)", only when there are problems.
    m_problemsDock->setWindowTitle(m_problemList->empty() ? T(texts::kProblems)
                                                          : T(texts::kProblems) + QStringLiteral(" (") +
                                                                QString::number(m_problemList->size()) + QLatin1Char(')'));
}

const std::vector<Problem> &EditorWindow::problems() const
{
    return *m_problemList;
}

// ---- changes ----

void EditorWindow::editQuestion(const QString &label, const std::function<void(quizrun::Question &)> &edit, int mergeField)
{
    // The question index is taken now; a merge field of 0 passes merge key 0, so the step stands
    // alone.
    const int index = m_current;
    if (index < 0 || static_cast<std::size_t>(index) >= m_doc.test().source.questions.size())
        return;
    m_doc.change(
        label, [&](EditorTest &t) { edit(t.source.questions[static_cast<std::size_t>(index)].question); }, index,
        mergeField ? mergeKeyOf(index, -1, mergeField) : 0);
}

void EditorWindow::editVariant(int variant, const QString &label, const std::function<void(quizrun::Variant &)> &edit,
                               int mergeField)
{
    const int index = m_current;
    if (index < 0 || static_cast<std::size_t>(index) >= m_doc.test().source.questions.size())
        return;
    const auto &answers = m_doc.test().source.questions[static_cast<std::size_t>(index)].question.Answers;
    // Out-of-range question or variant indexes do nothing, so a stale table row cannot edit a
    // variant that is gone.
    if (variant < 0 || static_cast<std::size_t>(variant) >= answers.size())
        return;
    m_doc.change(
        label,
        [&](EditorTest &t) {
            edit(t.source.questions[static_cast<std::size_t>(index)].question.Answers[static_cast<std::size_t>(variant)]);
        },
        index, mergeField ? mergeKeyOf(index, variant, mergeField) : 0);
}

void EditorWindow::variantCellChanged(int row, int column)
{
    if (m_updating)
        return;
    QTableWidgetItem *item = m_variants->item(row, column);
    if (!item)
        return;
    if (column == 0) {
        // The marks of line breaks shown in the cell are line breaks again.
        QString shown = item->text();
        // Both the spaced mark and a bare "⏎" left after the teacher removed the spaces become
        // line breaks.
        shown.replace(QStringLiteral(" ⏎ "), QStringLiteral("\n")).replace(QStringLiteral("⏎"), QStringLiteral("\n"));
        const std::string text = toStoredBreaks(S(shown));
        editVariant(row, T(texts::kStepVariantText), [&](quizrun::Variant &v) { v.Text = text; }, FieldVariantText);
    } else if (column == 1) {
        variantRightToggled(row, item->checkState() == Qt::Checked);
    } else if (column == 2) {
        bool ok = false;
        // Values outside the int8 range or not a number, such as "200" or "abc", are refused and
        // the cell is refilled from the stored value.
        const int value = item->text().trimmed().toInt(&ok);
        if (!ok || value < -128 || value > 127) {
            refreshVariants(); // the stored value stays
            return;
        }
        // Value edits carry no merge field, so each one is its own undo step.
        editVariant(row, T(texts::kStepVariantValue), [&](quizrun::Variant &v) { v.Value = static_cast<std::int8_t>(value); });
    }
}

// Single choice: checking sets this variant to 1 and every positive other to 0, so values {0, 3,
// 2} with index 0 checked become {1, 0, 0}; unchecking sets 0. Multiple choice: checking sets 1
// only when not already positive, so existing weights stay. The table is refreshed to show the
// resulting marks.
void EditorWindow::variantRightToggled(int row, bool on)
{
    const int index = m_current;
    m_doc.change(
        T(texts::kStepRight),
        [&](EditorTest &t) {
            auto &q = t.source.questions[static_cast<std::size_t>(index)].question;
            if (row < 0 || static_cast<std::size_t>(row) >= q.Answers.size())
                return;
            auto &v = q.Answers[static_cast<std::size_t>(row)];
            if (q.AnswerMode == quizrun::SingleChoice) {
                if (on) {
                    for (auto &other : q.Answers)
                        if (other.Value > 0)
                            other.Value = 0;
                    v.Value = 1;
                } else {
                    v.Value = 0;
                }
            } else if (q.AnswerMode == quizrun::MultipleChoice) {
                if (on && v.Value <= 0)
                    v.Value = 1;
                else if (!on && v.Value > 0)
                    v.Value = 0;
            }
        },
        index);
    refreshVariants();
}

void EditorWindow::addQuestion()
{
    // The new question goes after the current one, or first in an empty test; its first variant
    // has value 1, so it starts marked right.
    const int at = m_doc.test().source.questions.empty() ? 0 : m_current + 1;
    m_doc.change(
        T(texts::kStepAddQuestion),
        [&](EditorTest &t) {
            quizpack::SourceQuestion q;
            // The file name is drawn from the test being changed, so it is unused there.
            q.file = newQuestionFile(t);
            q.question.AnswerMode = quizrun::SingleChoice;
            q.question.Priority = 1;
            q.question.AttachFile = noAttachment();
            quizrun::Variant right = newVariant();
            right.Value = 1;
            q.question.Answers = {right, newVariant()};
            t.source.questions.insert(t.source.questions.begin() + at, std::move(q));
        },
        at);
    m_tabs->setCurrentIndex(0);
    m_text->setFocus();
}

std::vector<int> EditorWindow::selectedQuestions() const
{
    // Selected rows in ascending order; with nothing selected, the current question alone.
    std::vector<int> rows;
    for (const QListWidgetItem *item : m_list->selectedItems())
        rows.push_back(m_list->row(item));
    std::sort(rows.begin(), rows.end());
    if (rows.empty() && m_current >= 0 && m_current < static_cast<int>(m_doc.test().source.questions.size()))
        rows.push_back(m_current);
    return rows;
}

void EditorWindow::duplicateQuestions()
{
    // Copies are taken before any insertion, so rows still name the originals; they go as one
    // block after the last selected row, each given a file name drawn after the previous copy went
    // in. Rows {1, 3} give copies at 4 and 5. Copies keep the originals' attachment entries.
    const std::vector<int> rows = selectedQuestions();
    if (rows.empty())
        return;
    const int at = rows.back() + 1;
    m_doc.change(
        T(texts::kStepDuplicate),
        [&](EditorTest &t) {
            std::vector<quizpack::SourceQuestion> copies;
            for (int r : rows)
                copies.push_back(t.source.questions[static_cast<std::size_t>(r)]);
            for (auto &c : copies) {
                c.file = newQuestionFile(t);
                t.source.questions.insert(t.source.questions.begin() + at + (&c - copies.data()), c);
            }
        },
        at);
}

void EditorWindow::deleteQuestions()
{
    const std::vector<int> rows = selectedQuestions();
    if (rows.empty())
        return;
    m_doc.change(
        T(texts::kStepDelete),
        [&](EditorTest &t) {
            // Erasing from the highest row down keeps the lower rows' indexes valid.
            for (auto it = rows.rbegin(); it != rows.rend(); ++it)
                t.source.questions.erase(t.source.questions.begin() + *it);
            dropUnusedAttachments(t);
        },
        std::max(0, rows.front() - (rows.front() >= static_cast<int>(m_doc.test().source.questions.size() - rows.size()) ? 1 : 0)));
}

void EditorWindow::moveQuestions(int delta)
{
    const std::vector<int> rows = selectedQuestions();
    const int count = static_cast<int>(m_doc.test().source.questions.size());
    // A block touching the top or bottom edge does not move at all, so the selected questions stay
    // together.
    if (rows.empty() || (delta < 0 && rows.front() == 0) || (delta > 0 && rows.back() == count - 1))
        return;
    const bool moved = m_doc.change(
        T(texts::kStepMove),
        [&](EditorTest &t) {
            auto &qs = t.source.questions;
            // Moving up swaps rows in ascending order, moving down in descending order, so no
            // selected row is swapped with another selected one: rows {1, 2} moved up become {0,
            // 1}.
            if (delta < 0)
                for (int r : rows)
                    std::swap(qs[static_cast<std::size_t>(r)], qs[static_cast<std::size_t>(r - 1)]);
            else
                for (auto it = rows.rbegin(); it != rows.rend(); ++it)
                    std::swap(qs[static_cast<std::size_t>(*it)], qs[static_cast<std::size_t>(*it + 1)]);
        },
        m_current + delta);
    // The selection is moved with the questions so repeated presses keep moving the same block.
    if (moved) {
        m_updating = true;
        m_list->clearSelection();
        for (int r : rows)
            m_list->item(r + delta)->setSelected(true);
        m_updating = false;
    }
}

void EditorWindow::listRowsMoved(int, int, int)
{
    // The list was reordered by a drag: its items carry the questions' former positions.
    std::vector<int> order;
    for (int i = 0; i < m_list->count(); ++i)
        order.push_back(m_list->item(i)->data(Qt::UserRole).toInt());
    const auto &qs = m_doc.test().source.questions;
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // Only a full reordering of 0 … n − 1 is applied: items carrying [0, 2, 1] put the third
    // question second. Anything else, or a failed change, refreshes the list back to the test.
    bool valid = sorted.size() == qs.size();
    for (std::size_t i = 0; valid && i < sorted.size(); ++i)
        valid = sorted[i] == static_cast<int>(i);
    int current = m_list->currentRow();
    if (!valid || !m_doc.change(
                      T(texts::kStepMove),
                      [&](EditorTest &t) {
                          std::vector<quizpack::SourceQuestion> reordered;
                          for (int from : order)
                              reordered.push_back(t.source.questions[static_cast<std::size_t>(from)]);
                          t.source.questions = std::move(reordered);
                      },
                      std::max(0, current)))
        refresh(m_current);
}

void EditorWindow::addVariant()
{
    if (m_doc.test().source.questions.empty())
        return;
    // The new variant goes after the current row, or first when no row is current (row −1 gives
    // 0); nothing is added once kMaxVariants is reached.
    const int at = m_variants->currentRow() + 1;
    editQuestion(T(texts::kStepAddVariant), [&](quizrun::Question &q) {
        if (q.Answers.size() >= kMaxVariants)
            return;
        const std::size_t pos = std::min<std::size_t>(static_cast<std::size_t>(std::max(at, 0)), q.Answers.size());
        q.Answers.insert(q.Answers.begin() + static_cast<std::ptrdiff_t>(pos), newVariant());
        renumberOrdering(q);
    });
    m_variants->setCurrentCell(std::min(std::max(at, 0), m_variants->rowCount() - 1), 0);
    refreshVariants();
    m_variants->setFocus();
}

void EditorWindow::deleteVariant()
{
    const int row = m_variants->currentRow();
    if (row < 0)
        return;
    m_doc.change(
        T(texts::kStepDeleteVariant),
        [&](EditorTest &t) {
            auto &q = t.source.questions[static_cast<std::size_t>(m_current)].question;
            if (static_cast<std::size_t>(row) >= q.Answers.size())
                return;
            q.Answers.erase(q.Answers.begin() + row);
            renumberOrdering(q);
            // An attachment only the deleted variant used is dropped from the test along with it.
            dropUnusedAttachments(t);
        },
        m_current);
}

void EditorWindow::moveVariant(int delta)
{
    const int row = m_variants->currentRow();
    const int target = row + delta;
    if (row < 0 || target < 0 || target >= m_variants->rowCount())
        return;
    editQuestion(T(texts::kStepMoveVariant), [&](quizrun::Question &q) {
        std::swap(q.Answers[static_cast<std::size_t>(row)], q.Answers[static_cast<std::size_t>(target)]);
        // Renumbering after the swap keeps the places of an ordering question in row order; the
        // current cell follows the moved variant.
        renumberOrdering(q);
    });
    m_variants->setCurrentCell(target, m_variants->currentColumn() < 0 ? 0 : m_variants->currentColumn());
    refreshVariants();
}

void EditorWindow::spreadPercent()
{
    editQuestion(T(texts::kStepSpread), [](quizrun::Question &q) {
        if (q.AnswerMode != quizrun::MultipleChoice)
            return;
        std::vector<std::size_t> marked;
        for (std::size_t i = 0; i < q.Answers.size(); ++i)
            if (q.Answers[i].Value > 0)
                marked.push_back(i);
        if (marked.empty())
            return;
        // 100 is split among the positive variants, the remainder going to the first ones: three
        // marked variants get 34, 33 and 33.
        const int k = static_cast<int>(marked.size());
        for (int i = 0; i < k; ++i)
            q.Answers[marked[static_cast<std::size_t>(i)]].Value = static_cast<std::int8_t>(100 / k + (i < 100 % k ? 1 : 0));
    });
}

bool EditorWindow::setAttachmentFile(int variant, const QString &file)
{
    if (m_doc.test().source.questions.empty())
        return false;
    // The chosen file is kept by absolute path; an extension with no attachment kind gives an
    // empty entry, which is refused with a warning.
    const std::string path = QFileInfo(file).absoluteFilePath().toStdString();
    const std::string entry = newAttachmentEntry(m_doc.test(), path);
    if (entry.empty()) {
        QMessageBox::warning(this, T(texts::kAppName), fillQ(texts::kBadKind, {S(QFileInfo(file).fileName())}));
        return false;
    }
    const int index = m_current;
    return m_doc.change(
        T(texts::kStepAttachment),
        [&](EditorTest &t) {
            auto &q = t.source.questions[static_cast<std::size_t>(index)].question;
            // The previous attachment's entry is dropped afterwards if nothing else still uses it;
            // the result is what the change reports.
            t.source.attachments.push_back({entry, path});
            if (variant < 0) {
                q.AttachFile = entry;
                q.AttachKind = quizrun::attachKindOf(entry);
            } else if (static_cast<std::size_t>(variant) < q.Answers.size()) {
                q.Answers[static_cast<std::size_t>(variant)].AttachFile = entry;
                q.Answers[static_cast<std::size_t>(variant)].AttachKind = quizrun::attachKindOf(entry);
            }
            dropUnusedAttachments(t);
        },
        index);
}

void EditorWindow::chooseAttachment(int variant)
{
    const QString file = QFileDialog::getOpenFileName(this, T(texts::kChooseAttachment), QString(),
                                                      T(texts::kAttachmentFilter), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (!file.isEmpty())
        setAttachmentFile(variant, file);
}

void EditorWindow::removeAttachment(int variant)
{
    const int index = m_current;
    m_doc.change(
        T(texts::kStepAttachment),
        [&](EditorTest &t) {
            auto &q = t.source.questions[static_cast<std::size_t>(index)].question;
            if (variant < 0) {
                q.AttachFile = noAttachment();
                q.AttachKind = quizrun::AttachNone;
            } else if (static_cast<std::size_t>(variant) < q.Answers.size()) {
                q.Answers[static_cast<std::size_t>(variant)].AttachFile = noAttachment();
                q.Answers[static_cast<std::size_t>(variant)].AttachKind = quizrun::AttachNone;
            }
            dropUnusedAttachments(t);
        },
        index);
}

void EditorWindow::attachmentFlagChanged(int which)
{
    if (m_updating)
        return;
    const AttachmentControls &c = which < 0 ? m_qAttach : m_vAttach;
    // Reads the whole box back into the attachment info; an unknown fit mode, shown as row 3,
    // keeps its stored value. The FieldAttachSize key lets successive tweaks merge into one step.
    auto apply = [&c](quizrun::AttachInfo &info) {
        info.Reserved7 = c.flags[0]->isChecked();
        info.Reserved6 = c.flags[1]->isChecked();
        info.AutoPlay = c.flags[2]->isChecked();
        info.Reserved4 = c.flags[3]->isChecked();
        info.ReplaceText = c.flags[4]->isChecked();
        info.InPopup = c.flags[5]->isChecked();
        if (c.fitMode && c.fitMode->currentIndex() < 3)
            info.FitMode = static_cast<std::uint8_t>(c.fitMode->currentIndex());
        info.Width = static_cast<std::uint16_t>(c.width->value());
        info.Height = static_cast<std::uint16_t>(c.height->value());
    };
    if (which < 0)
        editQuestion(T(texts::kStepAttachment), [&](quizrun::Question &q) { apply(q.attachInfo); }, FieldAttachSize);
    else
        editVariant(m_variants->currentRow(), T(texts::kStepAttachment), [&](quizrun::Variant &v) { apply(v.attachInfo); },
                    FieldAttachSize);
}

void EditorWindow::selectQuestion(int index)
{
    if (index < 0 || index >= m_list->count())
        return;
    // Goes through the list so its row signal makes the question current and refreshes the page.
    m_list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

void EditorWindow::jumpToProblem(int row)
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_problemList->size())
        return;
    const Problem &p = (*m_problemList)[static_cast<std::size_t>(row)];
    // A problem without a question belongs to the settings page, where the named field gets focus.
    if (p.question < 0) {
        m_tabs->setCurrentIndex(1);
        m_settings->focusField(p.field);
        return;
    }
    selectQuestion(p.question);
    m_tabs->setCurrentIndex(0);
    if (p.variant >= 0) {
        m_variants->setCurrentCell(p.variant, 0);
        m_variants->setFocus();
    } else if (p.field == "Answers") {
        m_variants->setFocus();
    } else if (p.field == "AttachFile") {
        m_qAttach.choose->setFocus();
    } else {
        m_text->setFocus();
    }
}

// ---- files ----

void EditorWindow::showMessage(const QString &text)
{
    statusBar()->showMessage(text);
}

void EditorWindow::newTest()
{
    // A fresh work folder drops the attachments unpacked for the previous test.
    m_work = freshWork();
    m_sourcePath.clear();
    m_saveDir.clear();
    m_notes->clear();
    m_notesDock->hide();
    m_current = 0;
    m_doc.reset(quizedit::newTest());
}

void EditorWindow::resetTo(EditorTest test, const QString &source)
{
    m_sourcePath = source;
    m_current = 0;
    m_doc.reset(std::move(test));
}

bool EditorWindow::openPath(const QString &path, bool quiet)
{
    // The test is opened into a new work folder, which replaces m_work only on success, so a
    // failed opening leaves the current test and its files in place.
    auto work = freshWork();
    std::optional<std::string> suffix;
    for (;;) {
        auto opened = openAny(S(path), S(work->path()), suffix);
        if (opened) {
            m_work = std::move(work);
            // Only a folder opening has a place to save back to: the folder itself, or the folder
            // holding the chosen test.json. Packages and imports need Save As.
            m_saveDir = opened->kind == "folder" ? QFileInfo(path).isDir() ? QFileInfo(path).absoluteFilePath()
                                                                           : QFileInfo(path).absolutePath()
                                                 : QString();
            m_notes->clear();
            for (const auto &note : opened->notes)
                m_notes->addItem(T(note));
            if (!opened->notes.empty()) {
                m_notesDock->show();
                if (opened->kind == "import")
                    m_notesDock->raise();
            }
            resetTo(std::move(opened->test), path);
            showMessage(opened->kind == "import" ? fillQ(texts::kImported, {S(path)}) : fillQ(texts::kOpened, {S(path)}));
            return true;
        }
        // A bad password asks for the suffix and tries again with it until opening works or the
        // teacher cancels; quiet turns off both this question and the error message.
        if (opened.error().is(quizrun::ArchiveError::BadPassword) && !quiet) {
            bool ok = false;
            const QString given = QInputDialog::getText(this, T(texts::kPasswordTitle), T(texts::kAskPassword),
                                                        QLineEdit::Password, QString(), &ok);
            if (!ok)
                return false;
            suffix = S(given);
            continue;
        }
        if (!quiet)
            QMessageBox::warning(this, T(texts::kAppName), fillQ(texts::kCannotOpen, {S(path), opened.error().detail}));
        return false;
    }
}

void EditorWindow::openDialog()
{
    if (!maybeSave())
        return;
    const QString file = QFileDialog::getOpenFileName(this, T(texts::kOpenTitle), QString(), T(texts::kOpenFilter),
                                                      nullptr, QFileDialog::DontUseNativeDialog);
    if (!file.isEmpty())
        openPath(file);
}

void EditorWindow::openFolderDialog()
{
    if (!maybeSave())
        return;
    const QString dir = QFileDialog::getExistingDirectory(this, T(texts::kOpenFolderTitle), QString(),
                                                          QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!dir.isEmpty())
        openPath(dir);
}

bool EditorWindow::askProblems()
{
    if (m_problemList->empty())
        return true;
    m_problemsDock->show();
    m_problemsDock->raise();
    // Shows the problems dock and asks to continue, No being the default.
    return QMessageBox::question(this, T(texts::kProblemsTitle),
                                 fillQ(texts::kProblemsAsk, {std::to_string(m_problemList->size())}),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool EditorWindow::saveTo(const QString &dir, bool askOnProblems)
{
    if (askOnProblems && !askProblems())
        return false;
    QProgressDialog progress(T(texts::kSaveProgress), QString(), 0, 1000, this);
    progress.setMinimumDuration(500);
    progress.setWindowModality(Qt::WindowModal);
    auto status = saveFolder(m_doc.test(), S(dir), [&](std::uint64_t done, std::uint64_t total) {
        // Progress is scaled to 0 … 1000; 3 of 4 bytes done gives 750, and a total of 0 gives 0.
        progress.setValue(total ? static_cast<int>(done * 1000 / total) : 0);
    });
    if (!status) {
        QMessageBox::warning(this, T(texts::kAppName), fillQ(texts::kCannotSave, {S(dir), status.error().detail}));
        return false;
    }
    // After a successful save the folder becomes the save target, the test counts as saved and the
    // autosave copy is deleted.
    m_saveDir = QFileInfo(dir).absoluteFilePath();
    m_doc.markSaved();
    removeAutosave();
    refreshTitle();
    showMessage(fillQ(texts::kSaved, {S(m_saveDir)}));
    return true;
}

bool EditorWindow::save()
{
    if (m_saveDir.isEmpty())
        return saveAsDialog();
    return saveTo(m_saveDir);
}

bool EditorWindow::saveAsDialog()
{
    const QString dir = QFileDialog::getExistingDirectory(this, T(texts::kSaveTitle), m_saveDir,
                                                          QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (dir.isEmpty())
        return false;
    // Asks before overwriting only a different folder that already holds a test.json; saving into
    // the current folder again does not ask.
    if (QFileInfo(dir) != QFileInfo(m_saveDir) && QFileInfo::exists(dir + QStringLiteral("/test.json")) &&
        QMessageBox::question(this, T(texts::kAppName), fillQ(texts::kFolderHasTest, {S(dir)}),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return false;
    return saveTo(dir);
}

bool EditorWindow::maybeSave()
{
    if (!m_doc.isModified())
        return true;
    // Save returns whether saving went through, which is false when its folder dialog is
    // cancelled; Discard drops the autosave copy; Cancel stops the caller.
    const auto answer = QMessageBox::question(this, T(texts::kUnsavedTitle), T(texts::kUnsaved),
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                              QMessageBox::Save);
    if (answer == QMessageBox::Save)
        return save();
    if (answer == QMessageBox::Discard) {
        removeAutosave();
        return true;
    }
    return false;
}

void EditorWindow::closeEvent(QCloseEvent *event)
{
    // Closing is refused during a build, whose thread writes through a folder inside m_work, which
    // goes with the window.
    if (m_building) {
        showMessage(T(texts::kWaitForBuild));
        event->ignore();
        return;
    }
    if (!maybeSave()) {
        event->ignore();
        return;
    }
    removeAutosave();
    event->accept();
}

void EditorWindow::buildDialog()
{
    if (m_building || !askProblems())
        return;
    BuildDialog dialog(this);
    dialog.setPasswordSuffix(T(m_doc.test().source.settings.PasswordSuffix));
    // The output is suggested in the parent of the save folder, or the home folder, under the
    // test's name with "/" replaced: "Physics/8" becomes "Physics_8".
    QString suggested = m_saveDir.isEmpty() ? QDir::homePath() : QFileInfo(m_saveDir).absolutePath();
    QString base = T(m_doc.test().source.name).trimmed();
    if (base.isEmpty())
        base = m_saveDir.isEmpty() ? QStringLiteral("test") : QFileInfo(m_saveDir).fileName();
    base.replace(QLatin1Char('/'), QLatin1Char('_'));
    dialog.setOutput(suggested + QLatin1Char('/') + base);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const std::string suffix = S(dialog.passwordSuffix());
    // A changed password suffix is stored as an undo step before building, so the copy taken by
    // startBuild carries it.
    if (suffix != m_doc.test().source.settings.PasswordSuffix)
        m_doc.change(T(texts::kStepSettings), [&](EditorTest &t) { t.source.settings.PasswordSuffix = suffix; });
    startBuild(dialog.output(), dialog.runner());
}

bool EditorWindow::startBuild(const QString &out, const std::optional<QString> &runner)
{
    if (m_building)
        return false;
    m_building = true;
    auto *progress = new QProgressDialog(T(texts::kBuildProgress), QString(), 0, 1000, this);
    progress->setAccessibleName(T(texts::kBuildProgress));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(300);
    progress->setAutoClose(false);
    progress->setValue(0);
    // The test is copied, so edits made during the build do not reach the thread; all values it
    // needs are captured by copy.
    const EditorTest test = m_doc.test();
    const std::string outPath = S(out);
    const std::optional<std::string> runnerPath = runner ? std::optional<std::string>(S(*runner)) : std::nullopt;
    const std::string work = S(m_work->path());
    QPointer<EditorWindow> self(this);
    QPointer<QProgressDialog> bar(progress);
    std::thread([=]() {
        auto status = buildTest(test, outPath, runnerPath, work, [&](std::uint64_t done, std::uint64_t total) {
            const int value = total ? static_cast<int>(done * 1000 / total) : 0;
            // Progress and the result are posted to the application object's thread, since widgets
            // may only be touched there; QPointer checks whether the dialog or window still
            // exists.
            QMetaObject::invokeMethod(qApp, [bar, value] {
                if (bar)
                    bar->setValue(value);
            }, Qt::QueuedConnection);
        });
        const bool ok = static_cast<bool>(status);
        const std::string detail = ok ? std::string() : status.error().detail;
        QMetaObject::invokeMethod(qApp, [self, bar, ok, detail, outPath] {
            // The progress dialog is deleted whatever the result, then m_building is cleared and
            // the result is reported by signal and, on failure, by a warning.
            if (bar)
                bar->deleteLater();
            if (!self)
                return;
            self->m_building = false;
            if (ok) {
                self->showMessage(fillQ(texts::kBuilt, {outPath}));
                emit self->buildFinished(true, fillQ(texts::kBuilt, {outPath}));
            } else {
                const QString message = fillQ(texts::kCannotBuild, {outPath, detail});
                emit self->buildFinished(false, message);
                QMessageBox::warning(self, T(texts::kAppName), message);
            }
        }, Qt::QueuedConnection);
    }).detach();
    return true;
}

// ---- autosave ----

void EditorWindow::setAutosave(const QString &folder, int intervalMs)
{
    m_autosaveFolder = folder;
    // Replaces the folder and restarts the timer with the new interval.
    m_autosave.start(intervalMs);
}

QString EditorWindow::autosaveFile() const
{
    // One file per process, such as autosave-4242.json for process 4242; offerRecovery reads the
    // number back from the name.
    return m_autosaveFolder + QStringLiteral("/autosave-") + QString::number(::getpid()) + QStringLiteral(".json");
}

void EditorWindow::autosaveNow()
{
    // Nothing is written while the test is unsaved-free, so an unmodified test leaves no copy.
    if (!m_doc.isModified())
        return;
    QDir().mkpath(m_autosaveFolder);
    // QSaveFile replaces the file only on commit, so an interrupted write leaves the previous copy
    // whole.
    QSaveFile file(autosaveFile());
    if (!file.open(QIODevice::WriteOnly))
        return;
    const std::string json = autosaveJson(m_doc.test());
    file.write(json.data(), static_cast<qint64>(json.size()));
    file.commit();
    // A side file records where the test came from: the save folder, else the opened path.
    QSaveFile origin(autosaveFile() + QStringLiteral(".from"));
    if (origin.open(QIODevice::WriteOnly)) {
        origin.write((m_saveDir.isEmpty() ? m_sourcePath : m_saveDir).toUtf8());
        origin.commit();
    }
}

void EditorWindow::removeAutosave()
{
    QFile::remove(autosaveFile());
    QFile::remove(autosaveFile() + QStringLiteral(".from"));
}

bool EditorWindow::offerRecovery()
{
    QDir dir(m_autosaveFolder);
    // Copies are offered newest first.
    const QStringList files = dir.entryList({QStringLiteral("autosave-*.json")}, QDir::Files, QDir::Time);
    for (const QString &name : files) {
        const QString path = dir.filePath(name);
        // A file of a program still running is its own, not left behind.
        bool okPid = false;
        // "autosave-" is 9 characters and ".json" 5, so "autosave-4242.json" yields 4242; kill
        // with signal 0 succeeding means that process still runs, and its copy is left alone.
        const long pid = name.mid(9, name.size() - 9 - 5).toLong(&okPid);
        if (okPid && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) == 0)
            continue;
        if (path == autosaveFile())
            continue;
        QFile from(path + QStringLiteral(".from"));
        QString origin;
        if (from.open(QIODevice::ReadOnly))
            origin = QString::fromUtf8(from.readAll());
        const QString when = QFileInfo(path).lastModified().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        const auto answer = QMessageBox::question(
            this, T(texts::kRecoverTitle),
            fillQ(texts::kRecover, {S(origin.isEmpty() ? T(texts::kUntitled) : origin), S(when)}),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        QFile file(path);
        if (answer == QMessageBox::Yes && file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            auto test = fromAutosaveJson(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            // An unreadable copy is reported and kept, and the next copy is offered.
            if (!test) {
                QMessageBox::warning(this, T(texts::kAppName), fillQ(texts::kRecoverFailed, {test.error().detail}));
                continue;
            }
            m_sourcePath = origin;
            // Only a folder origin becomes the save target; a package or import origin needs Save
            // As.
            m_saveDir = QFileInfo(origin).isDir() ? origin : QString();
            // The recovered test differs from every saved one: it starts modified.
            m_doc.reset(quizedit::newTest());
            m_doc.change(T(texts::kRecoveredTitle), [&](EditorTest &t) { t = *test; }, 0);
            QFile::remove(path);
            QFile::remove(path + QStringLiteral(".from"));
            // The recovered copies are removed and this process's own copy is written at once.
            autosaveNow();
            return true;
        }
        // Declining deletes the copy and its origin file, so it is not offered again.
        if (answer == QMessageBox::No) {
            QFile::remove(path);
            QFile::remove(path + QStringLiteral(".from"));
        }
    }
    return false;
}

} // namespace quizedit
