#pragma once
// The editor's main window: the questions on the left, the selected question, the test's
// settings and the preview on the right, the problems and the import notes below.

#include "test_document.h"

#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;
class QDockWidget;

namespace quizedit {

class SettingsPage;
class PreviewPage;
struct Problem;

// The controls of one attachment: the file, its kind and its flags.
struct AttachmentControls
{
    QLabel *name = nullptr;
    QPushButton *choose = nullptr;
    QPushButton *remove = nullptr;
    QComboBox *fitMode = nullptr;
    QSpinBox *width = nullptr;
    QSpinBox *height = nullptr;
    QCheckBox *flags[6] = {}; // Reserved7, Reserved6, AutoPlay, Reserved4, ReplaceText, InPopup
    QLabel *preview = nullptr;
};

class EditorWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit EditorWindow(QWidget *parent = nullptr);
    ~EditorWindow() override;

    TestDocument &document() { return m_doc; }

    // Opening; on failure a message box tells why (unless quiet) and false is returned.
    bool openPath(const QString &path, bool quiet = false);
    bool saveTo(const QString &dir, bool askOnProblems = true);
    // Starts a build on a worker; finished() reports it. Returns false when it could not start.
    bool startBuild(const QString &out, const std::optional<QString> &runner);
    bool isBuilding() const { return m_building; }
    void newTest();

    int currentQuestion() const { return m_current; }
    void selectQuestion(int index);
    std::vector<int> selectedQuestions() const;

    // Question list operations (the menu's actions).
    void addQuestion();
    void duplicateQuestions();
    void deleteQuestions();
    void moveQuestions(int delta);
    void addVariant();
    void deleteVariant();
    void moveVariant(int delta);
    void spreadPercent();
    // Sets the attachment of the current question (variant -1) or of a variant from a file.
    bool setAttachmentFile(int variant, const QString &file);

    // Jumps to the place of a problem of the list (row of the problems list).
    void jumpToProblem(int row);

    // The autosave: its folder and interval (tests shorten it).
    void setAutosave(const QString &folder, int intervalMs);
    QString autosaveFile() const;
    void autosaveNow();
    // Offers the autosaves left by a program that ended without saving; returns true when one was taken.
    bool offerRecovery();

    const std::vector<Problem> &problems() const;
    QListWidget *questionsList() const { return m_list; }
    QListWidget *problemsList() const { return m_problems; }
    QPlainTextEdit *questionText() const { return m_text; }
    QComboBox *modeBox() const { return m_mode; }
    QSpinBox *priorityBox() const { return m_priority; }
    QSpinBox *ownTimeBox() const { return m_ownTime; }
    QTableWidget *variantsTable() const { return m_variants; }
    QTabWidget *tabs() const { return m_tabs; }
    SettingsPage *settingsPage() const { return m_settings; }
    PreviewPage *previewPage() const { return m_preview; }
    const AttachmentControls &questionAttachment() const { return m_qAttach; }
    QString workFolder() const { return m_work ? m_work->path() : QString(); }

signals:
    void buildFinished(bool ok, const QString &message);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildActions();
    QWidget *buildQuestionPage();
    void refresh(int selection);
    void refreshList();
    void refreshQuestion();
    void refreshVariants();
    void refreshAttachment(AttachmentControls &c, const std::string &entry, const quizrun::AttachInfo &info,
                           bool variant);
    void refreshProblems();
    void refreshTitle();
    void editQuestion(const QString &label, const std::function<void(quizrun::Question &)> &edit, int mergeField = 0);
    void editVariant(int variant, const QString &label, const std::function<void(quizrun::Variant &)> &edit,
                     int mergeField = 0);
    void variantCellChanged(int row, int column);
    void variantRightToggled(int row, bool on);
    void chooseAttachment(int variant);
    void removeAttachment(int variant);
    void attachmentFlagChanged(int variant);
    void listRowsMoved(int start, int end, int destination);
    bool maybeSave();
    bool askProblems();
    void openDialog();
    void openFolderDialog();
    bool save();
    bool saveAsDialog();
    void buildDialog();
    void showMessage(const QString &text);
    void resetTo(EditorTest test, const QString &source);
    void removeAutosave();
    std::unique_ptr<QTemporaryDir> freshWork();

    TestDocument m_doc;
    std::unique_ptr<QTemporaryDir> m_work; // unpacked packages, imported pictures, builds
    QString m_sourcePath;                  // what was opened
    QString m_saveDir;                     // the test folder saved to
    int m_current = 0;
    bool m_updating = false;
    bool m_building = false;

    QListWidget *m_list = nullptr;
    QTabWidget *m_tabs = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QComboBox *m_mode = nullptr;
    QSpinBox *m_priority = nullptr;
    QSpinBox *m_ownTime = nullptr;
    AttachmentControls m_qAttach;
    AttachmentControls m_vAttach;
    QTableWidget *m_variants = nullptr;
    QLabel *m_modeHelp = nullptr;
    QPushButton *m_spread = nullptr;
    SettingsPage *m_settings = nullptr;
    PreviewPage *m_preview = nullptr;
    QListWidget *m_problems = nullptr;
    QListWidget *m_notes = nullptr;
    QDockWidget *m_problemsDock = nullptr;
    QDockWidget *m_notesDock = nullptr;
    QAction *m_undoAction = nullptr;
    QAction *m_redoAction = nullptr;
    std::unique_ptr<std::vector<Problem>> m_problemList;

    QString m_autosaveFolder;
    QTimer m_autosave;
};

} // namespace quizedit
